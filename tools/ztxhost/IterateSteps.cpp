// Steps that read many objects: iterate over a class with a filter and an
// order, count what a filter selects, delete it, follow a reference of the
// object the steps work on and list the elements of its vectors.  Objects
// are shown one a line: class, record id, then every value that is set.
#include <cstdlib>
#include <sstream>
#include <string>

#include "ChangePrinter.h"
#include "Printer.h"
#include "StepChecks.h"
#include "StepTable.h"
#include "ZTXAttribute.h"
#include "ZTXClass.h"
#include "ZTXDelta.h"
#include "ZTXKey.h"
#include "ZTXNoCase.h"
#include "ZTXTransaction.h"
#include "ZTXVector.h"

namespace ztxhost {

namespace {

// A count or position argument; false after saying it is none.
bool Number(HostSession& session, const StepLine& step, std::size_t index, unsigned& number) {
    // The caller must have checked that the argument at index exists. An empty text needs its own
    // test, since strtoul would stop at its end at once and read it as 0; "12x" is refused because
    // end stops at the x, and "-1" because strtoul would wrap it to a large number instead of
    // failing.
    const std::string& text = step.arguments[index];
    char* end = nullptr;
    const unsigned long read = std::strtoul(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || text[0] == '-' || read > 0xFFFFFFFFul) {
        session.Fail(step.origin + ": \"" + text + "\" is no number");
        return false;
    }
    // Written on success alone, so a default that the caller put into number survives a refused
    // text.
    number = static_cast<unsigned>(read);
    return true;
}

// The object's line: class, record id and every value that is set.
std::string LineOf(const ZTXObject& object) {
    // Gives the line as a string so that Iterate can hold it back until it knows that the values
    // were read.
    return "  " + ObjectText(object) + '\n';
}

// For objects whose line goes straight out, such as the target of Follow and the elements of a
// vector.
void PrintLine(std::ostream& out, const ZTXObject& object) {
    out << LineOf(object);
}

// "Customer where creditLimit > 5", or the class alone.
std::string Selection(const ZTXClass& cls, const std::string& filter) {
    return Utf8(cls.GetName()) + (filter.empty() ? "" : " where " + filter);
}

// Arguments are judged before the class is looked up, so a step that is written wrongly ends as
// kMalformed even without a connection. From there on a problem ends as kFailed.
StepResult Iterate(HostSession& session, const StepLine& step) {
    if (step.arguments.empty() || step.arguments.size() > 4) {
        session.Fail(step.origin +
                     ": iterate wants a class, and may take a filter, an order "
                     "and a fetch size");
        return StepResult::kMalformed;
    }
    const std::string filter = step.arguments.size() > 1 ? step.arguments[1] : "";
    const std::string order = step.arguments.size() > 2 ? step.arguments[2] : "";
    // Passed on as 0 when the step names no fetch size.
    unsigned fetchSize = 0;
    if (step.arguments.size() > 3 && !Number(session, step, 3, fetchSize)) {
        return StepResult::kMalformed;
    }
    // NamedClass has already said why when it gives null, so nothing is added here; the other
    // steps rely on the same.
    ZTXClass* cls = NamedClass(session, step, step.arguments[0]);
    if (cls == nullptr) {
        return StepResult::kFailed;
    }
    // GetIterator returns an iterator and no status, so whether it worked has to be asked of the
    // session afterwards. The same pair, gGetError before the call and ReportFrameworkErrors after
    // it, stands around the framework calls of Counted, Follow and Elements.
    ZTXAdapter::gGetError(true);
    ZTXIterator iterator = cls->GetIterator(Wide(filter), Wide(order), fetchSize);
    if (!session.ReportFrameworkErrors("The iteration was not begun")) {
        return StepResult::kFailed;
    }
    std::ostream& out = session.Out();
    out << Selection(*cls, filter) << (order.empty() ? "" : ", ordered by " + order) << ":\n";
    unsigned count = 0;
    ZTXStatus moved;
    // The iterator is moved before the first object is taken from it. The status is declared
    // outside the loop because the one that stops it decides below whether this was the end, a
    // failure or a warning.
    while ((moved = iterator.GetNext()).IsSuccess()) {
        const ZTXObject object = iterator.GetObject();
        std::string line;
        // A net list iterates over changes, which show their kind and both
        // sides rather than one object's values.
        if (const auto* delta = dynamic_cast<const ZTXDeltaObject*>(object.GetInternalP())) {
            // PrintChange writes to a stream, so it gets one of its own: nothing may reach the
            // output before the check below has passed.
            std::ostringstream change;
            PrintChange(change, *delta, u"", *cls);
            line = change.str();
        } else {
            line = LineOf(object);
        }
        // A value that could not be read would leave the line short: the
        // iteration stops at the object instead.
        if (!session.ReportFrameworkErrors("The values of object " + std::to_string(count + 1) +
                                           " cannot be read")) {
            // count holds the objects already shown, so after two lines the object that stopped
            // the iteration is number 3.
            out << "The iteration stopped at object " << count + 1
                << ", whose values cannot be read (the error stream says why).\n";
            return StepResult::kFailed;
        }
        out << line;
        ++count;
    }
    // The end of the objects is how an iteration ends; a count alone after
    // a failure would read as all there is.
    const bool ended = moved.Is(3051) && moved.GetSeverity() == ZTX::kError;
    // The end of the objects carries error severity itself, so it has to be set apart before
    // errors are tested. What is neither the end nor an error stopped the loop too: it still gets
    // its count and is then reported as a warning.
    if (!ended && moved.IsError()) {
        out << "The iteration failed after " << count
            << " object(s) (the error stream says why).\n";
        session.Report("The iteration failed", moved);
        return StepResult::kFailed;
    }
    out << count << " object(s)\n";
    if (!ended) {
        session.Report("The iteration warns", moved, HostSession::Heading::kNeutral);
    }
    // The count is out by now, but errors that the framework gathered on the way can still turn
    // the step into a failure.
    return session.ReportFrameworkErrors("The framework reports while the objects are read",
                                         HostSession::Heading::kNeutral)
               ? StepResult::kDone
               : StepResult::kFailed;
}

// The number of objects the filter selects, or -1 after saying why.
int Counted(HostSession& session, ZTXClass& cls, const std::string& filter) {
    // A failure shows in either of two ways, a reported framework error or a negative count, and
    // both become -1. Zero is a proper count, so callers must test for less than 0 and not for 0.
    ZTXAdapter::gGetError(true);
    const int count = cls.vGetCount(Wide(filter));
    if (!session.ReportFrameworkErrors("The objects were not counted") || count < 0) {
        session.Fail("the objects of " + Selection(cls, filter) + " cannot be counted");
        return -1;
    }
    return count;
}

StepResult Count(HostSession& session, const StepLine& step) {
    if (step.arguments.empty() || step.arguments.size() > 2) {
        session.Fail(step.origin + ": count wants a class, and may take a filter");
        return StepResult::kMalformed;
    }
    ZTXClass* cls = NamedClass(session, step, step.arguments[0]);
    if (cls == nullptr) {
        return StepResult::kFailed;
    }
    // Without a filter an empty one is handed on, and Selection then names the class alone.
    const std::string filter = step.arguments.size() > 1 ? step.arguments[1] : "";
    const int count = Counted(session, *cls, filter);
    if (count < 0) {
        return StepResult::kFailed;
    }
    session.Out() << Selection(*cls, filter) << ": " << count << " object(s)\n";
    return StepResult::kDone;
}

// Deletes in the open transaction, or in one of its own that it commits.
StepResult DeleteWhere(HostSession& session, const StepLine& step) {
    // Here the filter is not optional as it is for iterate and count: one that is left out or
    // empty is malformed, so a deletion has to say what it selects.
    if (step.arguments.size() != 2 || step.arguments[1].empty()) {
        session.Fail(step.origin + ": delete-where wants a class and a filter");
        return StepResult::kMalformed;
    }
    ZTXClass* cls = NamedClass(session, step, step.arguments[0]);
    if (cls == nullptr) {
        return StepResult::kFailed;
    }
    const std::string& filter = step.arguments[1];
    // The connection can be dereferenced because NamedClass gives a class only when there is one.
    ZTXConnection& connection = *session.GetConnection();
    // Must be read before Begin, and it decides both Begin and Commit. When a transaction is
    // already open, the local one is neither begun nor committed here, and the deletion is left to
    // whoever ends the open one.
    const bool ownTransaction = connection.CurrentTransactionP() == nullptr;
    ZTXTransaction transaction(connection, u"");
    if (ownTransaction && !session.Report("The transaction was not begun", transaction.Begin())) {
        return StepResult::kFailed;
    }
    // Counted before the deletion, because vDeleteObjects returns a status and no number, and
    // afterwards the filter would no longer select the deleted objects. This is the number that
    // the last line shows.
    const int before = Counted(session, *cls, filter);
    if (before < 0) {
        return StepResult::kFailed;
    }
    if (!session.Report("The objects were not deleted", cls->vDeleteObjects(Wide(filter)))) {
        return StepResult::kFailed;
    }
    if (ownTransaction) {
        ZTXObjectsStatus objects;
        if (!session.Report("The deletion was not committed", transaction.Commit(objects))) {
            return StepResult::kFailed;
        }
    }
    session.Out() << Selection(*cls, filter) << ": " << before << " object(s) deleted"
                  << (ownTransaction ? " and committed" : " in the open transaction") << '\n';
    return StepResult::kDone;
}

// The number of the foreign key named, or of the one that leads through the
// reference attribute named; -1 when the class has none.
int ForeignKeyNumber(const ZTXClass& cls, const std::string& name) {
    for (unsigned i = 0; i < cls.GetNbForeignKey(); ++i) {
        const ZTXForeignKey& key = *cls.GetForeignKeyP(i);
        // Only the first attribute of a key is compared: a key over two attributes is found by its
        // own name or by the first of them, not by the second. The lowest number wins when several
        // keys match.
        const ZTXAttribute* attribute = key.GetAttributeP(0);
        if (ZTXNoCase::IsEqual(key.GetName(), Wide(name)) ||
            (attribute != nullptr && ZTXNoCase::IsEqual(attribute->GetName(), Wide(name)))) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

StepResult Follow(HostSession& session, const StepLine& step) {
    if (step.arguments.size() != 1) {
        session.Fail(step.origin + ": follow wants a reference");
        return StepResult::kMalformed;
    }
    if (!HasObject(session, step)) {
        return StepResult::kFailed;
    }
    // HasObject has made sure of a valid object, which the dereferenced class pointer below
    // depends on.
    ZTXObject& object = session.GetObject();
    const ZTXClass& cls = *object.GetClassP();
    const int key = ForeignKeyNumber(cls, step.arguments[0]);
    if (key < 0) {
        session.Fail(step.origin + ": class " + Utf8(cls.GetName()) + " has no reference \"" +
                     step.arguments[0] + "\"");
        return StepResult::kFailed;
    }
    ZTXAdapter::gGetError(true);
    // The target stays in a local until it has proved valid, so a reference that cannot be
    // followed leaves the session's object as it was.
    ZTXObject target = object.GetForeignObject(static_cast<unsigned>(key));
    if (!session.ReportFrameworkErrors("The reference was not followed")) {
        return StepResult::kFailed;
    }
    // Built while object still is the one the step started from, since SetObject below replaces
    // what this reference names.
    const std::string from = ObjectName(object) + ' ' + step.arguments[0];
    // A reference may lead nowhere without the framework reporting an error, so validity is tested
    // apart from the errors.
    if (!target.IsValid()) {
        session.Fail(step.origin + ": " + from + " leads to no object");
        return StepResult::kFailed;
    }
    session.Out() << from << " leads to:\n";
    // Printed before the move, which gives the target away to the session.
    PrintLine(session.Out(), target);
    session.SetObject(std::move(target));
    return StepResult::kDone;
}

StepResult Elements(HostSession& session, const StepLine& step) {
    if (step.arguments.empty() || step.arguments.size() > 3) {
        session.Fail(step.origin +
                     ": elements wants a vector, and may take a first position "
                     "and a count");
        return StepResult::kMalformed;
    }
    unsigned first = 0;
    // These defaults mean the whole vector, and Number leaves them alone for arguments that are
    // not given. With "elements NAME 4" only first changes, to 4, and count still asks for all the
    // rest.
    unsigned count = kZTXAllElements;
    if ((step.arguments.size() > 1 && !Number(session, step, 1, first)) ||
        (step.arguments.size() > 2 && !Number(session, step, 2, count))) {
        return StepResult::kMalformed;
    }
    if (!HasObject(session, step)) {
        return StepResult::kFailed;
    }
    const ZTXObject& object = session.GetObject();
    const ZTXClass& cls = *object.GetClassP();
    const int order = cls.GetAttributeOrder(Wide(step.arguments[0]));
    // The test for a negative order has to come first, as -1 cast to unsigned would be a huge
    // attribute number.
    if (order < 0 || cls.GetAttributeP(static_cast<unsigned>(order))->GetType() != ZTX::kVector) {
        session.Fail(step.origin + ": class " + Utf8(cls.GetName()) + " has no vector \"" +
                     step.arguments[0] + "\"");
        return StepResult::kFailed;
    }
    ZTXAdapter::gGetError(true);
    // total is the size of the whole vector, while shown below counts what the asked range
    // brought. For a vector of ten and a count of 3, the heading says 10 and the last line may say
    // 3.
    const unsigned total = object.GetCount(static_cast<unsigned>(order));
    const ZTXData elements = object.GetData(static_cast<unsigned>(order), first, count);
    if (!session.ReportFrameworkErrors("The elements were not read")) {
        return StepResult::kFailed;
    }
    std::ostream& out = session.Out();
    out << ObjectName(object) << ' ' << step.arguments[0] << " (" << total << " element(s)):\n";
    // The pointer comes from elements, which therefore stays alive in a variable of its own until
    // the loop is over. Without a vector the step shows 0 elements and still succeeds.
    const ZTXVector* vector = elements.GetVectorP();
    const unsigned shown = vector != nullptr ? vector->GetNbElement() : 0;
    for (unsigned i = 0; i < shown; ++i) {
        PrintLine(out, vector->GetElement(i));
    }
    out << shown << " shown\n";
    return StepResult::kDone;
}

}  // namespace

void RegisterIterateSteps(StepTable& table) {
    // The argument pattern is text for the user; how many arguments a step accepts is tested in
    // its function. A change to one needs the same change in the other.
    table.Add({"iterate", "CLASS [FILTER [ORDER [FETCH]]]",
               "shows the objects of the class that the filter selects, one a line, in the "
               "order of the fields named, fetched FETCH at a time",
               Iterate});
    table.Add({"count", "CLASS [FILTER]", "counts the objects of the class that the filter selects",
               Count});
    table.Add({"delete-where", "CLASS FILTER",
               "deletes the objects of the class that the filter selects, in the open "
               "transaction, or in one of its own that it commits",
               DeleteWhere});
    table.Add({"follow", "REFERENCE",
               "shows the object that a reference of the object found or made last points to, "
               "which the steps then work on",
               Follow});
    table.Add({"elements", "VECTOR [FIRST [COUNT]]",
               "shows the elements of a vector of the object found or made last", Elements});
}

}  // namespace ztxhost
