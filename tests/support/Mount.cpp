#include "support/Mount.h"

#include "support/Run.h"
#include "support/System.h"

namespace sorvex::test {

Mount::Mount(const std::vector<std::string>& command, std::string mountPoint)
    : point(std::move(mountPoint))
{
    isMounted = runningAsRoot() && run("/", command).status == 0;
}

Mount::~Mount()
{
    if (isMounted) {
        run("/", {"umount", point});
    }
}

std::vector<std::string> tmpfs(const std::string& size, const std::string& mountPoint)
{
    return {"mount", "-t", "tmpfs", "-o", "size=" + size, "tmpfs", mountPoint};
}

} // namespace sorvex::test
