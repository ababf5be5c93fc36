// Steps that open a connection.
#include "Printer.h"
#include "StepTable.h"
#include "ZTXCollection.h"

namespace ztxhost {

namespace {

constexpr char16_t kConnectionName[] = u"ztxhost";

std::string DeclaredNames(const ZTXAdapter& adapter) {
    std::string names;
    for (const ZTXProperty& property : adapter.vGetConnectProperties()) {
        names += (names.empty() ? "" : ", ") + Utf8(property.Name());
    }
    return names;
}

// Keeps the connection the adapter gave, or says why there is none.
StepResult TakeConnection(HostSession& session, ZTXConnection* connection) {
    if (connection == nullptr) {
        session.ReportFrameworkErrors("The connection was not opened");
        return StepResult::kFailed;
    }
    session.SetConnection(connection);
    session.Out() << "Connected.\n";
    return StepResult::kDone;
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
    ZTXAdapter::gGetError(true);
    return TakeConnection(session, adapter.vNewConnection(kConnectionName, properties));
}

StepResult ConnectWithOptionText(HostSession& session, const StepLine& step) {
    ZTXAdapter::gGetError(true);
    const ZTXString text = Wide(step.rest);
    return TakeConnection(session,
                          session.GetAdapter().vNewConnection(kConnectionName, text.c_str()));
}

}  // namespace

void RegisterConnectSteps(StepTable& table) {
    table.Add({"connect", "[NAME=VALUE]...",
               "opens a connection with the adapter's connect properties, the values given "
               "set on them",
               ConnectWithProperties});
    table.Add({"connect-text", "OPTIONS",
               "opens a connection from an option text, as /Host:db1 /User:Admin",
               ConnectWithOptionText});
}

}  // namespace ztxhost
