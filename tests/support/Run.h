#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sorvex::test {

struct RunResult {
    std::string out;
    std::string err;
    int status = -1; // the exit status as the shell sees it: 128 + n for signal n
};

// A command started in directory cwd, without a shell between the
// arguments: its standard output is read through a pipe, its standard error
// collected in a file, its standard input empty.
class Child {
public:
    Child(const std::string& cwd, const std::vector<std::string>& argv);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Reads standard output until it holds marker (or ends); true when it does.
    bool readUntil(const std::string& marker);
    void signal(int number) const;
    // The system's id of the process.
    std::intptr_t id() const { return process; }
    // Reads the rest of standard output and waits for the end.
    RunResult wait();

private:
    // A process id and file descriptors, or Windows handles.
    std::intptr_t process = -1;
    std::intptr_t outHandle = -1;
    std::intptr_t errHandle = -1;
    std::string out;
    bool waited = false;
};

// Runs a command to its end.
RunResult run(const std::string& cwd, const std::vector<std::string>& argv);
// The most memory the built sorvex executable held at once (its peak
// resident set, in KiB) while it ran with args, and the run.
struct MeasuredRun {
    RunResult run;
    long peakResidentKiB = 0;
};
MeasuredRun runSorvexMeasured(const std::string& cwd, const std::vector<std::string>& args);
// The path of the built sorvex executable.
std::string sorvexExecutable();
// Runs the built sorvex executable.
RunResult runSorvex(const std::string& cwd, const std::vector<std::string>& args);
// True when the program can be found on PATH.
bool onPath(const std::string& program);

} // namespace sorvex::test
