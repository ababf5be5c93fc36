#include "HostRun.h"

#include <charconv>
#include <cstdlib>
#include <optional>

#include "HostSession.h"
#include "SecretFile.h"
#include "StepLine.h"
#include "StepTable.h"

namespace ztxhost {

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitMalformed = 2;

constexpr char kUsageLine[] =
    "usage: ztxhost [--steps FILE] [--timeout MS] [--password-file FILE] LIBRARY [STEP]...\n";
constexpr char kSecretVariable[] = "ZTXHOST_PASSWORD";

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
        << "limit (" << HostSession::kDefaultTimeoutMs << "); the connect steps pass it on.\n\n"
        << "The password: a connect step that does not give the adapter's secret property\n"
        << "(Password) takes the first line of the --password-file FILE, else the\n"
        << "environment variable " << kSecretVariable
        << ", else it is asked for when a terminal is\n"
        << "attached.  Warning: a Password=... in a STEP argument stands on the command\n"
        << "line, where every local user reads it in the process list; it is taken all\n"
        << "the same, for old scripts.\n\n"
        << "Words are split at blanks; double quotes group them and are removed, and two\n"
        << "double quotes inside quotes give one.  A text constant in a filter is written\n"
        << "in double quotes, so inside the quotes of a step they are doubled:\n"
        << "    iterate Customer \"name = \"\"Ann Adler\"\"\"\n"
        << "(single quotes are no text constant: such a filter cannot be parsed).\n\n"
        << "Steps:\n";
    table.PrintHelp(out);
}

// Milliseconds from 0 to 2147483647.
bool ReadTimeout(const std::string& text, long* timeoutMs) {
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
            const toolsecrets::SecretPrompt& prompt) {
    StepTable table;
    RegisterAllSteps(table);

    std::string stepFile;
    std::string secretFile;
    long timeoutMs = HostSession::kDefaultTimeoutMs;
    std::string library;
    std::vector<std::string> stepArguments;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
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
        } else if (argument == "--timeout") {
            if (i + 1 >= arguments.size()) {
                return Usage(err, "--timeout wants milliseconds");
            }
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
        if (!ParseStepLine(stepArguments[i], "argument " + std::to_string(i + 1), &step, &error)) {
            err << "ztxhost: " << error << '\n';
            return kExitMalformed;
        }
        if (!step.name.empty()) {
            steps.push_back(std::move(step));
        }
    }
    if (stepFile.empty() && stepArguments.empty()) {
        for (const char* name : {"info", "properties"}) {
            steps.push_back({name, {}, {}, "default"});
        }
    }
    for (const StepLine& step : steps) {
        if (table.Find(step.name) == nullptr) {
            err << "ztxhost: " << step.origin << ": no step is named \"" << step.name
                << "\"; ztxhost --help lists them\n";
            return kExitMalformed;
        }
    }

    std::optional<std::string> secret;
    if (!secretFile.empty()) {
        secret.emplace();
        if (!toolsecrets::ReadSecretFile(secretFile, &*secret, &error)) {
            err << "ztxhost: " << error << '\n';
            return kExitMalformed;
        }
    } else if (const char* fromEnvironment = std::getenv(kSecretVariable)) {
        secret = fromEnvironment;
    }

    HostSession session(out, err);
    session.SetTimeoutMs(timeoutMs);
    session.SetSecret(std::move(secret));
    session.SetSecretPrompt(prompt);
    if (!session.Load(library)) {
        return kExitFailed;
    }
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (i != 0) {
            out << '\n';
        }
        const StepResult result = table.Find(steps[i].name)->run(session, steps[i]);
        const bool clean =
            session.ReportFrameworkErrors("The framework reports after " + steps[i].name);
        if (result == StepResult::kMalformed) {
            return kExitMalformed;
        }
        if (result == StepResult::kFailed || !clean) {
            return kExitFailed;
        }
    }
    return 0;
}

}  // namespace ztxhost
