/*
 * Turns the command line into settings and then settles the password. ParseCommandLine walks the
 * arguments once and stores values as it goes, so a mistake late in the line leaves the earlier
 * values in place. TakePassword has to come after it, since it chooses its source by the
 * passwordGiven and passwordFile that the parse filled in. HostArgument folds host, port and time
 * limit into the one string that the connect takes.
 */
#include "CatalogueSettings.h"

#include <charconv>
#include <limits>
#include <optional>
#include <string_view>

#include "SecretFile.h"

namespace catalogue_example {

const char kPasswordVariable[] = "NX_PASSWORD";

const char kCatalogueUsage[] =
    "usage: nx-catalogue [--host HOST] [--port N] [--server NAME] [--database NAME]\n"
    "                    [--user NAME] [--password-file FILE] [--timeout MS]\n";

// The defaults in brackets are plain text that repeats the initial values in CatalogueSettings, so
// a default changed there must be changed here too.
std::string CatalogueHelp() {
    return std::string(kCatalogueUsage) +
           "\n"
           "Prints the catalogue of a Vantrel server's database: its classes with their\n"
           "fields, links, keys and indexes, its services and its signals.\n"
           "\n"
           "  --host HOST      the server's machine (127.0.0.1)\n"
           "  --port N         the port of the machine's daemon, 1 to 65535 (4521)\n"
           "  --server NAME    the server's name (Vantrel)\n"
           "  --database NAME  the database (none: the server's first)\n"
           "  --user NAME      the user to log on as\n"
           "  --password-file FILE\n"
           "                   the user's password: the first line of FILE; without\n"
           "                   it, the environment variable " +
           kPasswordVariable +
           ", else it is asked for\n"
           "                   when a terminal is attached\n"
           "  --password TEXT  the user's password, kept for old scripts: every local\n"
           "                   user reads it in the process list\n"
           "  --timeout MS     milliseconds a request may take, 0 for no limit (30000)\n"
           "  --help           this text\n";
}

namespace {

// A whole decimal number from `lowest` to `highest`, nothing else.
std::optional<long long> NumberInRange(const std::string& text, long long lowest,
                                       long long highest) {
    long long number = 0;
    const char* end = text.data() + text.size();
    // from_chars skips no blanks, and `stop` has to reach the end of the text: "45 21" stops after
    // 45 and is refused. A number too large for long long comes back as a failure, not as a
    // wrapped value.
    const auto [stop, failure] = std::from_chars(text.data(), end, number);
    if (text.empty() || failure != std::errc() || stop != end || number < lowest ||
        number > highest) {
        return std::nullopt;
    }
    return number;
}

}  // namespace

std::string CatalogueSettings::HostArgument() const {
    std::string argument = host + ";Port=" + std::to_string(port);
    if (timeoutMs > 0) {
        argument += ";Timeout=" + std::to_string(timeoutMs);
    }
    return argument;
}

CommandLineVerdict ParseCommandLine(const std::vector<std::string>& args,
                                    CatalogueSettings& settings, std::string& mistake) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        // Returns at once, so nothing after it is checked. A mistake that stands before it is
        // reported first, and directly after an option that wants a value it is taken as that
        // value.
        if (option == "--help" || option == "-h") {
            return CommandLineVerdict::kHelp;
        }
        // The options that take plain text share one path: `text` points at the field to fill.
        // Null means a number option or an unknown one, which the next test tells apart.
        std::string* text = option == "--host"            ? &settings.host
                            : option == "--server"        ? &settings.server
                            : option == "--database"      ? &settings.database
                            : option == "--user"          ? &settings.user
                            : option == "--password"      ? &settings.password
                            : option == "--password-file" ? &settings.passwordFile
                                                          : nullptr;
        if (text == nullptr && option != "--port" && option != "--timeout") {
            mistake = "unknown option " + option;
            return CommandLineVerdict::kMistake;
        }
        if (i + 1 >= args.size()) {
            mistake = "option " + option + " wants a value";
            return CommandLineVerdict::kMistake;
        }
        // Steps onto the value, so the loop's own increment lands on the next option. An option
        // given twice keeps its last value.
        const std::string& value = args[++i];
        if (text != nullptr) {
            *text = value;
            // Kept as a flag because an empty password given on the command line still counts as
            // given. Once set, it stays set whatever options follow.
            settings.passwordGiven = settings.passwordGiven || option == "--password";
        } else if (option == "--port") {
            // The range is checked on the wide number, before the cast to WORD: 70000 is refused
            // here, where the cast alone would make it 4464.
            const std::optional<long long> port = NumberInRange(value, 1, 65535);
            if (!port) {
                mistake = "--port wants a port number from 1 to 65535, not \"" + value + "\"";
                return CommandLineVerdict::kMistake;
            }
            settings.port = static_cast<WORD>(*port);
        } else {
            // The upper bound is LONG's own, so the cast below cannot cut the number. The message
            // spells that bound out as text.
            const std::optional<long long> timeout =
                NumberInRange(value, 0, std::numeric_limits<LONG>::max());
            if (!timeout) {
                mistake =
                    "--timeout wants milliseconds from 0 to 2147483647, not \"" + value + "\"";
                return CommandLineVerdict::kMistake;
            }
            settings.timeoutMs = static_cast<LONG>(*timeout);
        }
    }
    // The server would refuse a logon without a name, and its words would
    // not say that the name was missing.
    if (settings.user.empty()) {
        // Reached for a missing --user and for an empty name alike, and only once every argument
        // has been read without a mistake.
        mistake = "no user is given: --user NAME names the user to log on as";
        return CommandLineVerdict::kMistake;
    }
    return CommandLineVerdict::kRun;
}

// The first source that applies decides alone: a file that cannot be read is a failure, and
// neither the environment nor the prompt is tried in its place.
bool TakePassword(CatalogueSettings& settings, const char* fromEnvironment,
                  const toolsecrets::SecretPrompt& prompt, std::string& mistake) {
    if (settings.passwordGiven) {
        return true;
    }
    if (!settings.passwordFile.empty()) {
        return toolsecrets::ReadSecretFile(settings.passwordFile, &settings.password, &mistake);
    }
    // Only null counts as not set. A variable that is set but empty gives an empty password, and
    // nobody is asked.
    if (fromEnvironment != nullptr) {
        settings.password = fromEnvironment;
        return true;
    }
    // Without any, the server's refusal would read as a wrong password.
    if (!prompt) {
        mistake = std::string("no password is given: give it as the first line of the file "
                              "--password-file FILE names, in the environment variable ") +
                  kPasswordVariable + ", or type it when asked at a terminal";
        return false;
    }
    return prompt(&settings.password, &mistake);
}

}  // namespace catalogue_example
