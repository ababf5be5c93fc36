/*
 * Prints a change as a heading with its kind and class, followed by the values before and after
 * it. The attribute names are chosen once per change and used for both sides, so the two lines can
 * be compared name by name. An object that is no change goes through the same line printer with
 * the names of all its class's attributes.
 */
#include "ChangePrinter.h"

#include <vector>

#include "Printer.h"
#include "ZTXAttribute.h"
#include "ZTXClass.h"
#include "ZTXKey.h"
#include "ZTXNoCase.h"

namespace ztxhost {

namespace {

constexpr unsigned kPrimaryKey = 1;

// The names of the attributes whose values a change shows: the fields the
// delta records, else every attribute the image before holds a value of,
// after the attributes of the class's primary key.
std::vector<ZTXString> ShownAttributes(const ZTXClass& cls, const ZTXObject& before,
                                       const ZTXObject& after, const ZTXString& fieldsText) {
    std::vector<ZTXString> names;
    // Keeps the first spelling of a name, ignoring case, and drops names the class does not have.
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
    // Key attributes lead the list. Once one is in, a creation without listed fields shows just
    // the key, because the invalid image before it adds nothing.
    if (const ZTXKey* key = cls.GetKeyP(kPrimaryKey)) {
        for (unsigned i = 0; i < key->GetNbAttribute(); ++i) {
            add(key->GetAttributeP(i)->GetName());
        }
    }
    if (!fieldsText.empty()) {
        std::size_t begin = 0;
        // For "id; name" the pieces are "id" and " name"; begin then becomes 9, past the size of
        // 8, and the loop ends.
        while (begin <= fieldsText.size()) {
            std::size_t end = fieldsText.find_first_of(u";,", begin);
            if (end == ZTXString::npos) {
                end = fieldsText.size();
            }
            ZTXString name = fieldsText.substr(begin, end - begin);
            name.erase(0, name.find_first_not_of(u' '));
            // For an empty name npos + 1 wraps to 0, so erasing from there is still valid.
            name.erase(name.find_last_not_of(u' ') + 1);
            add(name);
            begin = end + 1;
        }
    } else {
        // A creation shows what the object after it holds when no key names
        // the object.
        const ZTXObject& image = before.IsValid() || !names.empty() ? before : after;
        // A vector's value shows where its elements are, which tells a
        // reader nothing; its elements are changes of their own.
        for (unsigned i = 0; image.IsValid() && i < cls.GetNbAttribute(); ++i) {
            if (image.GetData(i).GetType() != ZTX::kEmpty &&
                cls.GetAttributeP(i)->GetType() != ZTX::kVector) {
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

}  // namespace

void PrintChange(std::ostream& out, const ZTXDeltaObject& change, const ZTXString& fieldsText,
                 const ZTXClass& iterated) {
    static const char* const kKinds[] = {"unchanged", "made", "changed", "deleted"};
    const ZTXObject& before = change.GetBefore();
    const ZTXObject& after = change.GetAfter();
    const ZTXObject& shown = after.IsValid() ? after : before;
    const ZTXClass& cls = shown.IsValid() ? *shown.GetClassP() : iterated;
    // The delta type indexes kKinds directly, so the table must keep the order of the
    // enumeration's values. The width of 9 fits "unchanged", the longest word.
    out << "  " << Padded(kKinds[change.GetDeltaType()], 9) << Utf8(cls.GetName());
    if (after.IsValid() && cls.GetAttributeOrder(u"id") >= 0) {
        out << " id " << ValueText(after.GetData(u"id"));
    }
    out << '\n';
    const std::vector<ZTXString> names = ShownAttributes(cls, before, after, fieldsText);
    // An insertion leaves out the side before and a deletion the side after; other kinds print
    // both, with "(none)" for an invalid object.
    if (change.GetDeltaType() != ZTXDeltaObject::kInserted) {
        PrintSide(out, "before:", before, names);
    }
    if (change.GetDeltaType() != ZTXDeltaObject::kDeleted) {
        PrintSide(out, "after: ", after, names);
    }
}

// The object must have a class, which is dereferenced at once. Unlike a change, it shows empty
// values and vectors too.
void PrintValues(std::ostream& out, const ZTXObject& object) {
    const ZTXClass& cls = *object.GetClassP();
    out << "  " << Padded("object", 9) << Utf8(cls.GetName()) << '\n';
    std::vector<ZTXString> names;
    for (unsigned i = 0; i < cls.GetNbAttribute(); ++i) {
        names.push_back(cls.GetAttributeP(i)->GetName());
    }
    PrintSide(out, "values:", object, names);
}

}  // namespace ztxhost
