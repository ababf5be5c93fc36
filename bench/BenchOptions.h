// The command line of the benchmark programs that take "--name N" pairs:
// each name one the program knows, each N a whole number in its range.
#ifndef BENCH_BENCHOPTIONS_H_
#define BENCH_BENCHOPTIONS_H_

#include <cerrno>
#include <cstdlib>
#include <initializer_list>
#include <iostream>
#include <string>

namespace bench {

struct WholeNumberOption {
    const char* name;
    int* value;
    long most;  // the least is 1
};

// Sets the options given; on the first argument that names no option, lacks
// its value or is out of range, writes what is wrong and `usage` to the
// error stream and returns false.
inline bool ParseWholeNumberOptions(int argc, char** argv,
                                    std::initializer_list<WholeNumberOption> options,
                                    const char* usage) {
    std::string mistake;
    for (int i = 1; i < argc && mistake.empty(); i += 2) {
        const std::string arg = argv[i];
        const WholeNumberOption* option = nullptr;
        for (const WholeNumberOption& known : options) {
            option = arg == known.name ? &known : option;
        }
        if (option == nullptr) {
            mistake = "unknown argument " + arg;
            break;
        }
        if (i + 1 >= argc) {
            mistake = arg + " wants a value";
            break;
        }
        char* end = nullptr;
        errno = 0;
        const long value = std::strtol(argv[i + 1], &end, 10);
        if (errno != 0 || end == argv[i + 1] || *end != '\0' || value < 1 || value > option->most) {
            mistake = arg + " wants a whole number from 1 to " + std::to_string(option->most);
            break;
        }
        *option->value = static_cast<int>(value);
    }
    if (!mistake.empty()) {
        std::cerr << mistake << "\nusage: " << usage << "\n";
        return false;
    }
    return true;
}

}  // namespace bench

#endif  // BENCH_BENCHOPTIONS_H_
