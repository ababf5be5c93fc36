// Writes the Java machine's library into a system folder, as the layer's
// installation leaves it: tivano-java-machine FOLDER.
#include <iostream>
#include <string>

#include "JavaMachine.h"

namespace {

constexpr char kUsage[] =
    "usage: tivano-java-machine FOLDER\n"
    "Writes the Java machine's library into the system folder FOLDER.\n";

}  // namespace

int main(int argc, char** argv) {
    const std::string first = argc > 1 ? argv[1] : "";
    if (argc == 2 && (first == "--help" || first == "-h")) {
        std::cout << kUsage;
        return 0;
    }
    // An option it does not know is no folder to write into.
    if (argc != 2 || first.empty() || first[0] == '-') {
        std::cerr << kUsage;
        return 2;
    }
    std::string error;
    if (!tivano::InstallJavaMachine(argv[1], tivano::JavaMachine(), &error)) {
        std::cerr << "tivano-java-machine: " << error << "\n";
        return 1;
    }
    return 0;
}
