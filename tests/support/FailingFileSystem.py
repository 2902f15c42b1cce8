#!/usr/bin/env python3
"""A FUSE file system that serves one file, read-only, whose reads of a
given range fail with EIO, as a failing disk's would.

Usage: FailingFileSystem.py SOURCE MOUNT_POINT START LENGTH [OPENED]
serves SOURCE as MOUNT_POINT/<name of SOURCE>; any read that touches
[START, START + LENGTH) fails. OPENED says how the file opens: "file" (the
default), "direct-io" (no page cache: reads are served as the daemon serves them) or
"unseekable" (it cannot be positioned, as a pipe). It returns once mounted,
and ends when unmounted.
"""
import errno
import os
import stat
import sys

try:
    import fusepy as fuse  # Debian's name
except ImportError:
    import fuse


class FailingFileSystem(fuse.Operations):
    def __init__(self, source, start, length, opened):
        self.source = source
        self.name = "/" + os.path.basename(source)
        self.start = start
        self.end = start + length
        self.opened = opened

    def getattr(self, path, fh=None):
        if path == "/":
            return {"st_mode": stat.S_IFDIR | 0o555, "st_nlink": 2}
        if path != self.name:
            raise fuse.FuseOSError(errno.ENOENT)
        status = os.stat(self.source)
        return {
            "st_mode": stat.S_IFREG | 0o444,
            "st_nlink": 1,
            "st_size": status.st_size,
            "st_mtime": status.st_mtime,
            "st_ctime": status.st_ctime,
        }

    def readdir(self, path, fh):
        return [".", "..", self.name[1:]]

    def open(self, path, info):
        if path != self.name:
            raise fuse.FuseOSError(errno.ENOENT)
        if info.flags & (os.O_WRONLY | os.O_RDWR):
            raise fuse.FuseOSError(errno.EROFS)
        info.direct_io = self.opened == "direct-io"
        info.nonseekable = self.opened == "unseekable"
        return 0

    def read(self, path, size, offset, fh):
        if offset < self.end and offset + size > self.start:
            raise fuse.FuseOSError(errno.EIO)
        with open(self.source, "rb") as source:
            source.seek(offset)
            return source.read(size)


def main():
    source, mount_point, start, length = sys.argv[1:5]
    opened = sys.argv[5] if len(sys.argv) > 5 else "file"
    fuse.FUSE(FailingFileSystem(source, int(start), int(length), opened), mount_point,
              foreground=False, nothreads=True, ro=True, raw_fi=True)


if __name__ == "__main__":
    main()
