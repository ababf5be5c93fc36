/*
 * Turns the host's command line into a list of steps and an exit status. Everything that can be
 * checked without the library comes first: options, the text of the steps, their names, the
 * password source, the registry file and COM. Only then does a HostSession receive the settings
 * and load the library. The steps run in order, each found by name in one StepTable and handed the
 * same session, which carries the connection, objects and transactions from step to step. The
 * first failure, malformed step or held signal ends the run, and the session's destructor then
 * releases what is still held.
 */
#include "HostRun.h"

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "ComApartment.h"
#include "ComClasses.h"
#include "ComRegistry.h"
#include "DeltaFile.h"
#include "HostSession.h"
#include "SecretFile.h"
#include "StepLine.h"
#include "StepTable.h"

namespace ztxhost {

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitMalformed = 2;
// Plus the signal's number, as a shell gives it for a program the signal
// ended.
constexpr int kExitSignalled = 128;

constexpr char kUsageLine[] =
    "usage: ztxhost [--steps FILE] [--timeout MS] [--password-file FILE] [--delta-file FILE]\n"
    "               LIBRARY [STEP]...\n";

// Gives the exit status along with the message, so that the option loop can return its result
// directly.
int Usage(std::ostream& err, const std::string& mistake) {
    err << "ztxhost: " << mistake << '\n' << kUsageLine << "       ztxhost --help\n";
    return kExitMalformed;
}

void PrintHelp(std::ostream& out, const StepTable& table) {
    out << kUsageLine << "\n"
        << "Loads an adapter library and runs steps on its adapter: those of FILE (one a\n"
        << "line, \"-\" for the standard input), then each STEP argument.  Without steps:\n"
        << "info, then properties.\n\n"
        << "--timeout MS gives the milliseconds a request to a server may take, 0 for no\n"
        << "limit (" << HostSession::kDefaultTimeoutMs
        << "); the connect steps pass it on in the host name,\n"
        << "except to an adapter with a Timeout property of its own.\n\n"
        << "The password: a connect step that does not give the adapter's secret property\n"
        << "(Password) takes the first line of the --password-file FILE, else the\n"
        << "environment variable " << HostSession::kSecretVariable
        << ", else it is asked for when a terminal is\n"
        << "attached.  Warning: a Password=... in a STEP argument stands on the command\n"
        << "line, where every local user reads it in the process list; it is taken all\n"
        << "the same, for old scripts.\n\n"
        << "Words are split at blanks; double quotes group them and are removed, and two\n"
        << "double quotes inside quotes give one.  A text constant in a filter is written\n"
        << "in double quotes, so inside the quotes of a step they are doubled:\n"
        << "    iterate Customer \"name = \"\"Ann Adler\"\"\"\n"
        << "(single quotes are no text constant: such a filter cannot be parsed).  Steps\n"
        << "are UTF-8 text: bytes that read as no character, and NUL bytes, are refused,\n"
        << "and no step runs.\n\n"
        << "--delta-file FILE holds delta properties, one NAME=VALUE a line (# begins a\n"
        << "comment).  The delta steps take them before their own NAME=VALUE arguments,\n"
        << "and changes writes back what the delta keeps for its next run, once its\n"
        << "listing is taken (into a pipe: read out of it by the reader), so that the\n"
        << "next run of the host goes on where this one stopped; until then an interrupt\n"
        << "leaves the file where it was, and the next run lists the changes again.  The\n"
        << "comments stay, and a link stays a link to the file written.  The file must\n"
        << "exist, be a file (no folder, pipe or device) of at most 64 KiB with one name\n"
        << "(no hard link), writable for changes, and name only delta properties the\n"
        << "adapter declares, except after the line\n"
        << "\"" << ztxhost::kKeptMarker << "\", where changes writes those the delta keeps\n"
        << "beyond them.  A delta step holds the file while it reads and writes it: a\n"
        << "second run that finds it held is refused.\n\n"
        << "COM: the host initialises COM on its thread (single-threaded apartment) for\n"
        << "the adapters that live on it; the COM stand-in reads the registry file that\n"
        << "the environment variable " << com::kRegistryFileVariable
        << " names, and a file it cannot read stops\n"
        << "the host before the library is loaded.\n\n"
        << "Steps:\n";
    // The list comes from the table that RunHost looks steps up in, so the help names the steps
    // that a run accepts.
    table.PrintHelp(out);
}

// Whether the registry file that the environment names, if any, can be
// read; says why not.  The COM stand-in itself reads it when first asked,
// and would only warn.
bool RegistryReadable(std::ostream& err) {
    const char* path = std::getenv(com::kRegistryFileVariable);
    if (path == nullptr || *path == '\0') {
        return true;
    }
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    const std::string where =
        std::string("ztxhost: the registry file ") + path + " (" + com::kRegistryFileVariable + ")";
    // Opening a folder for reading can succeed on POSIX systems, so the state of the stream alone
    // would let one through. The error_code overload keeps the folder test from throwing.
    std::error_code folder;
    if (!file || std::filesystem::is_directory(path, folder)) {
        err << where << " cannot be read\n";
        return false;
    }
    // The image is thrown away: parsing serves here only to find an error before the library is
    // loaded.
    com::RegistryImage image;
    std::string error;
    if (!com::ParseRegistryText(text.str(), &image, &error)) {
        err << where << ": " << error << '\n';
        return false;
    }
    return true;
}

// Milliseconds from 0 to 2147483647.
bool ReadTimeout(const std::string& text, long* timeoutMs) {
    // The wide type lets a number just above the limit, such as 2147483648, be read and then
    // refused by the range test; one too long even for this type comes back as an error. "30s" is
    // refused because reading stops at the "s", before the end, and "-1" because it is negative.
    // An empty text or a leading "+" or blank is an error too. The caller's value changes only on
    // success.
    long long value = 0;
    const char* end = text.data() + text.size();
    const auto [last, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || last != end || value < 0 || value > 2147483647) {
        return false;
    }
    *timeoutMs = static_cast<long>(value);
    return true;
}

}  // namespace

int RunHost(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
            const toolsecrets::SecretPrompt& prompt, int outDescriptor) {
    // Filled before the options are read, since --help prints it from within the loop.
    StepTable table;
    RegisterAllSteps(table);

    std::string stepFile;
    std::string secretFile;
    std::string deltaFile;
    long timeoutMs = HostSession::kDefaultTimeoutMs;
    std::string library;
    std::vector<std::string> stepArguments;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // The first argument that is no option is the library, and everything after it is a step,
        // even when it looks like an option: in "--timeout 500 LIB --steps x", both "--steps" and
        // "x" are step arguments. So options must stand before the library.
        if (!library.empty()) {
            stepArguments.push_back(argument);
        } else if (argument == "--help" || argument == "-h") {
            PrintHelp(out, table);
            return 0;
        } else if (argument == "--steps") {
            if (i + 1 >= arguments.size()) {
                return Usage(err, "--steps wants a file");
            }
            stepFile = arguments[++i];
        } else if (argument == "--password-file") {
            if (i + 1 >= arguments.size()) {
                return Usage(err, "--password-file wants a file");
            }
            secretFile = arguments[++i];
        } else if (argument == "--delta-file") {
            // An empty name is refused, because the session takes an empty path to mean that there
            // is no delta file.
            if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
                return Usage(err, "--delta-file wants a file");
            }
            deltaFile = arguments[++i];
        } else if (argument == "--timeout") {
            if (i + 1 >= arguments.size()) {
                return Usage(err, "--timeout wants milliseconds");
            }
            // The increment happens within this test, so arguments[i] in the message below is
            // already the refused value, not the option.
            if (!ReadTimeout(arguments[++i], &timeoutMs)) {
                return Usage(err, "--timeout wants milliseconds from 0 to 2147483647, not \"" +
                                      arguments[i] + "\"");
            }
        } else if (argument.starts_with("--")) {
            return Usage(err, "unknown option " + argument);
        } else {
            library = argument;
        }
    }
    if (library.empty()) {
        return Usage(err, "no adapter library given");
    }

    std::vector<StepLine> steps;
    std::string error;
    if (!stepFile.empty() && !ReadStepFile(stepFile, &steps, &error)) {
        err << "ztxhost: " << error << '\n';
        return kExitMalformed;
    }
    for (std::size_t i = 0; i < stepArguments.size(); ++i) {
        StepLine step;
        // The origin counts the step arguments from 1, leaving out the options and the library, so
        // a message can say which one is meant.
        if (!ParseStepLine(stepArguments[i], "argument " + std::to_string(i + 1), &step, &error)) {
            err << "ztxhost: " << error << '\n';
            return kExitMalformed;
        }
        if (!step.name.empty()) {
            steps.push_back(std::move(step));
        }
    }
    // What counts is whether steps were asked for, not whether any were found: a step file that
    // yields none runs nothing, rather than these two.
    if (stepFile.empty() && stepArguments.empty()) {
        for (const char* name : {"info", "properties"}) {
            steps.push_back({name, {}, {}, "default"});
        }
    }
    // Besides refusing a misspelt name before any step has taken effect, this check is what lets
    // the run loop use the result of Find without a null test.
    for (const StepLine& step : steps) {
        if (table.Find(step.name) == nullptr) {
            err << "ztxhost: " << step.origin << ": no step is named \"" << step.name
                << "\"; ztxhost --help lists them\n";
            return kExitMalformed;
        }
    }

    // No value and an empty value differ: GetSecret prompts only when there is none, so a variable
    // that is set but empty still keeps the prompt away. The environment is not consulted when a
    // password file is given.
    std::optional<std::string> secret;
    if (!secretFile.empty()) {
        secret.emplace();
        if (!toolsecrets::ReadSecretFile(secretFile, &*secret, &error)) {
            err << "ztxhost: " << error << '\n';
            return kExitMalformed;
        }
    } else if (const char* fromEnvironment = std::getenv(HostSession::kSecretVariable)) {
        secret = fromEnvironment;
    }

    if (!RegistryReadable(err)) {
        return kExitFailed;
    }
    // Declared before the session, and so destroyed after it: the adapter is released and its
    // library unloaded while the apartment still exists.
    const ComApartment apartment;
    if (FAILED(apartment.Result())) {
        err << "ztxhost: COM cannot be initialised on the host's thread (HRESULT 0x" << std::hex
            << static_cast<unsigned>(apartment.Result()) << std::dec << ")\n";
        return kExitFailed;
    }
    // No step name is set until the loop below, which is how warnings during Load get the heading
    // for an adapter that is starting.
    HostSession session(out, err);
    session.SetOutputDescriptor(outDescriptor);
    session.SetTimeoutMs(timeoutMs);
    session.SetSecret(std::move(secret));
    session.SetSecretPrompt(prompt);
    session.SetDeltaFile(std::move(deltaFile));
    if (!session.Load(library)) {
        return kExitFailed;
    }
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (i != 0) {
            out << '\n';
        }
        session.SetStepName(steps[i].name);
        const StepResult result = table.Find(steps[i].name)->run(session, steps[i]);
        // Called whatever the step returned, so its messages are printed before any of the exits
        // below, and the emptied list cannot charge them to the next step.
        const bool clean = session.ReportFrameworkErrors(
            "The framework reports after " + steps[i].name, HostSession::Heading::kNeutral);
        // The signal is asked about first, so it decides the status even when the step also
        // failed: SIGTERM, number 15, gives 143.
        if (session.InterruptedBy() != 0) {
            return kExitSignalled + session.InterruptedBy();
        }
        if (result == StepResult::kMalformed) {
            return kExitMalformed;
        }
        // A step that reports success still fails the run if it left an error in the framework's
        // list; warnings alone do not.
        if (result == StepResult::kFailed || !clean) {
            return kExitFailed;
        }
    }
    // What the steps left open is rolled back here rather than when the
    // session goes, so that a rollback that fails fails the run.
    if (!session.EndTransactions("when the steps ended")) {
        return kExitFailed;
    }
    return 0;
}

}  // namespace ztxhost
