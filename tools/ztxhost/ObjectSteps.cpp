// Steps about objects: find one by key or make a new one, set its values
// and show them.  The object found or made last is the one the steps work
// on, until another takes its place or the connection goes.
#include <string>
#include <vector>

#include "KCBlob.h"
#include "Printer.h"
#include "StepChecks.h"
#include "StepTable.h"
#include "ZTXAttribute.h"
#include "ZTXClass.h"
#include "ZTXKey.h"
#include "ZTXNoCase.h"

namespace ztxhost {

// Used by the steps on single objects and by those that read many. Null comes back only after the
// reason has been given to the session, so callers just return kFailed.
ZTXClass* NamedClass(HostSession& session, const StepLine& step, const std::string& name) {
    ZTXConnection* connection = session.GetConnection();
    if (connection == nullptr) {
        session.Fail(step.origin + ": there is no connection; connect first");
        return nullptr;
    }
    ZTXClass* cls = connection->GetClassP(Wide(name), true);
    if (cls == nullptr) {
        session.Fail(step.origin + ": the connection has no class \"" + name + "\"");
    }
    return cls;
}

// The test of NamedClass for a caller that needs the connection and no class; here too null means
// that the reason has been given.
ZTXConnection* Connected(HostSession& session, const StepLine& step) {
    ZTXConnection* connection = session.GetConnection();
    if (connection == nullptr) {
        session.Fail(step.origin + ": there is no connection; connect first");
    }
    return connection;
}

// Steps call this before they dereference the object's class. The connection is tested first, so
// the object is not even asked for when there is none; both cases give the same message.
bool HasObject(HostSession& session, const StepLine& step) {
    if (session.GetConnection() == nullptr || !session.GetObject().IsValid()) {
        session.Fail(step.origin + ": there is no object; get or make one first");
        return false;
    }
    return true;
}

namespace {

// A key of the class by its name (letter case aside) or number; -1 when
// it has none such.
int KeyNumber(const ZTXClass& cls, const std::string& key) {
    // Name and number are tried together, key by key, so a key 0 that is named "1" would win over
    // key number 1. The number has to be written as to_string writes it: "1" fits, "01" does not.
    for (unsigned i = 0; i < cls.GetNbKey(); ++i) {
        if (ZTXNoCase::IsEqual(cls.GetKeyP(i)->GetName(), Wide(key)) || key == std::to_string(i)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The value a user means for an attribute: the word NULL is the null
// value, an enumeration's text its value, a blob's text its hexadecimal
// bytes; any other text is read as the attribute's type reads it, and a
// text that it cannot read is given as it stands, for the adapter to judge.
ZTXData ValueFor(const ZTXAttribute& attribute, const std::string& text) {
    // Tested before the type, so it holds for text attributes too: NULL in capitals gives the null
    // value, while "null" is an ordinary text.
    if (text == "NULL") {
        return ZTXData(0, ZTX::kNull);
    }
    const ZTXData given{std::u16string_view(Wide(text))};
    switch (attribute.GetType()) {
        case ZTX::kString:
        case ZTX::kWideString:
            return given;
        case ZTX::kEnumeration: {
            const ZTXValueList& values = attribute.vGetValueList();
            // A text that is not in the list is no failure yet: it leaves the switch and is tried
            // below as the enumeration type reads it.
            if (auto found = values.find(Wide(text)); found != values.end()) {
                return ZTXData(found->second, ZTX::kEnumeration);
            }
            break;
        }
        case ZTX::kBlob: {
            // Text that is no proper blob notation goes on unchanged, so the refusal comes from
            // SetData or the search and not from here.
            bool ok = false;
            const KCBlob blob = KCBlob::FromString(Wide(text), &ok);
            return ok ? ZTXData(blob) : given;
        }
        default:
            break;
    }
    // A null result is taken to mean that the text could not be read, which works because the word
    // NULL was answered at the top. So "abc" for an integer attribute is handed on as the text
    // "abc".
    const ZTXData read = given.TryAs(attribute.GetType());
    return read.IsNull() ? given : read;
}

// Unlike ObjectText, this also lists attributes that are null or empty, each on its own line, so
// the user sees what can still be set.
void PrintObject(std::ostream& out, const ZTXObject& object) {
    const ZTXInternalObject& internal = *object.GetInternalP();
    const ZTXClass& cls = *object.GetClassP();
    out << Utf8(cls.GetName()) << "  (" << (internal.vIsNew() ? "new" : "found") << ", "
        << (internal.vIsModified() ? "modified" : "not modified") << ")\n";
    for (unsigned i = 0; i < cls.GetNbAttribute(); ++i) {
        const ZTXAttribute& attribute = *cls.GetAttributeP(i);
        // The elements of vectors are not shown here.
        if (attribute.GetType() == ZTX::kVector || !attribute.vIsReadable()) {
            continue;
        }
        out << "    " << Padded(Utf8(attribute.GetName()), 21) << ValueText(object.GetData(i))
            << '\n';
    }
}

// Shows the object the steps work on, then what the framework was told
// while its values were read.
StepResult Show(HostSession& session) {
    // The values are printed before errors are asked for, so a step can end as kFailed with its
    // object already shown. The session must hold a valid object.
    PrintObject(session.Out(), session.GetObject());
    return session.ReportFrameworkErrors("The framework reports while the values are read",
                                         HostSession::Heading::kNeutral)
               ? StepResult::kDone
               : StepResult::kFailed;
}

// Sets the NAME=VALUE arguments from `first` on, in order; false after
// saying why at the first that fails (warnings pass).
bool SetValues(HostSession& session, const StepLine& step, std::size_t first, StepResult& result) {
    // Values that were set before the failing one stay set: "set a=1 b" changes a and then ends as
    // malformed. result is written on failure only, so callers start it as kDone.
    ZTXObject& object = session.GetObject();
    const ZTXClass& cls = *object.GetClassP();
    for (std::size_t i = first; i < step.arguments.size(); ++i) {
        const std::string& argument = step.arguments[i];
        // The first equals sign divides the two, so "note=a=b" sets note to "a=b". "=5" has no
        // name and is refused, whereas "note=" passes with an empty text as its value.
        const std::size_t equals = argument.find('=');
        if (equals == std::string::npos || equals == 0) {
            session.Fail(step.origin + ": \"" + argument + "\" is not written NAME=VALUE");
            result = StepResult::kMalformed;
            return false;
        }
        const std::string name = argument.substr(0, equals);
        const int order = cls.GetAttributeOrder(Wide(name));
        if (order < 0) {
            session.Fail(step.origin + ": class " + Utf8(cls.GetName()) + " has no attribute \"" +
                         name + "\"");
            result = StepResult::kFailed;
            return false;
        }
        const ZTXData value =
            ValueFor(*cls.GetAttributeP(static_cast<unsigned>(order)), argument.substr(equals + 1));
        const ZTXStatus status = object.SetData(static_cast<unsigned>(order), value);
        // A problem can come back as the status of SetData or be gathered by the framework
        // meanwhile, so both are asked; the second only when the first lets the value pass.
        if (!session.Report("Setting " + name, status, HostSession::Heading::kNeutral) ||
            !session.ReportFrameworkErrors("The framework reports while " + name + " is set",
                                           HostSession::Heading::kNeutral)) {
            result = StepResult::kFailed;
            return false;
        }
    }
    return true;
}

StepResult GetObject(HostSession& session, const StepLine& step) {
    // Three is the least that makes sense: class, key and one value. Whether the key wants more
    // values is not tested here.
    if (step.arguments.size() < 3) {
        session.Fail(step.origin + ": get wants a class, a key and its values");
        return StepResult::kMalformed;
    }
    ZTXClass* cls = NamedClass(session, step, step.arguments[0]);
    if (cls == nullptr) {
        return StepResult::kFailed;
    }
    const int keyNo = KeyNumber(*cls, step.arguments[1]);
    if (keyNo < 0) {
        session.Fail(step.origin + ": class " + Utf8(cls->GetName()) + " has no key \"" +
                     step.arguments[1] + "\"");
        return StepResult::kFailed;
    }
    const ZTXKey& key = *cls->GetKeyP(static_cast<unsigned>(keyNo));
    std::vector<ZTXData> values;
    std::string shown;
    for (std::size_t i = 2; i < step.arguments.size(); ++i) {
        // values.size() is the position within the key: for "get Customer 0 5" it is 0 when the
        // text "5" is read, so the key's first attribute decides the type. Where the key gives no
        // attribute for a position, the value goes along as plain text.
        const ZTXAttribute* attribute = key.GetAttributeP(static_cast<unsigned>(values.size()));
        const std::string& text = step.arguments[i];
        values.push_back(attribute != nullptr ? ValueFor(*attribute, text)
                                              : ZTXData{std::u16string_view(Wide(text))});
        shown += " " + text;
    }
    ZTXAdapter::gGetError(true);
    // The result goes into the session before it is checked, so a get that finds nothing also ends
    // the work on the earlier object. Follow differs: it keeps the old object until the new one is
    // known to be valid.
    session.SetObject(cls->GetObject(static_cast<unsigned>(keyNo), values, ZTX::SearchScope(3)));
    if (!session.ReportFrameworkErrors("The object was not found")) {
        return StepResult::kFailed;
    }
    // Finding nothing need not be a framework error, so an invalid object gets a message of its
    // own that repeats the key and the values as typed.
    if (!session.GetObject().IsValid()) {
        session.Fail(step.origin + ": class " + Utf8(cls->GetName()) + " has no object of key " +
                     Utf8(key.GetName()) + shown);
        return StepResult::kFailed;
    }
    return Show(session);
}

StepResult NewObject(HostSession& session, const StepLine& step) {
    if (step.arguments.empty()) {
        session.Fail(step.origin + ": new wants a class");
        return StepResult::kMalformed;
    }
    ZTXClass* cls = NamedClass(session, step, step.arguments[0]);
    if (cls == nullptr) {
        return StepResult::kFailed;
    }
    ZTXAdapter::gGetError(true);
    // As in GetObject, the new object takes the session's place at once; SetValues and Show read
    // it from there.
    session.SetObject(cls->NewObject());
    if (!session.ReportFrameworkErrors("The object was not made") ||
        !session.GetObject().IsValid()) {
        session.Fail(step.origin + ": class " + Utf8(cls->GetName()) + " made no new object");
        return StepResult::kFailed;
    }
    StepResult result = StepResult::kDone;
    // Values start at argument 1, after the class. If one of them fails, the object is not shown
    // but remains the one the steps work on.
    return SetValues(session, step, 1, result) ? Show(session) : result;
}

StepResult SetObjectValues(HostSession& session, const StepLine& step) {
    if (!HasObject(session, step)) {
        return StepResult::kFailed;
    }
    StepResult result = StepResult::kDone;
    // All arguments are values here, so it starts at 0. With no arguments the loop does nothing
    // and the step merely shows the object.
    return SetValues(session, step, 0, result) ? Show(session) : result;
}

StepResult ShowObject(HostSession& session, const StepLine& step) {
    return HasObject(session, step) ? Show(session) : StepResult::kFailed;
}

}  // namespace

void RegisterObjectSteps(StepTable& table) {
    // The functions above have internal linkage, so this table is the only way in for the rest of
    // the program.
    table.Add({"get", "CLASS KEY VALUE...",
               "finds an object of the class by a key (its name or number) and its values, "
               "and shows its values",
               GetObject});
    table.Add({"new", "CLASS [NAME=VALUE]...",
               "makes a new object of the class, sets the values given and shows its values",
               NewObject});
    table.Add({"set", "NAME=VALUE...",
               "sets values of the object found or made last (NULL: no value) and shows its "
               "values",
               SetObjectValues});
    table.Add({"show", "", "shows the values of the object found or made last", ShowObject});
}

}  // namespace ztxhost
