// Steps that open and close a connection, and set its properties.
#include <algorithm>

#include "ConnectTimeout.h"
#include "Printer.h"
#include "StepTable.h"
#include "ZTXCollection.h"
#include "ZTXNoCase.h"

namespace ztxhost {

namespace {

constexpr char16_t kConnectionName[] = u"ztxhost";
constexpr char16_t kHost[] = u"Host";
constexpr char16_t kTimeout[] = u"Timeout";

// The host's time-out travels in the host name, unless the adapter takes a
// time-out of its own; its host name then names no server but what the
// adapter looks up, which a suffix would spoil.
bool TimeoutGoesWithHost(const ZTXAdapter& adapter) {
    return !adapter.vGetConnectProperty(kTimeout).IsValid();
}

std::string DeclaredNames(const ZTXAdapter& adapter) {
    std::string names;
    for (const ZTXProperty& property : adapter.vGetConnectProperties()) {
        names += (names.empty() ? "" : ", ") + Utf8(property.Name());
    }
    return names;
}

// What the connection settled: every property it holds, secrets aside.
void PrintConnectionProperties(std::ostream& out, const ZTXConnection& connection) {
    for (const ZTXProperty& property : connection.GetConnectionProperties()) {
        if ((property.GetFlags() & ZTXProperty::kHidden) != 0) {
            continue;
        }
        std::string name = "  " + Utf8(property.Name());
        name.resize(std::max<std::size_t>(name.size() + 1, 17), ' ');
        out << name << ValueText(property.Value()) << '\n';
    }
}

// Keeps the connection the adapter gave, or says why there is none.  A
// secret property that nothing gave a value went empty to the adapter,
// whose refusal then reads as a wrong password: the host says after it
// that none was given, and how to give one.
StepResult TakeConnection(HostSession& session, ZTXConnection* connection,
                          const std::string& missingSecret) {
    if (connection == nullptr) {
        session.ReportFrameworkErrors("The connection was not opened");
        if (!missingSecret.empty()) {
            session.Fail("no " + missingSecret +
                         " was given, so the connect went without one; give it as the first "
                         "line of the file --password-file FILE names, in the environment "
                         "variable " +
                         HostSession::kSecretVariable +
                         ", or type it when the host asks at a terminal");
        }
        return StepResult::kFailed;
    }
    // The new connection stands and is kept; a rollback that failed on the
    // one before fails the step all the same, as it fails a close.
    const bool rolledBack = session.SetConnection(connection, "when another connection was opened");
    session.Out() << "Connected; the connection's properties:\n";
    PrintConnectionProperties(session.Out(), *connection);
    return rolledBack ? StepResult::kDone : StepResult::kFailed;
}

StepResult ConnectWithProperties(HostSession& session, const StepLine& step) {
    ZTXAdapter& adapter = session.GetAdapter();
    ZTXCollection<ZTXProperty> properties;
    for (const std::string& argument : step.arguments) {
        const std::size_t equals = argument.find('=');
        if (equals == std::string::npos || equals == 0) {
            session.Fail(step.origin + ": \"" + argument + "\" is not written NAME=VALUE");
            return StepResult::kMalformed;
        }
        const ZTXString name = Wide(argument.substr(0, equals));
        const ZTXProperty declared = adapter.vGetConnectProperty(name);
        if (!declared.IsValid()) {
            session.Fail(step.origin + ": the adapter has no connect property \"" + Utf8(name) +
                         "\"; it has " + DeclaredNames(adapter));
            return StepResult::kFailed;
        }
        if (properties.GetP(name) != nullptr) {
            session.Fail(step.origin + ": " + Utf8(declared.Name()) + " is given twice");
            return StepResult::kMalformed;
        }
        properties.Add(ZTXProperty(declared.Name(), ZTXData(Wide(argument.substr(equals + 1))),
                                   declared.GetFlags(), u""));
    }
    // A secret the step leaves out comes from what the host was given, so
    // that it need not stand on a command line.
    std::string missingSecret;
    for (const ZTXProperty& declared : adapter.vGetConnectProperties()) {
        if ((declared.GetFlags() & ZTXProperty::kHidden) == 0 ||
            properties.GetP(declared.Name()) != nullptr) {
            continue;
        }
        if (const std::optional<std::string>& secret = session.GetSecret()) {
            properties.Add(
                ZTXProperty(declared.Name(), ZTXData(Wide(*secret)), declared.GetFlags(), u""));
        } else {
            missingSecret = Utf8(declared.Name());
        }
    }
    // The time limit goes with the host name, given or the adapter's own.
    if (ZTXProperty host = adapter.vGetConnectProperty(kHost);
        host.IsValid() && TimeoutGoesWithHost(adapter)) {
        const ZTXProperty* given = properties.GetP(kHost);
        const std::string value = Utf8((given != nullptr ? *given : host).Value().AsString());
        properties.Set(kHost, ZTXData(Wide(HostWithTimeout(value, session.GetTimeoutMs()))));
    }
    ZTXAdapter::gGetError(true);
    return TakeConnection(session, adapter.vNewConnection(kConnectionName, properties),
                          missingSecret);
}

StepResult ConnectWithOptionText(HostSession& session, const StepLine& step) {
    std::string options = step.rest;
    std::string missingSecret;
    for (const ZTXProperty& declared : session.GetAdapter().vGetConnectProperties()) {
        const std::string name = Utf8(declared.Name());
        if ((declared.GetFlags() & ZTXProperty::kHidden) == 0 || OptionTextNames(options, name)) {
            continue;
        }
        const std::optional<std::string>& secret = session.GetSecret();
        if (!secret) {
            missingSecret = name;
            continue;
        }
        if (secret->find('"') != std::string::npos) {
            session.Fail(step.origin + ": the " + name +
                         " given to the host holds a double quote, which an option text "
                         "cannot carry; use the connect step");
            return StepResult::kFailed;
        }
        options += " \"/" + name + ":" + *secret + "\"";
    }
    ZTXAdapter::gGetError(true);
    const ZTXString text = Wide(TimeoutGoesWithHost(session.GetAdapter())
                                    ? OptionTextWithTimeout(options, session.GetTimeoutMs())
                                    : options);
    return TakeConnection(
        session, session.GetAdapter().vNewConnection(kConnectionName, text.c_str()), missingSecret);
}

// The names of the properties a connection holds, for a refusal.
std::string HeldNames(const ZTXConnection& connection) {
    std::string names;
    for (const ZTXProperty& property : connection.GetConnectionProperties()) {
        names += (names.empty() ? "" : ", ") + Utf8(property.Name());
    }
    return names;
}

// Sets properties of the open connection, as a framework's dialogs do
// between transactions.  Every argument is checked before any is set, so a
// step written wrongly changes nothing: a name the connection does not hold
// is refused, and so is a value outside the property's choices (one written
// in other letter case is taken in the choice's spelling).
StepResult SetProperties(HostSession& session, const StepLine& step) {
    ZTXConnection* connection = session.GetConnection();
    if (connection == nullptr) {
        session.Fail(step.origin + ": there is no connection; connect first");
        return StepResult::kFailed;
    }
    if (step.arguments.empty()) {
        session.Fail(step.origin + ": property wants NAME=VALUE");
        return StepResult::kMalformed;
    }
    std::vector<std::pair<ZTXString, ZTXString>> settings;
    for (const std::string& argument : step.arguments) {
        const std::size_t equals = argument.find('=');
        if (equals == std::string::npos || equals == 0) {
            session.Fail(step.origin + ": \"" + argument + "\" is not written NAME=VALUE");
            return StepResult::kMalformed;
        }
        const ZTXProperty* held =
            connection->GetConnectionProperties().GetP(Wide(argument.substr(0, equals)));
        if (held == nullptr) {
            session.Fail(step.origin + ": the connection has no property \"" +
                         argument.substr(0, equals) + "\"; it has " + HeldNames(*connection));
            return StepResult::kFailed;
        }
        ZTXString value = Wide(argument.substr(equals + 1));
        const std::vector<ZTXString>& choices = held->GetChoice();
        if (!choices.empty()) {
            const auto chosen = std::find_if(
                choices.begin(), choices.end(),
                [&value](const ZTXString& choice) { return ZTXNoCase::IsEqual(choice, value); });
            if (chosen == choices.end()) {
                std::string listed;
                for (const ZTXString& choice : choices) {
                    listed += (listed.empty() ? "" : ", ") + Utf8(choice);
                }
                session.Fail(step.origin + ": \"" + Utf8(value) + "\" is no choice of " +
                             Utf8(held->Name()) + "; its choices are " + listed);
                return StepResult::kFailed;
            }
            value = *chosen;
        }
        settings.emplace_back(held->Name(), value);
    }
    for (const auto& [name, value] : settings) {
        if (!session.Report(
                "Setting " + Utf8(name),
                connection->SetConnectionProperty(name, ZTXData(value.c_str(), ZTX::kCopy)),
                HostSession::Heading::kNeutral)) {
            return StepResult::kFailed;
        }
        session.Out() << "Set " << Utf8(name) << " to "
                      << ValueText(connection->GetConnectionProperties().GetP(name)->Value())
                      << ".\n";
    }
    return StepResult::kDone;
}

StepResult Close(HostSession& session, const StepLine& step) {
    ZTXConnection* connection = session.GetConnection();
    if (connection == nullptr) {
        session.Fail(step.origin + ": there is no connection to close");
        return StepResult::kFailed;
    }
    // What is left open ends while the connection can still end it; a
    // rollback that fails fails the step once the connection is closed.
    const bool rolledBack = session.EndTransactions("when the connection was closed");
    const ZTXStatus status = connection->vClose();
    session.SetConnection(nullptr, "when the connection was closed");
    if (!session.Report("Closing the connection", status, HostSession::Heading::kNeutral)) {
        return StepResult::kFailed;
    }
    session.Out() << "Closed.\n";
    return rolledBack ? StepResult::kDone : StepResult::kFailed;
}

}  // namespace

void RegisterConnectSteps(StepTable& table) {
    table.Add({"connect", "[NAME=VALUE]...",
               "opens a connection with the adapter's connect properties, the values given "
               "set on them, and shows what it settled",
               ConnectWithProperties});
    table.Add({"connect-text", "OPTIONS",
               "opens a connection from an option text, as /Host:db1 /User:Admin",
               ConnectWithOptionText});
    table.Add({"property", "NAME=VALUE...",
               "sets properties of the open connection; the Vantrel adapter takes Logging and "
               "BufferingMode (Direct, ByRecord or Batch) from the next transaction begun on",
               SetProperties});
    table.Add({"close", "", "closes the connection", Close});
}

}  // namespace ztxhost
