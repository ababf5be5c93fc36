// Steps about the classes of the connection.
#include <algorithm>
#include <string>
#include <vector>

#include "Printer.h"
#include "StepTable.h"
#include "ZTXAttribute.h"
#include "ZTXClass.h"
#include "ZTXKey.h"

namespace ztxhost {

namespace {

// Prints the classes of the open connection as a text listing, with the base, traits, attributes,
// keys and foreign keys of each. The step handler fetches the full class list, narrows it to the
// names given, if there are any, and passes each class on together with the full list. That list
// is what a class's base is searched in, so the base shows even when only the derived class was
// asked for. The small helpers turn one attribute, key or foreign key into text, and the class
// printer sets those texts in columns.
const char* ClassTypeWord(ZTX::ClassType type) {
    switch (type) {
        case ZTX::kRegularClass:
            return "regular";
        case ZTX::kUnindexedClass:
            return "without indexes";
        case ZTX::kVirtualClass:
            return "virtual";
        case ZTX::kLinkClass:
            return "link class";
    }
    // A value that matches no case still gets words, never null: PrintClass builds a std::string
    // from the result.
    return "of an unknown type";
}

// The closest class among `classes` that `cls` descends from; null for a
// class at the top.
ZTXClass* BaseOf(ZTXClass& cls, const std::vector<ZTXClass*>& classes) {
    // The order of the list does not matter along one line of descent. With C under B under A, and
    // C asked about, A is taken first and then gives way to B; had B come first, A would not
    // replace it, as A does not descend from B.
    ZTXClass* base = nullptr;
    for (ZTXClass* other : classes) {
        if (other != &cls && cls.vIsDescendentOf(other, false) &&
            (base == nullptr || other->vIsDescendentOf(base, false))) {
            base = other;
        }
    }
    return base;
}

std::string Joined(const std::vector<std::string>& words, const char* separator) {
    std::string text;
    for (const std::string& word : words) {
        // The separator depends on the text so far, not on the position, so empty words at the
        // front leave no stray separator.
        text += (text.empty() ? "" : separator) + word;
    }
    return text;
}

std::string AttributeType(const ZTXAttribute& attribute) {
    std::string type = TypeWord(attribute.GetType());
    // A length of 0 is shown as no limit at all, and other types never show their length.
    if ((attribute.GetType() == ZTX::kString || attribute.GetType() == ZTX::kWideString) &&
        attribute.GetLength() != 0) {
        type += ", up to " + std::to_string(attribute.GetLength());
    }
    if (const ZTXClass* target = attribute.vGetVectorClassP()) {
        type += (attribute.vIsAggregate() ? " to " : " of ") + Utf8(target->GetName());
    }
    return type;
}

// The Vantrel adapter adds two attributes to every class that hold no field
// of the server: switches for how the object is read and written.
const char* PseudoAttributeNote(const ZTXString& name) {
    // The comparison is exact, letter case included.
    if (name == u"batchUpdateIfExists") {
        return "not stored: true makes a batch update the object of the same key, if there is "
               "one, instead of adding another";
    }
    if (name == u"loadAll_") {
        return "not stored: true reads all the object's values from the server at once";
    }
    return nullptr;
}

std::string AttributeNotes(const ZTXAttribute& attribute) {
    // For these two the note stands alone: access and enumeration values are not looked at.
    if (const char* pseudo = PseudoAttributeNote(attribute.GetName())) {
        return pseudo;
    }
    std::vector<std::string> notes;
    if (!attribute.vIsReadable()) {
        notes.push_back("not readable");
    }
    if (!attribute.vIsWritable()) {
        notes.push_back("not writable");
    }
    if (!attribute.vIsAggregate()) {
        notes.push_back("link");
    }
    // An enumeration's texts in the order of their values.
    std::vector<std::pair<int, std::string>> values;
    for (const auto& [text, value] : attribute.vGetValueList()) {
        values.emplace_back(value, Utf8(text));
    }
    if (!values.empty()) {
        // Pairs sort by value first and by text where values are equal, so Red=2 and Blue=1 come
        // out as "values Blue=1, Red=2".
        std::sort(values.begin(), values.end());
        std::vector<std::string> entries;
        for (const auto& [value, text] : values) {
            entries.push_back(text + "=" + std::to_string(value));
        }
        notes.push_back("values " + Joined(entries, ", "));
    }
    return Joined(notes, ", ");
}

std::string AttributeNames(const ZTXKey& key) {
    std::vector<std::string> names;
    for (unsigned i = 0; i < key.GetNbAttribute(); ++i) {
        names.push_back(Utf8(key.GetAttributeP(i)->GetName()));
    }
    return Joined(names, ", ");
}

std::string ForeignKeyText(const ZTXForeignKey& key) {
    std::vector<std::string> names;
    for (unsigned i = 0; i < key.GetNbAttribute(); ++i) {
        names.push_back(Utf8(key.GetAttributeP(i)->GetName()));
    }
    const ZTXClass& target = *key.GetTargetClassP();
    // The foreign key holds only the number of the key it points to. When the target class gives
    // no key for that number, the number itself is printed, as in "key 3".
    const ZTXKey* targetKey = target.GetKeyP(key.GetTargetKeyNo());
    return Joined(names, ", ") + " to " + Utf8(target.GetName()) + " by " +
           (targetKey != nullptr ? Utf8(targetKey->GetName())
                                 : "key " + std::to_string(key.GetTargetKeyNo()));
}

void PrintClass(std::ostream& out, ZTXClass& cls, const std::vector<ZTXClass*>& classes) {
    out << Utf8(cls.GetName());
    if (const ZTXClass* base = BaseOf(cls, classes)) {
        out << " : " << Utf8(base->GetName());
    }
    // Level and type are always present, so the parentheses are never empty; the traits after them
    // appear only when they apply.
    std::vector<std::string> traits = {"level " + std::to_string(cls.vGetLevel()),
                                       ClassTypeWord(cls.vGetType())};
    if (cls.vIsAbstract()) {
        traits.push_back("abstract");
    }
    if (!cls.vIsReadable()) {
        traits.push_back("not readable");
    }
    if (!cls.vIsWritable()) {
        traits.push_back("not writable");
    }
    if (!cls.vIsValid()) {
        traits.push_back("not known to the server");
    }
    out << "  (" << Joined(traits, ", ") << ")\n";

    // Each block under a heading of its own, its lines in the same columns.
    auto block = [&out](const char* heading, std::size_t index, const std::string& line) {
        out << Padded(index == 0 ? std::string("    ") + heading : std::string(), 17) << line
            << '\n';
    };
    for (unsigned i = 0; i < cls.GetNbAttribute(); ++i) {
        const ZTXAttribute& attribute = *cls.GetAttributeP(i);
        std::string line = Padded(Utf8(attribute.GetName()), 21) +
                           Padded(AttributeType(attribute), 28) + AttributeNotes(attribute);
        // An attribute without notes would end in the padding of its type column. Were the line
        // all blanks, npos + 1 would wrap to 0 and the whole line would go.
        line.erase(line.find_last_not_of(' ') + 1);
        block("attributes", i, line);
    }
    for (unsigned i = 0; i < cls.GetNbKey(); ++i) {
        const ZTXKey& key = *cls.GetKeyP(i);
        block("keys", i,
              Padded(Utf8(key.GetName()), 21) + AttributeNames(key) +
                  (key.IsInternal() ? "  (internal)" : ""));
    }
    for (unsigned i = 0; i < cls.GetNbForeignKey(); ++i) {
        const ZTXForeignKey& key = *cls.GetForeignKeyP(i);
        block("foreign keys", i, Padded(Utf8(key.GetName()), 21) + ForeignKeyText(key));
    }
}

StepResult PrintClasses(HostSession& session, const StepLine& step) {
    ZTXConnection* connection = session.GetConnection();
    if (connection == nullptr) {
        session.Fail(step.origin + ": there is no connection; connect first");
        return StepResult::kFailed;
    }
    std::vector<ZTXClass*> classes;
    if (!session.Report("Listing the classes", connection->vGetClassList(classes),
                        HostSession::Heading::kNeutral)) {
        return StepResult::kFailed;
    }
    std::vector<ZTXClass*> shown;
    // Names are all looked up before the first line of the listing is written, so an unknown one
    // fails the step without a partial listing. A name given twice is listed and counted twice.
    for (const std::string& name : step.arguments) {
        ZTXClass* named = connection->GetClassP(Wide(name), true);
        if (named == nullptr) {
            session.Fail(step.origin + ": the connection has no class \"" + name + "\"");
            return StepResult::kFailed;
        }
        shown.push_back(named);
    }
    if (step.arguments.empty()) {
        shown = classes;
    }
    std::ostream& out = session.Out();
    out << "Classes (" << shown.size() << (step.arguments.empty() ? "" : " asked for") << ")\n";
    for (ZTXClass* cls : shown) {
        out << '\n';
        PrintClass(out, *cls, classes);
    }
    return StepResult::kDone;
}

}  // namespace

// PrintClasses is reached only through this table entry.
void RegisterClassSteps(StepTable& table) {
    table.Add({"classes", "[CLASS]...",
               "the classes of the connection (all, or those named) with their base, level, "
               "attributes, keys and foreign keys",
               PrintClasses});
}

}  // namespace ztxhost
