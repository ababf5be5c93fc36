/*
 * Turns framework values, objects, properties and statuses into UTF-8 text for people. Texts cross
 * between the framework's wide strings and UTF-8 through Utf8 and Wide, and single values go
 * through ValueText, on which the object, property and status writers build. ObjectText and
 * ObjectName work as a pair: the first lists an object's values, the second only identifies it,
 * and ObjectText uses the second for objects it refers to. Nothing is kept between calls, but the
 * object writers need an object that has a class.
 */
#include "Printer.h"

#include <algorithm>
#include <iomanip>
#include <sstream>
#include <vector>

#include "KCDateTime.h"
#include "KCString.h"
#include "KCTimeZone.h"
#include "ZTXAttribute.h"
#include "ZTXClass.h"
#include "ZTXKey.h"
#include "ZTXNoCase.h"

namespace ztxhost {

namespace {

const char* SeverityWord(ZTX::StatusType type) {
    switch (type) {
        case ZTX::kWarning:
            return "warning";
        case ZTX::kError:
            return "error";
        case ZTX::kFatal:
            return "fatal";
        default:
            return "success";
    }
}

}  // namespace

std::string Utf8(const ZTXString& text) {
    return KCString(text).AsUTF8();
}

ZTXString Wide(const std::string& text) {
    return KCString::FromUTF8(text).str();
}

std::string Padded(std::string text, std::size_t width) {
    // The larger of the two sizes wins: a name of 2 characters grows to a width of 21, while one
    // of 25 becomes 26 and still keeps a blank before what follows.
    text.resize(std::max(text.size() + 1, width), ' ');
    return text;
}

const char* TypeWord(ZTX::DataType type) {
    switch (type) {
        case ZTX::kBoolean:
            return "boolean";
        case ZTX::kInteger:
            return "integer";
        case ZTX::kFloat:
            return "float";
        case ZTX::kDateTime:
            return "date-time";
        case ZTX::kDuration:
            return "duration";
        case ZTX::kString:
        case ZTX::kWideString:
            return "string";
        case ZTX::kEnumeration:
            return "enumeration";
        case ZTX::kVector:
            return "vector";
        case ZTX::kObject:
            return "object";
        case ZTX::kBlob:
            return "blob";
        case ZTX::kNull:
            return "null";
        case ZTX::kDate:
            return "date";
        case ZTX::kTime:
            return "time";
        default:
            return "empty";
    }
}

namespace {

// The class of an object, and its record id where it has one.
std::string ClassAndId(const ZTXObject& object) {
    std::string name = Utf8(object.GetClassP()->GetName());
    if (HasRecordId(object)) {
        name += " " + ValueText(RecordId(object));
    }
    return name;
}

}  // namespace

std::string ValueText(const ZTXData& value) {
    // Empty and null are answered before the type is looked at, so the conversions below work on a
    // value that is there.
    if (value.IsEmpty()) {
        return "(empty)";
    }
    if (value.IsNull()) {
        return "NULL";
    }
    if (value.GetType() == ZTX::kObject) {
        const ZTXObject object = value.AsObject();
        return object.IsValid() ? ObjectText(object) : "NULL";
    }
    if (value.GetType() == ZTX::kDateTime) {
        // The time zone is handed over explicitly and the suffix is written by hand, so the two
        // have to be changed together.
        KCString text;
        value.AsDateTime(KCDateTime::minimum).AsString(text, KCTimeZone());
        return "\"" + text.AsUTF8() + " UTC\"";
    }
    return Utf8(value.AsString({}, u'"'));
}

void PrintStatus(std::ostream& out, const ZTXStatus& status, const std::string& indent) {
    // Pointers are sorted, because the status is const; they hold only as long as the status does.
    std::vector<const ZTXStatus::Condition*> conditions;
    for (unsigned i = 0; i < status.GetNbStatus(); ++i) {
        conditions.push_back(&status.GetVal(i));
    }
    // The adapter's own fatal conditions (a broken connection, memory that
    // ran out) tell why the others failed, whose client codes are then only
    // what the failure left behind: they lead.
    std::stable_partition(conditions.begin(), conditions.end(), [](const auto* condition) {
        // Codes in the order 9001, fatal -1, 3057 come out as -1, 9001, 3057: the partition is
        // stable, so the others keep their order.
        return condition->type == ZTX::kFatal && condition->code == -1;
    });
    static const ZTXString kMessage = u"ErrorMessage";
    for (const ZTXStatus::Condition* condition : conditions) {
        out << indent << SeverityWord(condition->type) << ' ' << condition->code;
        if (!condition->file.empty()) {
            out << " [" << Utf8(condition->file) << ':' << condition->line << ']';
        }
        // A client API's failure has no text of its own: its message heads
        // the line instead of standing among the contexts.
        const ZTXData* message =
            condition->text.empty() ? condition->FindContext(kMessage) : nullptr;
        out << ": " << Utf8(message != nullptr ? message->AsString() : condition->text) << '\n';
        for (const ZTXStatus::Context& context : condition->contexts) {
            // The context is left out only when it already served as the heading. A condition with
            // a text of its own still lists its ErrorMessage.
            if (message == nullptr || context.name != kMessage) {
                out << indent << "    " << Utf8(context.name) << " = " << ValueText(context.value)
                    << '\n';
            }
        }
    }
}

void PrintProperty(std::ostream& out, const ZTXProperty& property) {
    // For a hidden property the value is not even turned into text; a fixed word takes its place
    // in the column.
    const bool hidden = (property.GetFlags() & ZTXProperty::kHidden) != 0;
    std::ostringstream line;
    line << "  " << std::left << std::setw(14) << Utf8(property.Name()) << ' ' << std::setw(14)
         << (hidden ? std::string("(hidden)") : ValueText(property.Value()));
    if ((property.GetFlags() & ZTXProperty::kRequired) != 0) {
        line << " required";
    }
    // An empty choice stands for a list the adapter has not filled.
    std::string choices;
    for (const ZTXString& choice : property.GetChoice()) {
        if (!choice.empty()) {
            // The first choice shown brings the introduction and later ones a comma: " one of a,
            // b". Without any choice to show, nothing is added.
            choices += (choices.empty() ? " one of " : ", ") + Utf8(choice);
        }
    }
    line << choices;
    std::string text = line.str();
    // The value column is padded even when nothing follows it, so the blanks at the end are cut
    // off.
    text.erase(text.find_last_not_of(' ') + 1);
    out << text << '\n';
    if (!property.GetDescription().empty()) {
        out << "      " << Utf8(property.GetDescription()) << '\n';
    }
}

bool HasRecordId(const ZTXObject& object) {
    const ZTXClass* cls = object.GetClassP();
    // Asks for the attribute's position and not for its value, so a class without "id" is
    // recognised without a failed read.
    return cls != nullptr && cls->GetAttributeOrder(u"id") >= 0;
}

ZTXData RecordId(const ZTXObject& object) {
    return HasRecordId(object) ? object.GetData(u"id") : ZTXData();
}

std::string ObjectText(const ZTXObject& object) {
    const ZTXClass& cls = *object.GetClassP();
    std::string text = ClassAndId(object);
    for (unsigned i = 0; i < cls.GetNbAttribute(); ++i) {
        const ZTXAttribute& attribute = *cls.GetAttributeP(i);
        // The id is skipped because ClassAndId has already put it behind the class name.
        if (attribute.GetType() == ZTX::kVector || !attribute.vIsReadable() ||
            ZTXNoCase::IsEqual(attribute.GetName(), u"id")) {
            continue;
        }
        const ZTXData value = object.GetData(i);
        if (value.IsNull() || value.IsEmpty()) {
            continue;
        }
        // One level only: objects may refer to each other in a circle.
        const ZTXObject referred = value.GetType() == ZTX::kObject ? value.AsObject() : ZTXObject();
        text += "  " + Utf8(attribute.GetName()) + '=' +
                (referred.IsValid() ? ObjectName(referred) : ValueText(value));
    }
    return text;
}

std::string ObjectName(const ZTXObject& object) {
    if (HasRecordId(object)) {
        return ClassAndId(object);
    }
    const ZTXClass& cls = *object.GetClassP();
    std::string name = Utf8(cls.GetName());
    if (cls.GetNbKey() > 0) {
        const ZTXKey& key = *cls.GetKeyP(0);
        for (unsigned i = 0; i < key.GetNbAttribute(); ++i) {
            const ZTXString& attribute = key.GetAttributeP(i)->GetName();
            // The values follow the order of the key's attributes, so a first key over two of them
            // gives "Class A=1, B=2".
            name += (i == 0 ? " " : ", ") + Utf8(attribute) + '=' +
                    ValueText(object.GetData(attribute));
        }
    }
    return name;
}

}  // namespace ztxhost
