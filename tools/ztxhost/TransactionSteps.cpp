// Steps about transactions: begin one (nested in the one open), save the
// object the steps work on into it, name objects so that others can refer
// to them before any has a record id, and end it with a commit, which
// prints the status of each object the server spoke of, or a rollback.
#include <optional>
#include <string>

#include "InterruptHold.h"
#include "Printer.h"
#include "StepChecks.h"
#include "StepTable.h"
#include "ZTXAttribute.h"
#include "ZTXClass.h"
#include "ZTXCommFailureException.h"
#include "ZTXKey.h"
#include "ZTXNoCase.h"
#include "ZTXProperty.h"
#include "ZTXTransaction.h"

namespace ztxhost {

namespace {

// The kept object of that name, or null after saying there is none.
const ZTXObject* Kept(HostSession& session, const StepLine& step, const std::string& name) {
    const auto found = session.KeptObjects().find(name);
    if (found == session.KeptObjects().end()) {
        session.Fail(step.origin + ": no object is kept as \"" + name + "\"");
        return nullptr;
    }
    return &found->second;
}

// How the host names an object to people: its class and the name it is
// kept as, else its class and record id, which a new object gets only from
// the commit that writes it.  An object of a class without record ids is
// new until it is saved, and is otherwise told by its key.
std::string Label(HostSession& session, const ZTXObject& object) {
    const std::string cls = Utf8(object.GetClassP()->GetName());
    for (const auto& [name, kept] : session.KeptObjects()) {
        if (kept.GetInternalP() == object.GetInternalP()) {
            return cls + " \"" + name + "\"";
        }
    }
    if (!HasRecordId(object)) {
        return object.GetInternalP()->vIsNew() ? cls + " (new)" : ObjectName(object);
    }
    const ZTXData id = RecordId(object);
    if (id.IsNull() || id.AsInteger(-1) < 0) {
        return cls + " (new, no record id yet)";
    }
    return cls + " id " + ValueText(id);
}

// The foreign key of the class that leads through the reference attribute
// named (or that bears the name); null when none does.
const ZTXForeignKey* ForeignKeyNamed(const ZTXClass& cls, const std::string& name,
                                     unsigned& number) {
    const ZTXString wide = Wide(name);
    for (unsigned i = 0; i < cls.GetNbForeignKey(); ++i) {
        const ZTXForeignKey& key = *cls.GetForeignKeyP(i);
        const bool byAttribute =
            key.GetNbAttribute() == 1 && ZTXNoCase::IsEqual(key.GetAttributeP(0)->GetName(), wide);
        if (byAttribute || ZTXNoCase::IsEqual(key.GetName(), wide)) {
            number = i;
            return &key;
        }
    }
    return nullptr;
}

// The innermost transaction the steps began, or null after saying there
// is none.
ZTXTransaction* Innermost(HostSession& session, const StepLine& step) {
    if (Connected(session, step) == nullptr) {
        return nullptr;
    }
    if (session.Transactions().empty()) {
        session.Fail(step.origin + ": no transaction is open; begin one first");
        return nullptr;
    }
    return session.Transactions().back().get();
}

StepResult Begin(HostSession& session, const StepLine& step) {
    if (step.arguments.size() > 1) {
        session.Fail(step.origin + ": begin wants at most a name");
        return StepResult::kMalformed;
    }
    ZTXConnection* connection = Connected(session, step);
    if (connection == nullptr) {
        return StepResult::kFailed;
    }
    const std::string name = step.arguments.empty() ? std::string() : step.arguments[0];
    auto transaction = std::make_unique<ZTXTransaction>(*connection, Wide(name));
    if (!session.Report("The transaction was not begun", transaction->Begin())) {
        return StepResult::kFailed;
    }
    session.Transactions().push_back(std::move(transaction));
    const ZTXProperty* mode = connection->GetConnectionProperties().GetP(u"BufferingMode");
    const ZTXString modeText = mode == nullptr ? ZTXString() : mode->Value().AsString();
    session.SetSavesWriteAtOnce(modeText == u"ByRecord" || modeText == u"Direct");
    session.Out() << "Begun transaction" << (name.empty() ? "" : " \"" + name + "\"") << " ("
                  << session.Transactions().size() << " open).\n";
    return StepResult::kDone;
}

StepResult Keep(HostSession& session, const StepLine& step) {
    if (step.arguments.size() != 1) {
        session.Fail(step.origin + ": keep wants a name");
        return StepResult::kMalformed;
    }
    if (!HasObject(session, step)) {
        return StepResult::kFailed;
    }
    session.KeptObjects()[step.arguments[0]] = session.GetObject();
    session.Out() << "Kept " << Label(session, session.GetObject()) << ".\n";
    return StepResult::kDone;
}

StepResult Use(HostSession& session, const StepLine& step) {
    if (step.arguments.size() != 1) {
        session.Fail(step.origin + ": use wants the name of a kept object");
        return StepResult::kMalformed;
    }
    const ZTXObject* kept = Kept(session, step, step.arguments[0]);
    if (kept == nullptr) {
        return StepResult::kFailed;
    }
    session.SetObject(*kept);
    session.Out() << "Working on " << Label(session, *kept) << ".\n";
    return StepResult::kDone;
}

StepResult Refer(HostSession& session, const StepLine& step) {
    if (step.arguments.size() != 2) {
        session.Fail(step.origin + ": refer wants a reference and the name of a kept object");
        return StepResult::kMalformed;
    }
    if (!HasObject(session, step)) {
        return StepResult::kFailed;
    }
    const ZTXObject* target = Kept(session, step, step.arguments[1]);
    if (target == nullptr) {
        return StepResult::kFailed;
    }
    ZTXObject& object = session.GetObject();
    unsigned number = 0;
    const ZTXForeignKey* key = ForeignKeyNamed(*object.GetClassP(), step.arguments[0], number);
    if (key == nullptr) {
        session.Fail(step.origin + ": class " + Utf8(object.GetClassP()->GetName()) +
                     " has no reference \"" + step.arguments[0] + "\"");
        return StepResult::kFailed;
    }
    if (!session.Report("Setting " + step.arguments[0], object.SetForeignKey(number, *target),
                        HostSession::Heading::kNeutral)) {
        return StepResult::kFailed;
    }
    session.Out() << Label(session, object) << " refers through " << step.arguments[0] << " to "
                  << Label(session, *target) << ".\n";
    return StepResult::kDone;
}

// Saves the object found or made last, or deletes it.
StepResult Save(HostSession& session, const StepLine& step, bool deleting) {
    if (!step.arguments.empty()) {
        session.Fail(step.origin + ": " + step.name + " takes no arguments");
        return StepResult::kMalformed;
    }
    if (!HasObject(session, step)) {
        return StepResult::kFailed;
    }
    ZTXAdapter::gGetError(true);
    const std::string done = deleting ? "deleted" : "saved";
    ZTXObject& object = session.GetObject();
    // An object without a record id is told as it was before the save,
    // which leaves it no longer new but gives it its key values only at
    // the commit; a deleted one as it was before it lost its record id.
    const std::string before =
        HasRecordId(object) && !deleting ? std::string() : Label(session, object);
    // The Vantrel adapter (the one with buffering modes) removes an object
    // that the server holds at once, in every mode; one that never reached
    // the server only leaves the batch.
    ZTXConnection* connection = session.GetConnection();
    const bool deletesAtOnce =
        connection->GetConnectionProperties().GetP(u"BufferingMode") != nullptr;
    const bool onServer = HasRecordId(object) && RecordId(object).AsInteger(-1) >= 0;
    if (!session.Report("The object was not " + done, deleting ? object.Delete() : object.Save()) ||
        !session.ReportFrameworkErrors("The framework reports while the object is " + done,
                                       HostSession::Heading::kNeutral)) {
        return StepResult::kFailed;
    }
    const char* where = ": queued for the commit of the open transaction.\n";
    if (session.Transactions().empty()) {
        where = ".\n";
    } else if (deleting && deletesAtOnce) {
        where = onServer ? ": removed from the server within the open transaction.\n"
                         : ": taken out of the open transaction before it reached the server.\n";
    } else if (!deleting && session.SavesWriteAtOnce()) {
        where = ": written to the server within the open transaction.\n";
    }
    session.Out() << (deleting ? "Deleted " : "Saved ")
                  << (before.empty() ? Label(session, object) : before) << where;
    return StepResult::kDone;
}

// Ends the innermost transaction: the step's status, and for a commit the
// status of each object the server spoke of.
StepResult End(HostSession& session, const StepLine& step, bool commit) {
    if (!step.arguments.empty()) {
        session.Fail(step.origin + ": " + step.name + " takes no arguments");
        return StepResult::kMalformed;
    }
    ZTXTransaction* transaction = Innermost(session, step);
    if (transaction == nullptr) {
        return StepResult::kFailed;
    }
    const std::string what = commit ? "Commit" : "Rollback";
    ZTXObjectsStatus objects;
    ZTXStatus status;
    // An adapter may write with one manager after the other: an interrupt
    // that ended the host amid them would leave part of the commit stored
    // and nobody told which.
    std::optional<InterruptHold> hold;
    if (commit) {
        hold.emplace();
    }
    try {
        status = commit ? transaction->Commit(objects) : transaction->Rollback();
    } catch (const ZTXCommFailureException& failure) {
        status = failure.GetStatus();
    }
    const int interrupted = hold ? hold->Received() : 0;
    hold.reset();
    if (!status.IsError()) {
        session.Out() << what << ": done.\n";
    }
    // What the server said of the transaction and of its objects are the
    // reasons of a failure, or warnings: both go to the error stream.
    std::ostream& err = session.Err();
    if (!status.IsSuccess() || objects.GetNbEntry() != 0) {
        err << what << (status.IsError() ? " failed" : " warns") << ":\n";
        PrintStatus(err, status, "  ");
    }
    for (unsigned i = 0; i < objects.GetNbEntry(); ++i) {
        const ZTXObjectsStatus::Entry& entry = objects.GetEntry(i);
        err << "  " << Label(session, entry.object) << " (action " << entry.actionType << "):\n";
        PrintStatus(err, entry.status, "    ");
    }
    // A transaction that could not end stays for the next rollback, or
    // for the connection's close.
    if (!transaction->IsOpen()) {
        session.Transactions().pop_back();
    }
    if (interrupted != 0) {
        session.SetInterruptedBy(interrupted);
        session.Fail(SignalName(interrupted) +
                     " came while the commit ran; the commit ran to its end first (" +
                     (status.IsError() ? "it failed, as said above" : "done: its work is stored") +
                     "), and the run stops here");
    }
    return status.IsError() ? StepResult::kFailed : StepResult::kDone;
}

}  // namespace

void RegisterTransactionSteps(StepTable& table) {
    table.Add({"begin", "[NAME]",
               "begins a transaction, within the one open; the names FromRoot, NoAdjust and "
               "NoCommit tell the adapter how",
               Begin});
    table.Add({"keep", "NAME", "gives the object found or made last a name for later steps", Keep});
    table.Add(
        {"use", "NAME", "makes the object kept under the name the one the steps work on", Use});
    table.Add({"refer", "REFERENCE NAME",
               "points a reference of the object found or made last to the object kept under "
               "the name, which needs no record id yet",
               Refer});
    table.Add(
        {"save", "", "saves the object found or made last into the open transaction",
         [](HostSession& session, const StepLine& step) { return Save(session, step, false); }});
    table.Add(
        {"delete", "", "deletes the object found or made last in the open transaction",
         [](HostSession& session, const StepLine& step) { return Save(session, step, true); }});
    table.Add(
        {"commit", "",
         "commits the innermost transaction and prints the status of each object the "
         "server spoke of",
         [](HostSession& session, const StepLine& step) { return End(session, step, true); }});
    table.Add(
        {"rollback", "", "rolls the innermost transaction back",
         [](HostSession& session, const StepLine& step) { return End(session, step, false); }});
}

}  // namespace ztxhost
