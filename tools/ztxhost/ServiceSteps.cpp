// Steps about the server's services: list them with their parameters, and
// run one with arguments, watching its progress until it ends.
#include <algorithm>
#include <string>
#include <vector>

#include "Printer.h"
#include "ServiceWatch.h"
#include "StepChecks.h"
#include "StepTable.h"
#include "ZTXClass.h"
#include "ZTXParameter.h"
#include "ZTXService.h"
#include "ZTXVector.h"

namespace ztxhost {

namespace {

// The return value flag is tested first, so a parameter that bears both flags is told as "return
// value"; one that bears neither is "mandatory".
const char* RoleWord(const ZTXParameter& parameter) {
    if ((parameter.GetFlags() & ZTXParameter::kReturnValue) != 0) {
        return "return value";
    }
    return (parameter.GetFlags() & ZTXParameter::kOptional) != 0 ? "optional" : "mandatory";
}

void PrintService(std::ostream& out, const std::string& name, bool asynchronous,
                  const ZTXCollection<ZTXParameter>& parameters) {
    out << name << "  (" << (asynchronous ? "runs in the background" : "blocking") << ")\n";
    for (const ZTXParameter& parameter : parameters) {
        out << "    " << Padded(Utf8(parameter.Name()), 21)
            << Padded(TypeWord(parameter.GetType()), 12) << RoleWord(parameter) << '\n';
    }
}

StepResult ListServices(HostSession& session, const StepLine& step) {
    ZTXConnection* connection = Connected(session, step);
    if (connection == nullptr) {
        return StepResult::kFailed;
    }
    std::vector<ZTXString> names;
    // A failed listing ends the step, while a service that cannot be described further down costs
    // only its own line.
    if (!session.Report("Listing the services", connection->vListService(names),
                        HostSession::Heading::kNeutral)) {
        return StepResult::kFailed;
    }
    session.Out() << "Services (" << names.size() << ")\n\n";
    for (const ZTXString& name : names) {
        // Both are made afresh for each service, so that nothing of the service before it shows up
        // in the next description.
        ZTXCollection<ZTXParameter> parameters;
        bool asynchronous = false;
        const ZTXStatus described = connection->vGetServiceInfo(name, asynchronous, parameters);
        // The service is still named, with the first text of the status as the reason; the loop
        // goes on and the step still ends as done.
        if (described.IsError()) {
            session.Out() << Utf8(name) << "  (not described: " << Utf8(described.GetVal(0).text)
                          << ")\n";
            continue;
        }
        PrintService(session.Out(), Utf8(name), asynchronous, parameters);
    }
    return StepResult::kDone;
}

// Objects written CLASS:ID[,ID]..., each found by its record id, into
// `value`; false after saying why.
bool ObjectsValue(HostSession& session, const StepLine& step, const std::string& text,
                  ZTXData& value) {
    const std::size_t colon = text.find(':');
    // Without a colon no class is looked up, so the null test below answers for both a missing
    // colon and an unknown class. The connection is used unchecked: RunService has made sure of it
    // before any argument is read.
    ZTXClass* cls = colon != std::string::npos
                        ? session.GetConnection()->GetClassP(Wide(text.substr(0, colon)), true)
                        : nullptr;
    if (cls == nullptr) {
        session.Fail(step.origin + ": \"" + text +
                     "\" names no class of the connection; objects are written CLASS:ID,ID...");
        return false;
    }
    ZTXVector objects;
    // The condition is <= so that an empty id, as after a trailing comma, goes through the lookup
    // instead of being dropped. With "A:5,7" the ids start at 2 and 4; after "7" `at` becomes 6,
    // past the size of 5, and the loop ends.
    for (std::size_t at = colon + 1; at <= text.size();) {
        // When no comma is left, find gives npos, which min turns into the end of the text.
        const std::size_t comma = std::min(text.find(',', at), text.size());
        const std::string id = text.substr(at, comma - at);
        const ZTXData key = ZTXData{std::u16string_view(Wide(id))}.TryAs(ZTX::kInteger);
        // An id that does not read as an integer gives a null key; no lookup is made then, and the
        // empty object ends in the same message as a record that is not there.
        ZTXObject object =
            key.IsNull() ? ZTXObject() : cls->GetObject(0, {key}, ZTX::SearchScope(3));
        ZTXAdapter::gGetError(true);
        if (!object.IsValid()) {
            session.Fail(step.origin + ": class " + Utf8(cls->GetName()) +
                         " has no object of record id \"" + id + "\"");
            return false;
        }
        objects.Append(object);
        at = comma + 1;
    }
    // The vector is local and ends with this function, hence kCopy: the value goes on to the
    // parameter and is used in the run.
    value = ZTXData(&objects, ZTX::kCopy);
    return true;
}

// Sets the NAME=VALUE arguments into the parameters: the word NULL is no
// value, objects are written CLASS:ID,ID..., any other text is read as the
// parameter's type reads it, or given as it stands for the adapter to judge.
StepResult SetArguments(HostSession& session, const StepLine& step,
                        ZTXCollection<ZTXParameter>& parameters) {
    // Argument 0 is the service's name. A later argument that fails leaves the earlier ones set,
    // which does no harm because RunService then gives up before it makes the service.
    for (std::size_t i = 1; i < step.arguments.size(); ++i) {
        const std::string& argument = step.arguments[i];
        const std::size_t equals = argument.find('=');
        // Only the first "=" divides: "A=b=c" gives A the text "b=c", and "A=" gives it an empty
        // text. "=5" has no name and is refused.
        if (equals == std::string::npos || equals == 0) {
            session.Fail(step.origin + ": \"" + argument + "\" is not written NAME=VALUE");
            return StepResult::kMalformed;
        }
        const std::string name = argument.substr(0, equals);
        const std::string text = argument.substr(equals + 1);
        ZTXParameter* parameter = parameters.GetP(Wide(name));
        // A return value is filled by the run, so naming one is refused just like a name the
        // service does not have.
        if (parameter == nullptr || (parameter->GetFlags() & ZTXParameter::kReturnValue) != 0) {
            session.Fail(step.origin + ": service " + step.arguments[0] + " has no argument \"" +
                         name + "\"");
            return StepResult::kFailed;
        }
        // The plain text is the starting value and stays when the parameter's type cannot read it.
        ZTXData value{std::u16string_view(Wide(text))};
        // Tested before the type, so object parameters can be given no value too; the word counts
        // in capitals only.
        if (text == "NULL") {
            value = ZTXData(0, ZTX::kNull);
        } else if (parameter->GetType() == ZTX::kVector || parameter->GetType() == ZTX::kObject) {
            if (!ObjectsValue(session, step, text, value)) {
                return StepResult::kFailed;
            }
        } else if (const ZTXData read = value.TryAs(parameter->GetType()); !read.IsNull()) {
            value = read;
        }
        parameter->Set(value);
    }
    return StepResult::kDone;
}

// The description comes first because it supplies the parameters that the arguments are set into;
// the same collection then goes into the run and brings back the return values. Arguments are
// settled before the service is made, so a wrong one starts nothing.
StepResult RunService(HostSession& session, const StepLine& step) {
    if (step.arguments.empty()) {
        session.Fail(step.origin + ": run wants a service");
        return StepResult::kMalformed;
    }
    ZTXConnection* connection = Connected(session, step);
    if (connection == nullptr) {
        return StepResult::kFailed;
    }
    const ZTXString name = Wide(step.arguments[0]);
    ZTXCollection<ZTXParameter> parameters;
    bool asynchronous = false;
    if (!session.Report("The service was not described",
                        connection->vGetServiceInfo(name, asynchronous, parameters))) {
        return StepResult::kFailed;
    }
    // The result is passed on as it is, which keeps a badly written argument (kMalformed) apart
    // from one that was refused (kFailed).
    if (const StepResult set = SetArguments(session, step, parameters); set != StepResult::kDone) {
        return set;
    }
    ZTXAdapter::gGetError(true);
    // This gives a pointer and no status, so the framework's errors are asked for separately; the
    // null test catches a failure that left no error behind.
    KCSmartPtr<ZTXService> service = connection->vCreateServiceInstance(name);
    if (!session.ReportFrameworkErrors("The service was not made") || service == nullptr) {
        return StepResult::kFailed;
    }

    session.Out() << "Running " << step.arguments[0]
                  << (asynchronous ? ", which runs in the background\n" : ", blocking\n");
    // Returns only when the run has ended, for a background service too: `asynchronous` merely
    // chooses the words above. The other thread works on `parameters` by reference until then, so
    // they must not be touched before this returns.
    const ZTXStatus ran = WatchRun(*service, parameters, session.Out());
    if (!session.Report("The run failed", ran)) {
        return StepResult::kFailed;
    }
    session.Out() << "Finished.\n";
    for (const ZTXParameter& parameter : parameters) {
        if ((parameter.GetFlags() & ZTXParameter::kReturnValue) != 0) {
            session.Out() << "  " << Utf8(parameter.Name()) << " = " << ValueText(parameter.Value())
                          << '\n';
        }
    }
    return StepResult::kDone;
}

}  // namespace

// The names given here are the keys of the table: a step added later under "services" or "run"
// would take the place of these.
void RegisterServiceSteps(StepTable& table) {
    table.Add({"services", "", "lists the server's services with their parameters", ListServices});
    table.Add({"run", "SERVICE [NAME=VALUE]...",
               "runs a service with the arguments given (NULL: no value; objects as "
               "CLASS:ID,ID...), shows its progress as it goes and its return value",
               RunService});
}

}  // namespace ztxhost
