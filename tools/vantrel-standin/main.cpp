// vantrel-standin: runs the Vantrel server stand-in until SIGINT or SIGTERM.
//
//     vantrel-standin [--port N] [--launcher-port N] [--server NAME]
//                     [--version N] [--script FILE] [--schema FILE [--store FILE]]
//     vantrel-standin --help
//
// `--help` tells every option.
// The daemon listens at --port (4521 when not given; 0 picks a free port).
// A script's statements are answered as registered; with a schema, the
// object store answers every other statement, keeping its objects in memory
// or, with --store, in that file across restarts.  Options given on the
// command line win over the script's settings, and those over the schema's.
// Once listening it prints the ports, one a line:
//     daemon port 4521
//     launcher port 40213
#include <algorithm>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "ObjectStore.h"
#include "SchemaFile.h"
#include "ScriptFile.h"
#include "StandinProtocol.h"
#include "StandinServer.h"
#include "StoreFileLock.h"
#include "StoreServices.h"

namespace {

// Reads the command line, gathers the server's options from schema, script and command line in
// that order, and runs the server until a signal ends it. The store file is locked before the
// store is opened, and the signals are blocked before the server exists, so that its threads
// inherit the mask. Script and services are registered before Start. A mistake in the command line
// exits with 2, a failure to load or start with 1, and --help or a normal stop with 0.
constexpr WORD kDefaultDaemonPort = 4521;

// An empty member means that the option was not given, which differs from a given 0 or an empty
// text. main relies on this to leave the settings of schema or script alone.
struct CommandLine {
    std::optional<int> daemonPort;
    std::optional<int> launcherPort;
    std::optional<std::string> serverName;
    std::optional<int> version;
    std::optional<std::string> script;
    std::optional<std::string> schema;
    std::optional<std::string> store;
};

// Goes to standard error after a mistake and to standard output ahead of kOptions for --help.
constexpr char kUsage[] =
    "usage: vantrel-standin [--port N] [--launcher-port N] [--server NAME] "
    "[--version N] [--script FILE] [--schema FILE [--store FILE]]\n";

constexpr char kOptions[] =
    "\n"
    "Serves the Vantrel server's wire protocol on loopback TCP until SIGINT or\n"
    "SIGTERM.  Once listening it prints the server's name and version and its\n"
    "ports, one a line (\"daemon port N\").\n"
    "\n"
    "  --port N           the daemon's port, where clients look the server up\n"
    "                     (4521; 0 picks a free port)\n"
    "  --launcher-port N  the port of the server's sessions (0, the default,\n"
    "                     picks a free port)\n"
    "  --server NAME      the server's name, which clients give at connect\n"
    "                     (Vantrel, or what the schema or script says)\n"
    "  --version N        the protocol version of the greeting, 2 to 13 (13)\n"
    "  --script FILE      statements answered as the file registers them\n"
    "                     (docs/standins.md)\n"
    "  --schema FILE      classes, objects, services and logons of the object\n"
    "                     store, which answers every other statement\n"
    "                     (tools/vantrel-standin/samples/orderbook.schema)\n"
    "  --store FILE       keeps the object store in FILE across restarts instead\n"
    "                     of in memory; one stand-in at a time may use it\n"
    "  --help             this text\n";

// Each option listed here takes a value. Parse handles the last one, --store, in its final else,
// so a new name needs a branch of its own there or its value would land in line.store. --help is
// missing because main answers it before parsing.
constexpr std::string_view kOptionNames[] = {"--port",   "--launcher-port", "--server", "--version",
                                             "--script", "--schema",        "--store"};

int Usage(const std::string& mistake) {
    std::cerr << "vantrel-standin: " << mistake << "\n" << kUsage;
    return 2;
}

// A whole decimal number from 0 to `highest`.
std::optional<int> Number(const std::string& text, int highest) {
    int number = 0;
    const char* end = text.data() + text.size();
    const auto [stop, failure] = std::from_chars(text.data(), end, number);
    // Reading must stop exactly at the end: "80x" stops at the x and is refused, as are an empty
    // text and a number too large for an int. "-1" does parse, so the sign is checked by value.
    if (failure != std::errc() || stop != end || number < 0 || number > highest) {
        return std::nullopt;
    }
    return number;
}

// Fills line from the arguments; on false, mistake tells why and line may be partly filled. An
// option given twice keeps its last value.
bool Parse(int argc, char** argv, CommandLine& line, std::string& mistake) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        // The name is checked before the value, so an unknown option at the end is reported as
        // unknown and not as lacking a value.
        if (std::find(std::begin(kOptionNames), std::end(kOptionNames), option) ==
            std::end(kOptionNames)) {
            mistake = "unknown option " + std::string(option);
            return false;
        }
        if (i + 1 >= argc) {
            mistake = "option " + std::string(option) + " wants a value";
            return false;
        }
        // Takes the next argument whatever it looks like: "--port --server" fails with "not a
        // port: --server". The increment makes the loop skip the value.
        const std::string value = argv[++i];
        if (option == "--port" || option == "--launcher-port") {
            // The limit is the largest value a WORD holds, so the casts in main lose nothing.
            const std::optional<int> port = Number(value, 65535);
            if (!port) {
                mistake = "not a port: " + value;
                return false;
            }
            (option == "--port" ? line.daemonPort : line.launcherPort) = port;
        } else if (option == "--server") {
            line.serverName = value;
        } else if (option == "--version") {
            // Number checks only the upper bound, so a version below the lowest one parses and is
            // caught by the next condition.
            line.version = Number(value, standin::kHighestVersion);
            if (!line.version || *line.version < standin::kLowestVersion) {
                mistake = "--version wants a protocol version from " +
                          std::to_string(standin::kLowestVersion) + " to " +
                          std::to_string(standin::kHighestVersion) + ", not \"" + value + "\"";
                return false;
            }
        } else if (option == "--script") {
            line.script = value;
        } else if (option == "--schema") {
            line.schema = value;
        } else {
            line.store = value;
        }
    }
    // Checked after the loop because the two options may come in either order.
    if (line.store && !line.schema) {
        mistake = "--store wants a --schema";
        return false;
    }
    return true;
}

// A folder opens as a stream that reads nothing, which would serve an empty
// catalogue or no statements at all.
bool IsReadableFile(const std::string& path, std::string* mistake) {
    // Taking the error code keeps is_directory from throwing. A path that does not exist therefore
    // passes here, and reporting it is left to the loader that opens it.
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        *mistake = path + ": is a folder, not a file";
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Looks through all arguments before Parse sees any, so --help works even beside mistakes. It
    // also wins where it stands as another option's value, as in "--server -h".
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h") {
            std::cout << kUsage << kOptions;
            return 0;
        }
    }
    CommandLine line;
    std::string mistake;
    if (!Parse(argc, argv, line, mistake)) {
        return Usage(mistake);
    }
    for (const std::optional<std::string>& path : {line.schema, line.script}) {
        if (path && !IsReadableFile(*path, &mistake)) {
            std::cerr << "vantrel-standin: " << mistake << "\n";
            return 1;
        }
    }
    // Declared before the options, the store and the server, and so destroyed after them: the lock
    // on the file lasts as long as anything that uses it.
    standin::StoreFileLock storeLock;
    if (line.store && !storeLock.Lock(*line.store, &mistake)) {
        std::cerr << "vantrel-standin: " << *line.store << ": " << mistake << "\n";
        return 1;
    }
    standin::StandinOptions options;
    std::shared_ptr<standin::store::ObjectStore> store;
    if (line.schema) {
        std::shared_ptr<const standin::store::Schema> schema =
            standin::store::LoadSchema(*line.schema, &mistake);
        if (schema) {
            // The schema's options are the base that later steps change. The engine is set further
            // down, since this assignment would overwrite it.
            options = schema->options;
            store = standin::store::ObjectStore::Open(schema, line.store.value_or(""), &mistake);
        }
        // Catches both failures, a schema that did not load and a store that did not open. The
        // message then names the schema file, the store file or, for a store in memory, neither.
        if (!store) {
            const std::string what = !schema      ? *line.schema
                                     : line.store ? *line.store
                                                  : std::string("the object store");
            std::cerr << "vantrel-standin: " << what << ": " << mistake << "\n";
            return 1;
        }
        options.store = std::make_shared<standin::store::StoreEngine>(store);
    }
    standin::Script script;
    if (line.script) {
        std::optional<standin::Script> loaded = standin::LoadScript(*line.script, &mistake);
        if (!loaded) {
            std::cerr << "vantrel-standin: " << *line.script << ": " << mistake << "\n";
            return 1;
        }
        script = std::move(*loaded);
        // The next line replaces the options as a whole, so the store must be put into the
        // script's options first, or a script would cut the server off from it.
        script.options.store = options.store;
        options = script.options;
    }
    // Both ports are set here in every run, from the command line or from these defaults, whatever
    // the schema or the script left in the options.
    options.daemonPort = static_cast<WORD>(line.daemonPort.value_or(kDefaultDaemonPort));
    options.launcherPort = static_cast<WORD>(line.launcherPort.value_or(0));
    if (line.serverName) {
        options.serverName = KCString::FromUTF8(*line.serverName);
    }
    if (line.version) {
        options.protocolVersion = *line.version;
    }

    // The signals are taken by sigwait below, so every thread the server
    // starts inherits them blocked.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // From here on a signal stays pending instead of ending the process. One that arrives while
    // the server is starting is therefore not lost; sigwait returns with it at once.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    standin::StandinServer server(options);
    script.RegisterWith(server.Engine());
    // Done before Start, so that the services are declared by the time the first client connects.
    if (store) {
        standin::store::DeclareServices(store->GetSchema(), server.Services());
    }
    if (!server.Start(&mistake)) {
        std::cerr << "vantrel-standin: " << mistake << "\n";
        return 1;
    }
    // The ports are asked of the server, because a requested 0 becomes a real port only once it
    // listens. endl flushes, so a program reading through a pipe gets the lines while this process
    // waits.
    std::cout << "server " << options.serverName.AsUTF8() << " version " << options.protocolVersion
              << "\n"
              << "daemon port " << server.DaemonPort() << "\n"
              << "launcher port " << server.LauncherPort() << std::endl;

    int received = 0;
    // Either signal leads to the same orderly stop, so the number received is not looked at.
    sigwait(&signals, &received);
    server.Stop();
    return 0;
}
