/*
 * Mounts file systems around a test and builds the commands that do so. Mount runs its command at
 * once and unmounts when destroyed, while tmpfs and withProtection only return argument lists for
 * the caller to run.
 */
#include "support/Mount.h"

#include "support/Fixtures.h"
#include "support/Run.h"
#include "support/System.h"

namespace sorvex::test {

Mount::Mount(const std::vector<std::string>& command, std::string mountPoint)
    : point(std::move(mountPoint))
{
    // Without root the command is not even started; in that case, or when it fails, isMounted
    // stays false and the destructor unmounts nothing.
    isMounted = runningAsRoot() && run("/", command).status == 0;
}

Mount::~Mount()
{
    // A file system still in use (a child a failed test left running) goes
    // once it is free.
    if (isMounted && run("/", {"umount", point}).status != 0) {
        run("/", {"umount", "--lazy", point});
    }
}

const std::string fusePython = "/usr/bin/python3";

bool fusePythonReady()
{
    // Debian's module is fusepy; elsewhere it may go by fuse.
    return run("/", {fusePython, "-c", "import fusepy"}).status == 0 ||
           run("/", {fusePython, "-c", "import fuse"}).status == 0;
}

std::vector<std::string> tmpfs(const std::string& size, const std::string& mountPoint)
{
    return {"mount", "-t", "tmpfs", "-o", "size=" + size, "tmpfs", mountPoint};
}

std::vector<std::string> withProtection(const std::string& setting, int level,
                                        const std::string& valueFile,
                                        const std::vector<std::string>& command)
{
    const std::string value = std::to_string(level) + "\n";
    writeFile(valueFile, Bytes(value.begin(), value.end()));
    // sh takes the argument after its script as $0, here valueFile, and the rest as "$@", the
    // command. The && keeps the command from running when the bind mount failed, and exec puts it
    // in the shell's place.
    std::vector<std::string> wrapped = {"unshare",
                                        "--mount",
                                        "--propagation",
                                        "private",
                                        "sh",
                                        "-c",
                                        "mount --bind \"$0\" /proc/sys/fs/" + setting +
                                            " && exec \"$@\"",
                                        valueFile};
    wrapped.insert(wrapped.end(), command.begin(), command.end());
    return wrapped;
}

} // namespace sorvex::test
