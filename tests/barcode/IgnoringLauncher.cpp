// Starts a program with some signals ignored, as nohup or a shell's background job does:
//   ignoring_launcher <signal numbers, comma-separated> <program> [arguments...]
// An ignored disposition survives exec; the program sees it from its first instruction on.

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <signals> <program> [arguments...]\n", argv[0]);
        return 127;
    }
    for (char* at = argv[1]; *at != '\0';) {
        char* end = nullptr;
        const long number = std::strtol(at, &end, 10);
        if (end == at || std::signal(static_cast<int>(number), SIG_IGN) == SIG_ERR) {
            std::fprintf(stderr, "%s: cannot ignore signal \"%s\"\n", argv[0], at);
            return 127;
        }
        at = *end == ',' ? end + 1 : end;
    }
    execv(argv[2], argv + 2);
    std::perror(argv[2]);
    return 127;
}
