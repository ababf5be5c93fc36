// nx-catalogue: connects to a Vantrel server through the client API, opens a
// session and prints the catalogue that the session sees: its classes with
// their fields, links, keys and indexes, the services and the signals.
//
//     nx-catalogue [--host HOST] [--port N] [--server NAME]
//                  [--database NAME] [--user NAME] [--password TEXT]
//
// The call log is the client API's: set REZEZUVIV_OPTIONS=/LogFile:FILE
// before starting the program (scripts/run-main.sh --call-log does).
#include <iostream>
#include <map>
#include <string>
#include <string_view>

#include "ApiText.h"
#include "CatalogueReport.h"
#include "NXApi.h"

namespace {

using catalogue_example::Api;
using catalogue_example::Text;

struct Settings {
    std::map<std::string, std::string> values = {{"host", "127.0.0.1"}, {"port", "4521"},
                                                 {"server", "Vantrel"}, {"database", ""},
                                                 {"user", ""},          {"password", ""}};

    const std::string& operator[](const std::string& key) const { return values.at(key); }
};

int Usage(const std::string& mistake) {
    std::cerr << "nx-catalogue: " << mistake << "\n"
              << "usage: nx-catalogue [--host HOST] [--port N] [--server NAME] "
                 "[--database NAME] [--user NAME] [--password TEXT]\n";
    return 2;
}

// The cause of the last failed call, as the API words it.
std::string Cause(int code) {
    const std::string text = Text(NXFormatMessage(nullptr, code, 0));
    return "error " + std::to_string(code) + (text.empty() ? "" : ": " + text);
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    for (int i = 1; i < argc; i += 2) {
        const std::string_view option = argv[i];
        const auto known = option.substr(0, 2) == "--"
                               ? settings.values.find(std::string(option.substr(2)))
                               : settings.values.end();
        if (known == settings.values.end()) {
            return Usage("unknown option " + std::string(option));
        }
        if (i + 1 >= argc) {
            return Usage("option " + std::string(option) + " wants a value");
        }
        known->second = argv[i + 1];
    }

    const std::string host = settings["host"] + ";Port=" + settings["port"];
    NXSERVER_HDLS* server = NXConnectServer(Api(host), Api(settings["server"]));
    if (server == nullptr) {
        std::cerr << "nx-catalogue: cannot reach server " << settings["server"] << " at "
                  << settings["host"] << ", port " << settings["port"] << " ("
                  << Cause(NXGetLastConnectError()) << ")\n";
        return 1;
    }
    NXSESSION_HDLS* session =
        NXCreateSession(server, Api(settings["user"]), Api(settings["password"]),
                        Api(settings["database"]), nullptr, Api(""));
    if (session == nullptr) {
        std::cerr << "nx-catalogue: cannot open a session as " << settings["user"] << " ("
                  << Cause(NXGetLastSessionError()) << ")\n";
        NXDisconnectServer(server);
        return 1;
    }

    std::cout << "Catalogue of database " << Text(NXGetSessionDatabaseName(session))
              << " on server " << settings["server"] << " (" << settings["host"] << ", port "
              << settings["port"] << "), user " << settings["user"] << "\n\n";
    catalogue_example::CatalogueReport report(server, session, std::cout);
    report.WriteClasses();
    report.WriteServices();
    report.WriteSignals();

    NXReleaseSession(session);
    NXDisconnectServer(server);
    return 0;
}
