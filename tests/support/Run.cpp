/*
 * Builds the one-call helpers on Child: runSorvex puts the executable's path before args and hands
 * over to run, which waits for the end.
 */
#include "support/Run.h"

// What every system's runner shares.
namespace sorvex::test {

RunResult run(const std::string& cwd, const std::vector<std::string>& argv)
{
    return Child(cwd, argv).wait();
}

std::string sorvexExecutable()
{
    return SORVEX_EXECUTABLE;
}

RunResult runSorvex(const std::string& cwd, const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {sorvexExecutable()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(cwd, argv);
}

} // namespace sorvex::test
