#pragma once

#include <string>
#include <vector>

namespace sorvex::test {

// A file system mounted on an empty directory for the length of a test, by
// a command such as mount or bindfs; that needs root, and fails elsewhere.
class Mount {
public:
    Mount(const std::vector<std::string>& command, std::string mountPoint);
    ~Mount();
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;

    bool mounted() const { return isMounted; }

private:
    std::string point;
    bool isMounted = false;
};

// The Python that runs the tests' own FUSE file systems (the system's, so
// that another user can run it too), and whether it has fusepy
// (python3-fusepy) to run them with.
extern const std::string fusePython;
bool fusePythonReady();

// The command that mounts a tmpfs of size (as "64k") on mountPoint.
std::vector<std::string> tmpfs(const std::string& size, const std::string& mountPoint);

// command, run where one of the kernel's protections (fs.protected_symlinks,
// fs.protected_regular) reads as level in /proc/sys: in a mount namespace
// of its own, a file that holds level (made as valueFile) mounted over the
// setting's there. Nothing else on the machine sees it, and the kernel
// keeps its own setting: what the program does by the setting it reads is
// tested, and no other test or suite meets a changed machine. Needs root.
std::vector<std::string> withProtection(const std::string& setting, int level,
                                        const std::string& valueFile,
                                        const std::vector<std::string>& command);

} // namespace sorvex::test
