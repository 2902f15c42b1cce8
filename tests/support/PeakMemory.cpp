// Runs a command and writes the peak resident memory of its process, in
// KiB, to a file: usage `sorvex_peak_memory FILE COMMAND [ARGUMENT...]`.
// Started from this small program, the figure is the command's own; a
// process forked from a large one counts the pages it was forked with.
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FILE COMMAND [ARGUMENT...]\n", argv[0]);
        return 2;
    }
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (child < 0 || wait4(child, &status, 0, &usage) != child) {
        return 2;
    }
    std::FILE* figure = std::fopen(argv[1], "w");
    if (figure == nullptr || std::fprintf(figure, "%ld\n", usage.ru_maxrss) < 0 ||
        std::fclose(figure) != 0) {
        return 2;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
