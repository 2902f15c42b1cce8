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

} // namespace sorvex::test
