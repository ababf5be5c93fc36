#include "CatalogueReport.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <iomanip>

#include "ApiText.h"
#include "NXApi.h"

namespace catalogue_example {

namespace {

constexpr std::size_t kGroupWidth = 10;
constexpr std::size_t kNameWidth = 14;
constexpr std::size_t kDescriptionWidth = 40;

// Class flag bits as the server gives them.
constexpr LONG kClassVirtual = 1;
constexpr LONG kClassComputed = 2;
constexpr LONG kClassPrivate = 4;
constexpr LONG kClassNNLink = 8;
constexpr LONG kClassTransient = 16;
constexpr LONG kClassBuiltIn = 32;

std::string TypeName(NXFieldType type) {
    static constexpr std::array<const char*, 24> kNames = {
        "none",      "record id", "boolean",  "integer", "duration",       "double",
        "date-time", "unsigned",  "unsigned", "string",  "enumeration",    "reference",
        "condition", "null",      "link",     "money",   "blob",           "any",
        "date-time", "duration",  "date",     "time",    "64-bit integer", "64-bit unsigned"};
    const auto index = static_cast<std::size_t>(type);
    return index < kNames.size() ? kNames[index] : "type " + std::to_string(type);
}

std::string Joined(const std::vector<std::string>& parts, const char* separator = ", ") {
    std::string joined;
    for (const std::string& part : parts) {
        if (!joined.empty()) {
            joined += separator;
        }
        joined += part;
    }
    return joined;
}

std::string Padded(const std::string& text, std::size_t width) {
    return text.size() < width ? text + std::string(width - text.size(), ' ') : text + ' ';
}

// Seconds since 1970 as a date and time in UTC.
std::string UtcDateTime(ULONG seconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    gmtime_r(&time, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
    return text;
}

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

}  // namespace

bool CatalogueReport::Sound(const std::string& what) {
    if (const std::optional<std::string> broken = watch_.Failure()) {
        return Fail("the connection failed while reading " + what + " (" + *broken + ")");
    }
    return true;
}

bool CatalogueReport::Fail(const std::string& failure) {
    if (failure_.empty()) {
        failure_ = failure;
    }
    return false;
}

void CatalogueReport::Heading(const std::string& title) {
    out_ << title << "\n" << std::string(title.size(), '=') << "\n\n";
}

void CatalogueReport::Row(const std::string& indent, const char* group, const std::string& name,
                          const std::string& description, const std::vector<std::string>& notes) {
    std::string line = indent;
    if (group != nullptr) {
        line += Padded(group, kGroupWidth);
    }
    line += Padded(name, kNameWidth);
    line += notes.empty() ? description : Padded(description, kDescriptionWidth) + Joined(notes);
    while (!line.empty() && line.back() == ' ') {
        line.pop_back();
    }
    out_ << line << "\n";
}

int CatalogueReport::Depth(const std::string& className) {
    auto known = depths_.find(className);
    if (known != depths_.end()) {
        return known->second;
    }
    // Entered first, so that a hierarchy in a cycle ends.
    depths_[className] = 0;
    const std::string base = Text(NXGetBaseClass(session_, Api(className)));
    const int depth = base.empty() ? 0 : Depth(base) + 1;
    depths_[className] = depth;
    return depth;
}

bool CatalogueReport::WriteClasses() {
    UINT count = 0;
    const NXChar** names = NXGetHierTableNames(session_, &count);
    if (!Sound("the list of classes")) {
        return false;
    }
    Heading("Classes (" + std::to_string(count) + ")");
    for (const std::string& name : Texts(names, count)) {
        if (!WriteClass(name)) {
            return false;
        }
    }
    return true;
}

bool CatalogueReport::WriteClass(const std::string& name) {
    // A class that the server listed has an id.
    const int id = NXGetClassID(session_, Api(name));
    if (id == -1) {
        return Sound("class " + name) && Fail("cannot read the class " + name);
    }
    const std::string indent(static_cast<std::size_t>(Depth(name)) * 4, ' ');
    const std::string base = Text(NXGetBaseClass(session_, Api(name)));
    std::vector<std::string> facts = {"id " + std::to_string(id)};
    const LONG flags = NXGetClassFlags(session_, Api(name));
    const std::pair<LONG, const char*> kFlagWords[] = {
        {kClassVirtual, "virtual"}, {kClassComputed, "computed"},   {kClassPrivate, "private"},
        {kClassNNLink, "NN link"},  {kClassTransient, "transient"}, {kClassBuiltIn, "built in"}};
    for (const auto& [bit, word] : kFlagWords) {
        if ((flags & bit) != 0) {
            facts.push_back(word);
        }
    }
    // A count that the server refuses is left out; a broken connection is
    // not.
    const LONG objects = NXGetRecordCount(session_, Api(name));
    if (objects >= 0) {
        facts.push_back(std::to_string(objects) + " objects");
    }
    if (!Sound("class " + name)) {
        return false;
    }
    out_ << indent << name << (base.empty() ? "" : " : " + base) << "  (" << Joined(facts) << ")\n";
    WriteFields(name, indent + "    ");
    WriteKeyAndIndexes(name, base, indent + "    ");
    out_ << "\n";
    return Sound("class " + name);
}

void CatalogueReport::WriteFields(const std::string& className, const std::string& indent) {
    UINT count = 0;
    const FieldInfo* fields = NXGetFields(session_, Api(className), 0, &count);
    // The class's own fields come first, then its links.
    for (UINT i = 0; i < count; ++i) {
        const FieldInfo& field = fields[i];
        const char* group = i == 0 ? "fields" : "";
        if (field.type == NXFT_LINK && (i == 0 || fields[i - 1].type != NXFT_LINK)) {
            group = "links";
        }
        std::vector<std::string> notes;
        if (field.required != 0) {
            notes.push_back("required");
        }
        if ((field.flags & NXFI_COMPUTED) != 0) {
            notes.push_back("computed");
        }
        if ((field.flags & NXFI_PRIVATE) != 0) {
            notes.push_back("private");
        }
        if ((field.flags & NXFI_BUILT_IN) != 0) {
            notes.push_back("built in");
        }
        if (field.visibility == 0 || field.visibility == 3) {
            notes.push_back("not exported");
        }
        if (field.visibility == 1 || field.visibility == 3) {
            notes.push_back("not imported");
        }
        const std::string defaultValue = DefaultOf(className, field);
        if (!defaultValue.empty()) {
            notes.push_back("default " + defaultValue);
        }
        Row(indent, group, Text(field.name), Describe(field), notes);
    }
}

std::string CatalogueReport::Describe(const FieldInfo& field) {
    switch (field.type) {
        case NXFT_STRING:
            return field.length > 0 ? "string, up to " + std::to_string(field.length) : "string";
        case NXFT_OBJECT_REF:
            return "reference to " + Text(field.refTable);
        case NXFT_LINK: {
            std::string link = "to " + Text(field.refTable);
            if (field.refField != nullptr) {
                link += " by " + Text(field.refField);
            }
            if (field.nnLink != 0) {
                link += " through " + Text(field.linkName);
            }
            return link;
        }
        case NXFT_ENUM: {
            UINT count = 0;
            const int* values = NXGetValueList(session_, field.valueListId, &count);
            std::vector<std::string> texts;
            for (UINT i = 0; i < count; ++i) {
                texts.push_back(Text(NXGetValueListText(session_, field.valueListId, values[i])));
            }
            return Text(field.refField) + ": " + Joined(texts, " | ");
        }
        default:
            return TypeName(field.type);
    }
}

std::string CatalogueReport::DefaultOf(const std::string& className, const FieldInfo& field) {
    if (field.type == NXFT_LINK) {
        return "";
    }
    const RecordField* value =
        NXGetFieldDefaultValue(session_, Api(className), Api(Text(field.name)));
    if (value == nullptr) {
        return "";
    }
    switch (value->type) {
        case NXFT_BOOL:
            return value->value.boolValue != 0 ? "true" : "false";
        case NXFT_INT:
            if (field.type == NXFT_ENUM) {
                return Text(NXGetValueListText(session_, field.valueListId, value->value.intValue));
            }
            return std::to_string(value->value.intValue);
        case NXFT_DOUBLE:
        case NXFT_MONEY:
            return Number(value->value.doubleValue);
        case NXFT_DATETIME:
            return UtcDateTime(value->value.dateTime);
        case NXFT_STRING:
            return "\"" + Text(value->value.text) + "\"";
        default:
            return "(" + TypeName(value->type) + ")";
    }
}

std::vector<std::string> CatalogueReport::IndexFields(const std::string& className,
                                                      const std::string& index, int longFormat) {
    UINT count = 0;
    const NXChar** names =
        NXGetIndexFields(session_, Api(className), Api(index), longFormat, &count);
    return Texts(names, count);
}

void CatalogueReport::WriteKeyAndIndexes(const std::string& className, const std::string& base,
                                         const std::string& indent) {
    // What the class inherits unchanged is shown with its base class.
    const std::vector<std::string> key = IndexFields(className, "", 0);
    if (!key.empty() && (base.empty() || key != IndexFields(base, "", 0))) {
        const std::vector<std::string> longKey = IndexFields(className, "", 1);
        Row(indent, "key", "primary", Joined(key),
            longKey != key ? std::vector<std::string>{"in full: " + Joined(longKey)}
                           : std::vector<std::string>{});
    }
    UINT count = 0;
    const NXChar** baseNames =
        base.empty() ? nullptr : NXGetGlobalIndexes(session_, Api(base), &count);
    const std::vector<std::string> baseIndexes = Texts(baseNames, base.empty() ? 0 : count);
    const NXChar** names = NXGetGlobalIndexes(session_, Api(className), &count);
    const char* group = "indexes";
    for (const std::string& index : Texts(names, count)) {
        const std::vector<std::string> fields = IndexFields(className, index, 0);
        const bool inherited =
            std::find(baseIndexes.begin(), baseIndexes.end(), index) != baseIndexes.end();
        if (inherited && IndexFields(base, index, 0) == fields) {
            continue;
        }
        std::vector<std::string> notes;
        if (NXIsIndexUnique(session_, Api(className), Api(index)) != 0) {
            notes.push_back("unique");
        }
        if (inherited) {
            notes.push_back("inherited, with more fields");
        }
        Row(indent, group, index, fields.empty() ? "(no fields)" : Joined(fields), notes);
        group = "";
    }
}

bool CatalogueReport::WriteServices() {
    UINT count = 0;
    const NXChar** all = NXGetAvailableServices(server_, nullptr, &count, 0);
    const std::vector<std::string> names = Texts(all, count);
    const NXChar** open = NXGetAvailableServices(server_, nullptr, &count, 1);
    const std::vector<std::string> publicNames = Texts(open, count);
    if (!Sound("the list of services")) {
        return false;
    }
    Heading("Services (" + std::to_string(names.size()) + ")");
    for (const std::string& name : names) {
        NXServiceAccess root = NXSA_REFUSED;
        NXServiceAccess version = NXSA_REFUSED;
        // A service that the server listed has an access.
        if (const int code = NXGetServiceAccess(session_, Api(name), &root, &version); code != 0) {
            return Sound("service " + name) &&
                   Fail("cannot read the access to service " + name + " (" + Cause(code) + ")");
        }
        const std::string access = std::string("root ") +
                                   (root == NXSA_GRANTED ? "allowed" : "refused") + ", versions " +
                                   (version == NXSA_GRANTED ? "allowed" : "refused");
        const bool isPublic =
            std::find(publicNames.begin(), publicNames.end(), name) != publicNames.end();
        Row("", nullptr, name, access,
            isPublic ? std::vector<std::string>{} : std::vector<std::string>{"private"});
    }
    out_ << "\n";
    return true;
}

bool CatalogueReport::WriteSignals() {
    UINT count = 0;
    const NXChar** names = NXGetAvailableSignals(session_, &count);
    if (!Sound("the list of signals")) {
        return false;
    }
    Heading("Signals (" + std::to_string(count) + " public)");
    for (const std::string& name : Texts(names, count)) {
        UINT argCount = 0;
        const SvcArgInfo* args = NXGetSignalArgsInfo(session_, Api(name), &argCount);
        std::vector<std::string> described;
        for (UINT i = 0; i < argCount; ++i) {
            std::string arg = Text(args[i].name) + ": " + TypeName(args[i].type);
            if (args[i].isArray != 0) {
                arg += " list";
            }
            if (args[i].mandatory == 0) {
                arg += " (optional)";
            }
            described.push_back(arg);
        }
        if (!Sound("signal " + name)) {
            return false;
        }
        Row("", nullptr, name, Joined(described), {});
    }
    return true;
}

}  // namespace catalogue_example
