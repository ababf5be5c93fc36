// nx-catalogue: connects to a Vantrel server through the client API, opens a
// session and prints the catalogue that the session sees: its classes with
// their fields, links, keys and indexes, the services and the signals.
// `nx-catalogue --help` tells the options.
//
// The call log is the client API's: set REZEZUVIV_OPTIONS=/LogFile:FILE
// before starting the program (scripts/run-main.sh --call-log does).
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "CatalogueRun.h"
#include "CatalogueSettings.h"

int main(int argc, char** argv) {
    using namespace catalogue_example;
    CatalogueSettings settings;
    std::string mistake;
    switch (ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), settings, mistake)) {
        case CommandLineVerdict::kHelp:
            std::cout << CatalogueHelp();
            return 0;
        case CommandLineVerdict::kMistake:
            std::cerr << "nx-catalogue: " << mistake << "\n" << kCatalogueUsage;
            return 2;
        case CommandLineVerdict::kRun:
            break;
    }
    const toolsecrets::SecretPrompt prompt = toolsecrets::TerminalPrompt(
        settings.user.empty() ? std::string("Password: ") : "Password of " + settings.user + ": ");
    if (!TakePassword(settings, std::getenv(kPasswordVariable), prompt, mistake)) {
        std::cerr << "nx-catalogue: " << mistake << "\n";
        return 2;
    }
    return RunCatalogue(settings, std::cout, std::cerr);
}
