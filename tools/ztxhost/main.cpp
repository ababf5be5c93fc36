// ztxhost: the framework's host program.  See HostRun.h.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "HostRun.h"
#include "TerminalSecret.h"

int main(int argc, char** argv) {
    // Skips argv[0], the program's name, so RunHost sees only what the user typed; its result
    // becomes the exit status.
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return ztxhost::RunHost(arguments, std::cout, std::cerr,
                            toolsecrets::TerminalPrompt("Password: "), STDOUT_FILENO);
}
