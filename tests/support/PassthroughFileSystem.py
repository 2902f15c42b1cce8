#!/usr/bin/env python3
"""A FUSE file system that serves a directory as it is, but for what a
test asks of it: its own inode numbers (as a FUSE file system that does not
pass the source's on), modification times rounded to whole seconds, or
syncs of its directory, changes of mode or changes of owner that fail with
EIO, as a failing disk's would, or FIFOs shown as regular files of a size,
as a name looks that a FIFO took after it was examined.

Usage: PassthroughFileSystem.py SOURCE MOUNT_POINT [OPTION...]
with options own-inodes, round-times, failing-directory-sync, failing-chmod,
failing-chown, fifos-as-files=SIZE. It returns once mounted, and ends when
unmounted.
"""
import errno
import os
import stat
import sys

try:
    import fusepy as fuse  # Debian's name
except ImportError:
    import fuse


class PassthroughFileSystem(fuse.Operations):
    def __init__(self, source, options):
        self.source = source
        self.own_inodes = "own-inodes" in options
        self.round_times = "round-times" in options
        self.failing_directory_sync = "failing-directory-sync" in options
        self.failing_chmod = "failing-chmod" in options
        self.failing_chown = "failing-chown" in options
        sizes = [option.split("=", 1)[1] for option in options
                 if option.startswith("fifos-as-files=")]
        self.fifo_size = int(sizes[0]) if sizes else None
        self.inodes = {}

    def _path(self, path):
        return os.path.join(self.source, path.lstrip("/"))

    def __call__(self, operation, *args):
        try:
            return super().__call__(operation, *args)
        except OSError as error:
            if isinstance(error, fuse.FuseOSError):
                raise
            raise fuse.FuseOSError(error.errno)

    def getattr(self, path, fh=None):
        status = os.lstat(self._path(path))
        attributes = {key: getattr(status, key) for key in (
            "st_mode", "st_nlink", "st_uid", "st_gid", "st_size", "st_atime", "st_mtime",
            "st_ctime")}
        if self.round_times:
            attributes["st_mtime"] = float(int(status.st_mtime))
        if self.fifo_size is not None and stat.S_ISFIFO(status.st_mode):
            attributes["st_mode"] = stat.S_IFREG | 0o644
            attributes["st_size"] = self.fifo_size
        # A number of the file system's own, or the source's.
        attributes["st_ino"] = (self.inodes.setdefault(status.st_ino, len(self.inodes) + 100)
                                if self.own_inodes else status.st_ino)
        return attributes

    def readdir(self, path, fh):
        return [".", ".."] + os.listdir(self._path(path))

    def access(self, path, amode):
        if not os.access(self._path(path), amode):
            raise fuse.FuseOSError(errno.EACCES)

    def chmod(self, path, mode):
        if self.failing_chmod:
            raise fuse.FuseOSError(errno.EIO)
        os.chmod(self._path(path), mode)

    def chown(self, path, uid, gid):
        if self.failing_chown:
            raise fuse.FuseOSError(errno.EIO)
        os.chown(self._path(path), uid, gid)

    def create(self, path, mode, fi=None):
        return os.open(self._path(path), os.O_WRONLY | os.O_CREAT | os.O_EXCL, mode)

    def open(self, path, flags):
        return os.open(self._path(path), flags)

    def read(self, path, size, offset, fh):
        return os.pread(fh, size, offset)  # a FIFO's: ESPIPE, an error

    def write(self, path, data, offset, fh):
        return os.pwrite(fh, data, offset)

    def truncate(self, path, length, fh=None):
        os.truncate(self._path(path), length)

    def flush(self, path, fh):
        return 0

    def release(self, path, fh):
        os.close(fh)

    def fsync(self, path, datasync, fh):
        os.fdatasync(fh) if datasync else os.fsync(fh)

    def fsyncdir(self, path, datasync, fh):
        if self.failing_directory_sync:
            raise fuse.FuseOSError(errno.EIO)
        return 0

    def rename(self, old, new):
        os.rename(self._path(old), self._path(new))

    def unlink(self, path):
        os.unlink(self._path(path))

    def utimens(self, path, times=None):
        os.utime(self._path(path), ns=times and tuple(int(t * 1e9) for t in times))

    def statfs(self, path):
        status = os.statvfs(self._path(path))
        return {key: getattr(status, key) for key in (
            "f_bsize", "f_frsize", "f_blocks", "f_bfree", "f_bavail", "f_files", "f_ffree",
            "f_favail", "f_flag", "f_namemax")}


def main():
    source, mount_point = sys.argv[1:3]
    fuse.FUSE(PassthroughFileSystem(source, sys.argv[3:]), mount_point, foreground=False,
              nothreads=True, use_ino=True)


if __name__ == "__main__":
    main()
