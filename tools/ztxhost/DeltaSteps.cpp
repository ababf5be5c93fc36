// Steps about deltas: define and start one, and list the changes it saw,
// each object with its values before and after the change.
//
// Both steps take the adapter's delta properties as the framework gives
// them each time it asks for a delta: those of the delta file (--delta-file)
// when the host has one, then those of the step.  The class to follow is the
// step's first argument, or the class a delta property DeltaClass names for
// an adapter that declares one; the word "where" and the arguments after it
// make the condition the class is asked with.  After listing the changes,
// the step writes back to the delta file what the delta keeps for its next
// run (vFlush).  The step holds the delta file for its whole run
// (DeltaFileHold).  The file moves past the changes only once their listing
// is out, taken by the output's reader: an interrupt that comes before
// ends the run at once and leaves the file where it was, so that the next
// run lists the same changes again; a change is listed at least once,
// never lost.
#include <cctype>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ChangePrinter.h"
#include "DeltaFile.h"
#include "InterruptHold.h"
#include "Printer.h"
#include "StepTable.h"
#include "ZTXAttribute.h"
#include "ZTXClass.h"
#include "ZTXDelta.h"
#include "ZTXIterator.h"
#include "ZTXKey.h"
#include "ZTXNoCase.h"

namespace ztxhost {

namespace {

constexpr char16_t kDeltaName[] = u"DeltaName";
constexpr char16_t kDeltaClass[] = u"DeltaClass";
constexpr char16_t kDeltaFields[] = u"DeltaFields";

ZTXString PropertyText(const ZTXCollection<ZTXProperty>& properties, const char16_t* name) {
    const ZTXProperty* found = properties.GetP(name);
    return found != nullptr ? found->Value().AsString() : ZTXString();
}

// What a delta step works on.
struct DeltaRequest {
    // The delta file, held for the step's whole run.
    DeltaFileHold hold;
    ZTXCollection<ZTXProperty> properties;
    // The line of the delta file that gave each property the step did not
    // give itself.
    DeltaFileLines fileLines;
    // The class to follow as the step names it; empty when it names none.
    ZTXString className;
    ZTXString condition;
};

// The adapter's delta properties with those of the delta file and the
// NAME=VALUE arguments set on them, and the class to follow; false after
// saying why.
bool ReadRequest(HostSession& session, const StepLine& step, DeltaRequest& request,
                 StepResult& result) {
    request.properties = session.GetAdapter().vGetDeltaProperties();
    // The framework's own copy, which takes what a delta keeps beyond the
    // properties its adapter declares.
    request.properties.SetModifiable(true);
    std::string error;
    if (!session.GetDeltaFile().empty() &&
        (!request.hold.Take(session.GetDeltaFile(), &error) ||
         !ReadDeltaFile(session.GetDeltaFile(), request.properties, &error, &request.fileLines))) {
        session.Fail(step.origin + ": " + error);
        result = StepResult::kFailed;
        return false;
    }
    for (std::size_t i = 0; i < step.arguments.size(); ++i) {
        const std::string& argument = step.arguments[i];
        if (argument == "where") {
            std::string condition;
            for (++i; i < step.arguments.size(); ++i) {
                condition += (condition.empty() ? "" : " ") + step.arguments[i];
            }
            request.condition = Wide(condition);
            break;
        }
        const std::size_t equals = argument.find('=');
        if (equals == std::string::npos && i == 0 && session.GetConnection() != nullptr &&
            session.GetConnection()->GetClassP(Wide(argument), true) != nullptr) {
            request.className = Wide(argument);
            continue;
        }
        if (equals == std::string::npos || equals == 0) {
            session.Fail(step.origin + ": \"" + argument + "\" is not written NAME=VALUE" +
                         (i == 0 && equals == std::string::npos
                              ? ", nor does it name a class of the connection"
                              : ""));
            result = StepResult::kMalformed;
            return false;
        }
        const ZTXString name = Wide(argument.substr(0, equals));
        if (request.properties.GetP(name) == nullptr) {
            session.Fail(step.origin + ": the adapter has no delta property \"" + Utf8(name) +
                         "\"; it has " + PropertyNames(request.properties));
            result = StepResult::kFailed;
            return false;
        }
        request.properties.Set(name,
                               ZTXData{std::u16string_view(Wide(argument.substr(equals + 1)))});
        request.fileLines.erase(name);
    }
    if (session.GetConnection() == nullptr) {
        session.Fail(step.origin + ": there is no connection; connect first");
        result = StepResult::kFailed;
        return false;
    }
    if (request.className.empty()) {
        request.className = PropertyText(request.properties, kDeltaClass);
    }
    return true;
}

// "delta NAME" for an adapter whose deltas have names, else "the delta".
std::string DeltaTitle(const ZTXCollection<ZTXProperty>& properties) {
    return properties.GetP(kDeltaName) != nullptr
               ? "delta " + Utf8(PropertyText(properties, kDeltaName))
               : "the delta";
}

// Names the line of the delta file that gave each property a refusal
// names (as the value of one of its contexts), so that the user knows
// what to mend: the file stays as it was.
void NameRefusedLines(HostSession& session, const ZTXStatus& refusal, const DeltaRequest& request) {
    std::set<ZTXString, ZTXNoCase> named;
    for (unsigned i = 0; i < refusal.GetNbStatus(); ++i) {
        const ZTXStatus::Condition& condition = refusal.GetVal(i);
        if (condition.type < ZTX::kError) {
            continue;
        }
        for (const ZTXStatus::Context& context : condition.contexts) {
            const ZTXString name = context.value.AsString();
            const auto line = request.fileLines.find(name);
            if (line == request.fileLines.end() || !named.insert(name).second) {
                continue;
            }
            session.Fail(session.GetDeltaFile() + ", line " + std::to_string(line->second) + ": " +
                         Utf8(name) + "=" +
                         Utf8(request.properties.GetP(name)->Value().AsString()) +
                         " is refused; the file is left as it was");
        }
    }
}

// Prints and empties the global error list under the heading, naming the
// lines of the delta file that gave what an error refuses; whether it held
// no error.
bool ReportRefusal(HostSession& session, const std::string& heading, const DeltaRequest& request) {
    const ZTXStatus errors = ZTXAdapter::gGetError(true);
    if (session.Report(heading, errors)) {
        return true;
    }
    NameRefusedLines(session, errors, request);
    return false;
}

// The delta the connection gives for the request's properties; null after
// saying why.
std::unique_ptr<ZTXDelta> AskDelta(HostSession& session, const DeltaRequest& request) {
    ZTXAdapter::gGetError(true);
    std::unique_ptr<ZTXDelta> delta(session.GetConnection()->GetDelta(request.properties));
    if (!ReportRefusal(session, "The delta was not given", request)) {
        return nullptr;
    }
    if (delta == nullptr) {
        // An adapter whose delta failed with an empty status has no reason
        // on the global error list.
        session.Fail("the adapter gave no delta and said not why");
    }
    return delta;
}

StepResult DefineDelta(HostSession& session, const StepLine& step) {
    DeltaRequest request;
    StepResult result = StepResult::kDone;
    if (!ReadRequest(session, step, request, result)) {
        return result;
    }
    const std::unique_ptr<ZTXDelta> delta = AskDelta(session, request);
    if (delta == nullptr) {
        return StepResult::kFailed;
    }
    // The set-up's outcome shows where the framework reports it: when a
    // class, any class, is iterated over the delta.
    ZTXConnection& connection = *session.GetConnection();
    ZTXClass* cls = connection.GetClassP(request.className, true);
    if (cls == nullptr) {
        cls = connection.GetClassP(0u);
    }
    if (cls != nullptr) {
        cls->vGetIterator(*delta, request.condition, u"", 0);
    }
    if (!ReportRefusal(session, "The delta was not set up", request)) {
        return StepResult::kFailed;
    }
    std::string title = DeltaTitle(request.properties);
    title[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(title[0])));
    session.Out() << title << " is set up.\n";
    return StepResult::kDone;
}

// What an interrupt says when it ends a changes run, after its name.
constexpr char kStopsWithoutFile[] = "came while the changes were listed; the run stops here";
constexpr char kStopsBeforeMoving[] =
    "came before the delta file moved past the changes listed; the run stops here and leaves "
    "the delta file where it was: the next run lists these changes again";
constexpr char kStopsAfterMoving[] =
    "came once the changes were listed and the delta file had moved past them; the run stops "
    "here";

// Writes back to the delta file what the delta keeps for its next run.
bool KeepForNextRun(HostSession& session, const StepLine& step, ZTXDelta& delta,
                    ZTXCollection<ZTXProperty>& properties, DeltaFileWriter& writer,
                    InterruptExit& interrupts) {
    if (session.GetDeltaFile().empty()) {
        return true;
    }
    if (!session.Report("The delta did not give what it keeps", delta.vFlush(properties))) {
        return false;
    }
    std::string error;
    if (writer.Write(properties, session.GetAdapter().vGetDeltaProperties(), &error)) {
        const InterruptExit::PutOff putOff;
        if (writer.Replace(&error)) {
            interrupts.RemoveWhenEnding(std::string());
            interrupts.SetNotice(kStopsAfterMoving);
            return true;
        }
    }
    return session.Fail(step.origin + ": " + error +
                        ", and the next run lists these changes again");
}

// Walks the changes, lists them and, once the listing is taken, moves the
// delta past them.
StepResult ListAndMovePast(HostSession& session, const StepLine& step, DeltaRequest& request,
                           ZTXClass& cls, ZTXDelta& delta, DeltaFileWriter& writer,
                           InterruptExit& interrupts) {
    ZTXIterator iterator = cls.vGetIterator(delta, request.condition, u"", 0);
    if (!ReportRefusal(session, "The changes cannot be read", request) || !iterator.IsValid()) {
        return StepResult::kFailed;
    }
    std::vector<ZTXObject> changes;
    ZTXStatus next;
    while ((next = iterator.GetNext()).IsSuccess()) {
        changes.push_back(iterator.GetObject());
    }
    if (next.GetCode() != 3051 &&
        !session.Report("Reading the changes", next, HostSession::Heading::kNeutral)) {
        return StepResult::kFailed;
    }
    session.Out() << "Changes of " << Utf8(cls.GetName()) << " seen by "
                  << DeltaTitle(request.properties) << " (" << changes.size() << ")\n";
    const ZTXString fieldsText = PropertyText(request.properties, kDeltaFields);
    for (const ZTXObject& change : changes) {
        if (const auto* deltaObject = dynamic_cast<const ZTXDeltaObject*>(change.GetInternalP())) {
            PrintChange(session.Out(), *deltaObject, fieldsText, cls);
        } else if (change.IsValid()) {
            PrintValues(session.Out(), change);
        }
        if (!session.ReportFrameworkErrors("The values of the change above cannot be read")) {
            return StepResult::kFailed;
        }
    }
    // The changes are delivered before the delta moves past them: a listing
    // still in the output's buffer would be lost with the process, and one
    // still in a pipe with a reader that an interrupt ends with it, and the
    // next run would start after it.
    if (!session.Out().flush()) {
        session.Fail(step.origin +
                     ": the changes cannot be written to the output; the delta stays where it was");
        return StepResult::kFailed;
    }
    if (!session.OutputTaken()) {
        session.Fail(step.origin +
                     ": the reader of the output went before it read all the changes; the delta "
                     "stays where it was, and the next run lists these changes again");
        return StepResult::kFailed;
    }
    // Read: the next listing shows only what changes from now on.
    if (!session.Report("The changes were not dropped", delta.vReset(request.properties))) {
        return StepResult::kFailed;
    }
    return KeepForNextRun(session, step, delta, request.properties, writer, interrupts)
               ? StepResult::kDone
               : StepResult::kFailed;
}

StepResult ListChanges(HostSession& session, const StepLine& step) {
    DeltaRequest request;
    StepResult result = StepResult::kDone;
    if (!ReadRequest(session, step, request, result)) {
        return result;
    }
    const bool hasFile = !session.GetDeltaFile().empty();
    // From here until the delta file has moved past what was listed, an
    // interrupt ends the run at once, whatever the run waits for, and the
    // file stays where it was.
    InterruptExit interrupts(hasFile ? kStopsBeforeMoving : kStopsWithoutFile);
    // Made ready before the walk closes a request on the server that the
    // file could then not move past.
    DeltaFileWriter writer;
    if (hasFile) {
        const InterruptExit::PutOff putOff;
        std::string error;
        if (!writer.Prepare(session.GetDeltaFile(), &error)) {
            session.Fail(step.origin + ": " + error);
            return StepResult::kFailed;
        }
        interrupts.RemoveWhenEnding(writer.NewFile());
    }
    ZTXClass* cls = session.GetConnection()->GetClassP(request.className, true);
    if (cls == nullptr) {
        session.Fail(step.origin +
                     (request.className.empty()
                          ? std::string(": name the class whose changes to list")
                          : ": the connection has no class \"" + Utf8(request.className) + "\""));
        return StepResult::kFailed;
    }
    const std::unique_ptr<ZTXDelta> delta = AskDelta(session, request);
    if (delta == nullptr) {
        return StepResult::kFailed;
    }
    return ListAndMovePast(session, step, request, *cls, *delta, writer, interrupts);
}

}  // namespace

void RegisterDeltaSteps(StepTable& table) {
    table.Add({"delta", "[CLASS] [NAME=VALUE]... [where CONDITION]",
               "asks the adapter for a delta with its delta properties (those of "
               "--delta-file, then NAME=VALUE) and starts it following CLASS; the first "
               "deliverable finds the delta DeltaName=NAME on the server, or defines it "
               "(DeltaClass: the class; DeltaFilter: a condition; DeltaFields: fields "
               "separated by \";\"); CONDITION goes with the request to follow the class",
               DefineDelta});
    table.Add({"changes", "[CLASS] [NAME=VALUE]... [where CONDITION]",
               "lists the objects of CLASS (else of DeltaClass) that were made, changed or "
               "deleted since the delta started or was last listed, with their values before "
               "and after; with --delta-file, then writes back what the delta keeps for its "
               "next run; CONDITION goes with the request for the changes",
               ListChanges});
}

}  // namespace ztxhost
