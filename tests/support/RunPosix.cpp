/*
 * Runs child processes on POSIX systems with fork and execvp. The constructor connects standard
 * output to a pipe and standard error to an unnamed file; readUntil and wait gather output in the
 * shared member out, and wait then reaps the process and reads the error file from its start. The
 * destructor kills and reaps a child nobody waited for, then closes both descriptors.
 */
#include "support/Run.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace sorvex::test {

namespace {

// Appends what one read brings; false at the end.
bool readSome(int fd, std::string& text)
{
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        text.append(buffer, static_cast<std::size_t>(count));
        return true;
    }
}

} // namespace

Child::Child(const std::string& cwd, const std::vector<std::string>& argv)
{
    // Standard error goes to a file, so that neither pipe can fill up and
    // block the child while the other is read.
    char errName[] = "/tmp/sorvex-stderr-XXXXXX";
    const int errFd = mkostemp(errName, O_CLOEXEC);
    int outPipe[2];
    if (errFd < 0 || pipe2(outPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot capture a child's output");
    }
    // The open descriptor keeps the file alive without its name, so nothing is left behind in
    // /tmp.
    unlink(errName);
    // Built before the fork: the child only calls what is safe there.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // The copies made by dup2 stay open across exec, while the O_CLOEXEC originals close.
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errFd, STDERR_FILENO);
        const int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, STDIN_FILENO);
        if (chdir(cwd.c_str()) != 0) {
            _exit(126);
        }
        execvp(args[0], args.data());
        _exit(127);
    }
    // While the parent held a write end, its reads would never find the end of the output.
    close(outPipe[1]);
    process = pid;
    outHandle = outPipe[0];
    errHandle = errFd;
}

Child::~Child()
{
    if (!waited) {
        signal(SIGKILL);
        wait();
    }
    close(static_cast<int>(outHandle));
    close(static_cast<int>(errHandle));
}

bool Child::readUntil(const std::string& marker)
{
    // Searches all the output so far, as a marker may be split between two reads.
    while (out.find(marker) == std::string::npos) {
        if (!readSome(static_cast<int>(outHandle), out)) {
            return false;
        }
    }
    return true;
}

void Child::signal(int number) const
{
    kill(static_cast<pid_t>(process), number);
}

RunResult Child::wait()
{
    // The output is drained before waitpid: a child blocked on a full pipe would never exit.
    while (readSome(static_cast<int>(outHandle), out)) {
    }
    int status = 0;
    while (waitpid(static_cast<pid_t>(process), &status, 0) < 0 && errno == EINTR) {
    }
    waited = true;
    RunResult result;
    result.out = out;
    // A child ended by SIGKILL, signal 9, gives 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // The child wrote through the same file offset, which now stands at the end.
    lseek(static_cast<int>(errHandle), 0, SEEK_SET);
    while (readSome(static_cast<int>(errHandle), result.err)) {
    }
    return result;
}

MeasuredRun runSorvexMeasured(const std::string& cwd, const std::vector<std::string>& args)
{
    char figureName[] = "/tmp/sorvex-peak-XXXXXX";
    const int figure = mkostemp(figureName, O_CLOEXEC);
    if (figure < 0) {
        throw std::runtime_error("cannot make a file for the peak memory");
    }
    close(figure);
    std::vector<std::string> argv = {SORVEX_PEAK_MEMORY, figureName, sorvexExecutable()};
    argv.insert(argv.end(), args.begin(), args.end());
    MeasuredRun measured{run(cwd, argv), 0};
    std::FILE* read = std::fopen(figureName, "r");
    // 0 stands for a figure that could not be read.
    if (read == nullptr || std::fscanf(read, "%ld", &measured.peakResidentKiB) != 1) {
        measured.peakResidentKiB = 0;
    }
    if (read != nullptr) {
        std::fclose(read);
    }
    unlink(figureName);
    return measured;
}

bool onPath(const std::string& program)
{
    // The name arrives as $0, so the shell does not parse it as part of the script.
    return run("/", {"sh", "-c", "command -v \"$0\" >/dev/null", program}).status == 0;
}

} // namespace sorvex::test
