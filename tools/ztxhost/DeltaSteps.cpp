// Steps about deltas: define and start one, and list the changes it saw,
// each object with its values before and after the change.
//
// Both steps take the delta properties as the framework gives them each
// time it asks for a delta: the server finds the delta by its name, and
// only a delta it does not have yet is defined from the other properties.
#include <memory>
#include <string>
#include <vector>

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
constexpr unsigned kPrimaryKey = 1;

std::string DeclaredNames(const ZTXAdapter& adapter) {
    std::string names;
    for (const ZTXProperty& property : adapter.vGetDeltaProperties()) {
        names += (names.empty() ? "" : ", ") + Utf8(property.Name());
    }
    return names;
}

// The adapter's delta properties with the NAME=VALUE arguments set on them;
// false after saying why.
bool ReadProperties(HostSession& session, const StepLine& step,
                    ZTXCollection<ZTXProperty>& properties, StepResult& result) {
    const ZTXAdapter& adapter = session.GetAdapter();
    properties = adapter.vGetDeltaProperties();
    for (const std::string& argument : step.arguments) {
        const std::size_t equals = argument.find('=');
        if (equals == std::string::npos || equals == 0) {
            session.Fail(step.origin + ": \"" + argument + "\" is not written NAME=VALUE");
            result = StepResult::kMalformed;
            return false;
        }
        const ZTXString name = Wide(argument.substr(0, equals));
        if (properties.GetP(name) == nullptr) {
            session.Fail(step.origin + ": the adapter has no delta property \"" + Utf8(name) +
                         "\"; it has " + DeclaredNames(adapter));
            result = StepResult::kFailed;
            return false;
        }
        properties.Set(name, ZTXData{std::u16string_view(Wide(argument.substr(equals + 1)))});
    }
    if (session.GetConnection() == nullptr) {
        session.Fail(step.origin + ": there is no connection; connect first");
        result = StepResult::kFailed;
        return false;
    }
    return true;
}

ZTXString PropertyText(const ZTXCollection<ZTXProperty>& properties, const char16_t* name) {
    const ZTXProperty* found = properties.GetP(name);
    return found != nullptr ? found->Value().AsString() : ZTXString();
}

// The delta the connection gives for the properties; null after saying why.
std::unique_ptr<ZTXDelta> AskDelta(HostSession& session,
                                   const ZTXCollection<ZTXProperty>& properties) {
    ZTXAdapter::gGetError(true);
    std::unique_ptr<ZTXDelta> delta(session.GetConnection()->GetDelta(properties));
    if (!session.ReportFrameworkErrors("The delta was not given") || delta == nullptr) {
        return nullptr;
    }
    return delta;
}

StepResult DefineDelta(HostSession& session, const StepLine& step) {
    ZTXCollection<ZTXProperty> properties;
    StepResult result = StepResult::kDone;
    if (!ReadProperties(session, step, properties, result)) {
        return result;
    }
    const std::unique_ptr<ZTXDelta> delta = AskDelta(session, properties);
    if (delta == nullptr) {
        return StepResult::kFailed;
    }
    // The set-up's outcome shows where the framework reports it: when a
    // class, any class, is iterated over the delta.
    ZTXConnection& connection = *session.GetConnection();
    ZTXClass* cls = connection.GetClassP(PropertyText(properties, kDeltaClass), true);
    if (cls == nullptr) {
        cls = connection.GetClassP(0u);
    }
    if (cls != nullptr) {
        cls->vGetIterator(*delta, u"", u"", 0);
    }
    if (!session.ReportFrameworkErrors("The delta was not set up")) {
        return StepResult::kFailed;
    }
    session.Out() << "Delta " << Utf8(PropertyText(properties, kDeltaName)) << " is set up.\n";
    return StepResult::kDone;
}

// The names of the attributes whose values a change shows: the fields the
// delta records, else every attribute the image before holds a value of,
// after the attributes of the class's primary key.
std::vector<ZTXString> ShownAttributes(const ZTXClass& cls, const ZTXObject& before,
                                       const ZTXString& fieldsText) {
    std::vector<ZTXString> names;
    auto add = [&](const ZTXString& name) {
        for (const ZTXString& present : names) {
            if (ZTXNoCase::IsEqual(present, name)) {
                return;
            }
        }
        if (cls.GetAttributeOrder(name) >= 0) {
            names.push_back(name);
        }
    };
    if (const ZTXKey* key = cls.GetKeyP(kPrimaryKey)) {
        for (unsigned i = 0; i < key->GetNbAttribute(); ++i) {
            add(key->GetAttributeP(i)->GetName());
        }
    }
    if (!fieldsText.empty()) {
        std::size_t begin = 0;
        while (begin <= fieldsText.size()) {
            std::size_t end = fieldsText.find_first_of(u";,", begin);
            if (end == ZTXString::npos) {
                end = fieldsText.size();
            }
            ZTXString name = fieldsText.substr(begin, end - begin);
            name.erase(0, name.find_first_not_of(u' '));
            name.erase(name.find_last_not_of(u' ') + 1);
            add(name);
            begin = end + 1;
        }
    } else if (before.IsValid()) {
        for (unsigned i = 0; i < cls.GetNbAttribute(); ++i) {
            if (before.GetData(i).GetType() != ZTX::kEmpty) {
                add(cls.GetAttributeP(i)->GetName());
            }
        }
    }
    return names;
}

void PrintSide(std::ostream& out, const char* side, const ZTXObject& object,
               const std::vector<ZTXString>& names) {
    out << "      " << side;
    if (!object.IsValid()) {
        out << " (none)\n";
        return;
    }
    for (const ZTXString& name : names) {
        out << ' ' << Utf8(name) << '=' << ValueText(object.GetData(name));
    }
    out << '\n';
}

// `iterated`, the class whose changes are listed, stands for the class of a
// change that shows neither side.
void PrintChange(std::ostream& out, const ZTXDeltaObject& change, const ZTXString& fieldsText,
                 const ZTXClass& iterated) {
    static const char* const kKinds[] = {"unchanged", "made", "changed", "deleted"};
    const ZTXObject& before = change.GetBefore();
    const ZTXObject& after = change.GetAfter();
    const ZTXObject& shown = after.IsValid() ? after : before;
    const ZTXClass& cls = shown.IsValid() ? *shown.GetClassP() : iterated;
    out << "  " << Padded(kKinds[change.GetDeltaType()], 9) << Utf8(cls.GetName());
    if (after.IsValid()) {
        out << " id " << ValueText(after.GetData(u"id"));
    }
    out << '\n';
    const std::vector<ZTXString> names = ShownAttributes(cls, before, fieldsText);
    if (change.GetDeltaType() != ZTXDeltaObject::kInserted) {
        PrintSide(out, "before:", before, names);
    }
    if (change.GetDeltaType() != ZTXDeltaObject::kDeleted) {
        PrintSide(out, "after: ", after, names);
    }
}

StepResult ListChanges(HostSession& session, const StepLine& step) {
    ZTXCollection<ZTXProperty> properties;
    StepResult result = StepResult::kDone;
    if (!ReadProperties(session, step, properties, result)) {
        return result;
    }
    const ZTXString className = PropertyText(properties, kDeltaClass);
    ZTXClass* cls = session.GetConnection()->GetClassP(className, true);
    if (cls == nullptr) {
        session.Fail(step.origin + ": the connection has no class \"" + Utf8(className) + "\"");
        return StepResult::kFailed;
    }
    const std::unique_ptr<ZTXDelta> delta = AskDelta(session, properties);
    if (delta == nullptr) {
        return StepResult::kFailed;
    }
    ZTXIterator iterator = cls->vGetIterator(*delta, u"", u"", 0);
    if (!session.ReportFrameworkErrors("The changes cannot be read") || !iterator.IsValid()) {
        return StepResult::kFailed;
    }
    std::vector<ZTXObject> changes;
    ZTXStatus next;
    while ((next = iterator.GetNext()).IsSuccess()) {
        changes.push_back(iterator.GetObject());
    }
    if (next.GetCode() != 3051 && !session.Report("Reading the changes", next)) {
        return StepResult::kFailed;
    }
    session.Out() << "Changes of " << Utf8(cls->GetName()) << " seen by delta "
                  << Utf8(PropertyText(properties, kDeltaName)) << " (" << changes.size() << ")\n";
    const ZTXString fieldsText = PropertyText(properties, kDeltaFields);
    for (const ZTXObject& change : changes) {
        PrintChange(session.Out(), dynamic_cast<const ZTXDeltaObject&>(*change.GetInternalP()),
                    fieldsText, *cls);
        if (!session.ReportFrameworkErrors("The values of the change above cannot be read")) {
            return StepResult::kFailed;
        }
    }
    // Read: the next listing shows only what changes from now on.
    return session.Report("The changes were not dropped", delta->vReset(properties))
               ? StepResult::kDone
               : StepResult::kFailed;
}

}  // namespace

void RegisterDeltaSteps(StepTable& table) {
    table.Add({"delta", "DeltaName=NAME DeltaClass=CLASS [NAME=VALUE]...",
               "finds the delta of that name on the server, or defines it from the delta "
               "properties (DeltaFilter: a condition; DeltaFields: fields separated by \";\") "
               "and starts it",
               DefineDelta});
    table.Add({"changes", "DeltaName=NAME DeltaClass=CLASS [NAME=VALUE]...",
               "lists the objects of the class that were made, changed or deleted since the "
               "delta started or was last listed, with their values before and after",
               ListChanges});
}

}  // namespace ztxhost
