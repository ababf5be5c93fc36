// What nx-catalogue is asked to do: the server to reach and the logon, read
// from its command line.
#ifndef TOOLS_CATALOGUE_EXAMPLE_CATALOGUESETTINGS_H_
#define TOOLS_CATALOGUE_EXAMPLE_CATALOGUESETTINGS_H_

#include <string>
#include <vector>

#include "TerminalSecret.h"
#include "WinTypes.h"

namespace catalogue_example {

struct CatalogueSettings {
    // A server that stops answering is given this long per request before
    // the program gives up; the client API itself would wait for ever.
    static constexpr LONG kDefaultTimeoutMs = 30000;

    std::string host = "127.0.0.1";
    WORD port = 4521;
    std::string server = "Vantrel";
    std::string database;
    std::string user;
    std::string password;
    // Where the password comes from when --password does not give it: this
    // file, else the environment variable kPasswordVariable.
    std::string passwordFile;
    bool passwordGiven = false;
    // Milliseconds a request may take; 0 waits without limit.
    LONG timeoutMs = kDefaultTimeoutMs;

    // The client API's host argument: the host with the port and the time
    // limit as options.
    std::string HostArgument() const;
};

// The environment variable that holds the password when neither --password
// nor --password-file gives it.
extern const char kPasswordVariable[];

// The synopsis, and the whole help with every option.
extern const char kCatalogueUsage[];
std::string CatalogueHelp();

enum class CommandLineVerdict { kRun, kHelp, kMistake };

// Reads the arguments after the program's name into `settings`; on kMistake
// `mistake` says what is wrong, a missing --user among it.
CommandLineVerdict ParseCommandLine(const std::vector<std::string>& args,
                                    CatalogueSettings& settings, std::string& mistake);

// Sets the password that the command line did not give: from its
// --password-file, else from `fromEnvironment` (the variable's value, null
// when it is not set), else what the user types at `prompt` (empty when
// nobody can be asked).  False, with the reason in `mistake`, when the file
// cannot be read, nothing was typed, or nothing gives a password.
bool TakePassword(CatalogueSettings& settings, const char* fromEnvironment,
                  const toolsecrets::SecretPrompt& prompt, std::string& mistake);

}  // namespace catalogue_example

#endif  // TOOLS_CATALOGUE_EXAMPLE_CATALOGUESETTINGS_H_
