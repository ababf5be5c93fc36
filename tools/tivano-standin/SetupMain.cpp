// Writes the Java machine's library into a system folder, as the layer's
// installation leaves it: tivano-java-machine FOLDER.
#include <iostream>

#include "JavaMachine.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: tivano-java-machine FOLDER\n";
        return 2;
    }
    std::string error;
    if (!tivano::InstallJavaMachine(argv[1], tivano::JavaMachine(), &error)) {
        std::cerr << "tivano-java-machine: " << error << "\n";
        return 1;
    }
    return 0;
}
