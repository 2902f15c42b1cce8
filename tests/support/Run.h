#pragma once

#include <string>
#include <vector>

namespace sorvex::test {

struct RunResult {
    std::string out;
    std::string err;
    int status = -1; // the exit status as the shell sees it
};

// Runs a command in directory cwd, without a shell between the arguments.
RunResult run(const std::string& cwd, const std::vector<std::string>& argv);
// The path of the built sorvex executable.
std::string sorvexExecutable();
// Runs the built sorvex executable.
RunResult runSorvex(const std::string& cwd, const std::vector<std::string>& args);
// True when the program can be found on PATH.
bool onPath(const std::string& program);

} // namespace sorvex::test
