/*
 * Reads a session's catalogue through the client API and writes it as indented text with padded
 * columns. The class, service and signal writers share one path: a list is fetched through
 * Confirmed, copied into a vector, given a heading with its size, then written entry by entry.
 * Failures travel up as false or an empty optional, with the cause kept in failure_, so the first
 * one ends the output and what was written before it stays in the stream. Classes go deepest: each
 * one's head line is followed by its fields and links, then by the key and indexes that differ
 * from its base class.
 */
#include "CatalogueReport.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <iomanip>

#include "ApiText.h"
#include "NXApi.h"

namespace catalogue_example {

namespace {

// Least widths of the first columns of a row. A longer text pushes the rest of its own row to the
// right and is not cut.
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

// A type's numeric value is its index into kNames, so the order of the entries matters and a new
// one belongs at the place of its value. The table covers 0 to 23; a value of 30 reads "type 30",
// and a negative one turns into a huge index and takes the same way out.
std::string TypeName(NXFieldType type) {
    static constexpr std::array<const char*, 24> kNames = {
        "none",      "record id", "boolean",  "integer", "duration",       "double",
        "date-time", "unsigned",  "unsigned", "string",  "enumeration",    "reference",
        "condition", "null",      "link",     "money",   "blob",           "any",
        "date-time", "duration",  "date",     "time",    "64-bit integer", "64-bit unsigned"};
    const auto index = static_cast<std::size_t>(type);
    return index < kNames.size() ? kNames[index] : "type " + std::to_string(type);
}

// The separator depends on whether text has been gathered yet, not on the position: "a" and "b"
// give "a, b", and an empty first part adds nothing, not even a separator.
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

// The result ends in at least one space, so that neighbouring columns never touch: at width 14 a
// name of 5 characters gets 9 spaces, and one of exactly 14 still gets one.
std::string Padded(const std::string& text, std::size_t width) {
    return text.size() < width ? text + std::string(width - text.size(), ' ') : text + ' ';
}

// Seconds since 1970 as a date and time in UTC.
std::string UtcDateTime(ULONG seconds) {
    // gmtime_r fills the local struct instead of a buffer shared by the process. 86400 gives
    // "1970-01-02 00:00:00 UTC"; with a four-digit year the text takes 23 characters and its end
    // mark, within the 32.
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    gmtime_r(&time, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
    return text;
}

// %g keeps six significant digits and drops trailing zeros: 2.50 reads "2.5", and 1234567 reads
// "1.23457e+06".
std::string NumberText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// The client API counts no object of a built-in class (a name that begins
// with "_DB", in any case): it answers -1 without asking the server.
bool IsBuiltInName(const std::string& name) {
    // The length is tested first, so that the three characters exist. toupper needs the cast
    // because a plain char may be negative, as the bytes of non-ASCII UTF-8 letters can be.
    return name.size() >= 3 && name[0] == '_' &&
           std::toupper(static_cast<unsigned char>(name[1])) == 'D' &&
           std::toupper(static_cast<unsigned char>(name[2])) == 'B';
}

// Null gives an empty list whatever the count says. The elements are copied as they are: a pointer
// inside one still points to the text where the API keeps it.
template <class T>
std::vector<T> Copied(const T* first, UINT count) {
    return first != nullptr ? std::vector<T>(first, first + count) : std::vector<T>();
}

}  // namespace

// Callers ask this after reading and before they judge an answer, so that a lost connection is
// reported as such and not as a missing class or a refused count.
bool CatalogueReport::Sound(const std::string& what) {
    if (const std::optional<std::string> broken = watch_.Failure()) {
        return Fail("the connection failed while reading " + what + " (" + *broken + ")");
    }
    return true;
}

// The first message wins, since later failures are often only its consequences. The constant false
// lets a caller note the failure and leave in one statement; in "Sound(...) && Fail(...)" the
// result is false either way, and only the message differs.
bool CatalogueReport::Fail(const std::string& failure) {
    if (failure_.empty()) {
        failure_ = failure;
    }
    return false;
}

// The result type follows from ask, so any container with empty() will do, whether of names,
// FieldInfo or numbers. Callers must keep two outcomes apart: no value means the report has
// failed, while a value holding an empty list means that there is nothing to show.
template <class Ask>
auto CatalogueReport::Confirmed(const std::string& what, Ask&& ask)
    -> std::optional<decltype(ask())> {
    auto answer = ask();
    if (!Sound(what)) {
        return std::nullopt;
    }
    if (!answer.empty()) {
        return answer;
    }
    // The connection is checked after this second request as well, because it may break between
    // the two and leave another empty answer that proves nothing.
    const auto again = ask();
    if (!Sound(what)) {
        return std::nullopt;
    }
    if (!again.empty()) {
        Fail("the request for " + what +
             " failed: the client API answered it with nothing, then with something when it "
             "was asked again (it gives a failed catalogue request no code)");
        return std::nullopt;
    }
    return answer;
}

void CatalogueReport::Heading(const std::string& title) {
    out_ << title << "\n" << std::string(title.size(), '=') << "\n\n";
}

// A null group adds no column at all, while an empty one adds ten spaces, which keeps the names
// below a labelled row aligned.
void CatalogueReport::Row(const std::string& indent, const char* group, const std::string& name,
                          const std::string& description, const std::vector<std::string>& notes) {
    std::string line = indent;
    if (group != nullptr) {
        line += Padded(group, kGroupWidth);
    }
    line += Padded(name, kNameWidth);
    // The description is padded only when notes follow it. An empty description, as for a signal
    // without arguments, leaves the padding of the name at the end of the line, which the loop
    // below removes.
    line += notes.empty() ? description : Padded(description, kDescriptionWidth) + Joined(notes);
    while (!line.empty() && line.back() == ' ') {
        line.pop_back();
    }
    out_ << line << "\n";
}

// Results stay in depths_ as long as the report lives, so a class asks for its base only once. A
// root has depth 0, its child 1, a grandchild 2. In a cycle where A has base B and B has base A,
// Depth(A) enters A as 0, B finds that and becomes 1, and A ends as 2. The connection is not
// checked here; WriteClass does so before it writes the indent.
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
    const auto names = Confirmed("the list of classes", [&] {
        UINT count = 0;
        const NXChar** texts = NXGetHierTableNames(session_, &count);
        return Texts(texts, count);
    });
    if (!names) {
        return false;
    }
    // Written only once the list is confirmed, so a refused list leaves no heading behind. The
    // classes then keep the order of the API's list, and Depth sets nothing but their indent.
    Heading("Classes (" + std::to_string(names->size()) + ")");
    for (const std::string& name : *names) {
        if (!WriteClass(name)) {
            return false;
        }
    }
    return true;
}

// Gathers what the head line needs, checks the connection once for all of it, and only then
// writes, so that no head line is built from the answers of a broken connection.
bool CatalogueReport::WriteClass(const std::string& name) {
    // A class that the server listed has an id.
    const int id = NXGetClassID(session_, Api(name));
    if (id == -1) {
        return Sound("class " + name) &&
               Fail(name.empty() ? "the server listed a class without a name"
                                 : "cannot read the class " + name +
                                       ": the client API knows no class of that name "
                                       "(NXGetClassID answered -1), though the server listed it");
    }
    // Four spaces for each ancestor: a class of depth 2 starts after 8 spaces, and its rows after
    // 12.
    const std::string indent(static_cast<std::size_t>(Depth(name)) * 4, ' ');
    const std::string base = Text(NXGetBaseClass(session_, Api(name)));
    std::vector<std::string> facts = {"id " + std::to_string(id)};
    const LONG flags = NXGetClassFlags(session_, Api(name));
    const std::pair<LONG, const char*> kFlagWords[] = {
        {kClassVirtual, "virtual"}, {kClassComputed, "computed"},   {kClassPrivate, "private"},
        {kClassNNLink, "NN link"},  {kClassTransient, "transient"}, {kClassBuiltIn, "built in"}};
    // Each known bit adds its word, in the order of the table: flags of 5, which is 1 + 4, give
    // "virtual, private". Other bits are passed over.
    for (const auto& [bit, word] : kFlagWords) {
        if ((flags & bit) != 0) {
            facts.push_back(word);
        }
    }
    const LONG objects = NXGetRecordCount(session_, Api(name));
    if (!Sound("class " + name)) {
        return false;
    }
    // A negative count is accepted only for a built-in name, whose line then shows no count; for
    // any other class it ends the report.
    if (objects >= 0) {
        facts.push_back(std::to_string(objects) + " objects");
    } else if (!IsBuiltInName(name)) {
        return Fail("cannot count the objects of class " + name + ": the server refused the count");
    }
    // Gives a line such as "Order : Record  (id 7, virtual, 12 objects)"; a class without a base
    // leaves out the colon part.
    out_ << indent << name << (base.empty() ? "" : " : " + base) << "  (" << Joined(facts) << ")\n";
    if (!WriteFields(name, indent + "    ") || !WriteKeyAndIndexes(name, base, indent + "    ")) {
        return false;
    }
    out_ << "\n";
    // Covers the calls made for the rows that are not checked one by one, such as the default
    // values, the enumeration texts and the uniqueness of an index.
    return Sound("class " + name);
}

bool CatalogueReport::WriteFields(const std::string& className, const std::string& indent) {
    const auto fields = Confirmed("the fields of class " + className, [&] {
        UINT count = 0;
        const FieldInfo* fields = NXGetFields(session_, Api(className), 0, &count);
        return Copied(fields, count);
    });
    if (!fields) {
        return false;
    }
    // The class's own fields come first, then its links.
    for (std::size_t i = 0; i < fields->size(); ++i) {
        const FieldInfo& field = (*fields)[i];
        // Only the first row of a group carries its label. A string, an integer and two links are
        // labelled "fields", "", "links", ""; when the very first entry is a link, "links"
        // replaces "fields".
        const char* group = i == 0 ? "fields" : "";
        if (field.type == NXFT_LINK && (i == 0 || (*fields)[i - 1].type != NXFT_LINK)) {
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
        // The value 3 adds both this note and the next, 0 only this one and 1 only the next; other
        // values add neither.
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
        const std::optional<std::string> description = Describe(field);
        if (!description) {
            return false;
        }
        Row(indent, group, Text(field.name), *description, notes);
    }
    return true;
}

// Only an enumeration sends a request that is confirmed here, so it is the only type for which
// this can return no value.
std::optional<std::string> CatalogueReport::Describe(const FieldInfo& field) {
    switch (field.type) {
        case NXFT_STRING:
            return field.length > 0 ? "string, up to " + std::to_string(field.length) : "string";
        case NXFT_OBJECT_REF:
            return "reference to " + Text(field.refTable);
        case NXFT_LINK: {
            // In a link refField is the field named after "by"; in an enumeration the same member
            // gives the name before the colon.
            std::string link = "to " + Text(field.refTable);
            // A road that answers narrow texts gives an empty text where
            // another gives none.
            if (!Text(field.refField).empty()) {
                link += " by " + Text(field.refField);
            }
            if (field.nnLink != 0) {
                link += " through " + Text(field.linkName);
            }
            return link;
        }
        case NXFT_ENUM: {
            const auto values = Confirmed("the values of " + Text(field.refField), [&] {
                UINT count = 0;
                const int* values = NXGetValueList(session_, field.valueListId, &count);
                return Copied(values, count);
            });
            if (!values) {
                return std::nullopt;
            }
            std::vector<std::string> texts;
            for (const int value : *values) {
                texts.push_back(Text(NXGetValueListText(session_, field.valueListId, value)));
            }
            // Gives a text such as "OrderStatus: Open | Closed".
            return Text(field.refField) + ": " + Joined(texts, " | ");
        }
        default:
            return TypeName(field.type);
    }
}

// An empty result means that there is no default to show. A default that is itself an empty string
// still yields its two quotes, so the caller can tell them apart.
std::string CatalogueReport::DefaultOf(const std::string& className, const FieldInfo& field) {
    if (field.type == NXFT_LINK) {
        return "";
    }
    // Api only points into the string it is given. The temporary made by Text lives until the end
    // of this statement, long enough for the call; a pointer kept beyond that would dangle.
    const RecordField* value =
        NXGetFieldDefaultValue(session_, Api(className), Api(Text(field.name)));
    if (value == nullptr) {
        return "";
    }
    // The type of the value picks the member to read, and the type of the field decides how a
    // whole number is shown: as the enumeration's text for an enumeration field, else as digits.
    switch (value->type) {
        case NXFT_BOOL:
            return value->value.boolValue != 0 ? "true" : "false";
        case NXFT_INT:
        case NXFT_ENUM:
            if (field.type == NXFT_ENUM) {
                return Text(NXGetValueListText(session_, field.valueListId, value->value.intValue));
            }
            return std::to_string(value->value.intValue);
        case NXFT_DOUBLE:
        case NXFT_MONEY:
            return NumberText(value->value.doubleValue);
        case NXFT_DATETIME:
            return UtcDateTime(value->value.dateTime);
        case NXFT_STRING:
            return "\"" + Text(value->value.text) + "\"";
        default:
            // For other types the name of the type stands in place of the value, as in
            // "(duration)".
            return "(" + TypeName(value->type) + ")";
    }
}

// An empty index name asks for the class's key, and the text for failure messages changes with it:
// "the key of class Order" or "the fields of index ByDate of class Order".
std::optional<std::vector<std::string>> CatalogueReport::IndexFields(const std::string& className,
                                                                     const std::string& index,
                                                                     int longFormat) {
    const std::string what =
        (index.empty() ? "the key" : "the fields of index " + index) + " of class " + className;
    return Confirmed(what, [&] {
        UINT count = 0;
        const NXChar** names =
            NXGetIndexFields(session_, Api(className), Api(index), longFormat, &count);
        return Texts(names, count);
    });
}

bool CatalogueReport::WriteKeyAndIndexes(const std::string& className, const std::string& base,
                                         const std::string& indent) {
    const auto indexes = [&](const std::string& name) {
        return Confirmed("the indexes of class " + name, [&] {
            UINT count = 0;
            const NXChar** names = NXGetGlobalIndexes(session_, Api(name), &count);
            return Texts(names, count);
        });
    };
    // What the class inherits unchanged is shown with its base class.
    const auto key = IndexFields(className, "", 0);
    // A class without a base gets a present but empty list, so that a missing value below can only
    // mean a failed request.
    const auto baseKey = base.empty() ? std::optional<std::vector<std::string>>(std::in_place)
                                      : IndexFields(base, "", 0);
    if (!key || !baseKey) {
        return false;
    }
    // With a base key of Id, a class whose key is Id gets no row, and one whose key is Id, Line
    // does. The longer form is asked for only when a row is due, and noted only when it differs.
    if (!key->empty() && (base.empty() || *key != *baseKey)) {
        const auto longKey = IndexFields(className, "", 1);
        if (!longKey) {
            return false;
        }
        Row(indent, "key", "primary", Joined(*key),
            *longKey != *key ? std::vector<std::string>{"in full: " + Joined(*longKey)}
                             : std::vector<std::string>{});
    }
    const auto baseIndexes =
        base.empty() ? std::optional<std::vector<std::string>>(std::in_place) : indexes(base);
    const auto names = indexes(className);
    if (!baseIndexes || !names) {
        return false;
    }
    const char* group = "indexes";
    for (const std::string& index : *names) {
        const auto fields = IndexFields(className, index, 0);
        if (!fields) {
            return false;
        }
        // Inheritance is judged by name alone, so the fields must be compared too: ByDate over
        // Date in both classes is skipped, while ByDate over Date, Number in this class is shown
        // with a note.
        const bool inherited =
            std::find(baseIndexes->begin(), baseIndexes->end(), index) != baseIndexes->end();
        if (inherited) {
            const auto baseFields = IndexFields(base, index, 0);
            if (!baseFields) {
                return false;
            }
            if (*baseFields == *fields) {
                continue;
            }
        }
        std::vector<std::string> notes;
        if (NXIsIndexUnique(session_, Api(className), Api(index)) != 0) {
            notes.push_back("unique");
        }
        if (inherited) {
            notes.push_back("inherited, with more fields");
        }
        Row(indent, group, index, fields->empty() ? "(no fields)" : Joined(*fields), notes);
        // Cleared only after a row is written. Skipped indexes leave the loop earlier, so the
        // label lands on the first index that is shown.
        group = "";
    }
    return true;
}

// Asks for the list twice, once whole and once without the private services; a name found only in
// the whole list is marked private.
bool CatalogueReport::WriteServices() {
    const auto services = [&](const std::string& what, int skipPrivate) {
        return Confirmed(what, [&] {
            UINT count = 0;
            const NXChar** names = NXGetAvailableServices(server_, nullptr, &count, skipPrivate);
            return Texts(names, count);
        });
    };
    const auto names = services("the list of services", 0);
    // The second list is asked for only if the first arrived, and a failure of either leaves
    // publicNames without a value, so the one test below covers both.
    const auto publicNames = names ? services("the list of public services", 1) : std::nullopt;
    if (!publicNames) {
        return false;
    }
    Heading("Services (" + std::to_string(names->size()) + ")");
    for (const std::string& name : *names) {
        // Both start as refused, and below only NXSA_GRANTED reads as allowed, so an access that
        // the call left alone is shown as refused.
        NXServiceAccess root = NXSA_REFUSED;
        NXServiceAccess version = NXSA_REFUSED;
        // A service that the server listed has an access.
        if (const int code = NXGetServiceAccess(session_, Api(name), &root, &version); code != 0) {
            // The API's code for "no such service" says nothing by its text.
            const std::string cause =
                code == -2 ? "error -2: the client API finds no service of that name, or cannot "
                             "read the server's catalogue of services"
                           : Cause(code);
            return Sound("service " + name) &&
                   Fail("cannot read the access to service " + name + " (" + cause + ")");
        }
        const std::string access = std::string("root ") +
                                   (root == NXSA_GRANTED ? "allowed" : "refused") + ", versions " +
                                   (version == NXSA_GRANTED ? "allowed" : "refused");
        const bool isPublic =
            std::find(publicNames->begin(), publicNames->end(), name) != publicNames->end();
        Row("", nullptr, name, access,
            isPublic ? std::vector<std::string>{} : std::vector<std::string>{"private"});
    }
    out_ << "\n";
    return true;
}

bool CatalogueReport::WriteSignals() {
    const auto names = Confirmed("the list of signals", [&] {
        UINT count = 0;
        const NXChar** texts = NXGetAvailableSignals(session_, &count);
        return Texts(texts, count);
    });
    if (!names) {
        return false;
    }
    Heading("Signals (" + std::to_string(names->size()) + " public)");
    for (const std::string& name : *names) {
        // A signal without arguments is asked about twice, as an empty list is, and then gets a
        // row with its name alone.
        const auto args = Confirmed("the arguments of signal " + name, [&] {
            UINT count = 0;
            const SvcArgInfo* args = NXGetSignalArgsInfo(session_, Api(name), &count);
            return Copied(args, count);
        });
        if (!args) {
            return false;
        }
        std::vector<std::string> described;
        for (const SvcArgInfo& arg : *args) {
            // Builds texts such as "Ids: integer list (optional)", with the words in that fixed
            // order.
            std::string text = Text(arg.name) + ": " + TypeName(arg.type);
            if (arg.isArray != 0) {
                text += " list";
            }
            if (arg.mandatory == 0) {
                text += " (optional)";
            }
            described.push_back(text);
        }
        Row("", nullptr, name, Joined(described), {});
    }
    return true;
}

}  // namespace catalogue_example
