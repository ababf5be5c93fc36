/*
 * Answers questions about a session's classes, fields, indexes, signals and value lists from
 * caches that are filled from the server when first needed. Class questions go through Tables(),
 * which loads the list, and Find(), which turns a name into a position shared by tables_ and
 * tableInterfaces_. What the caches lack is asked of the table's interface or the session, with
 * results passed through MapResult, and COM data is copied before it is freed. Returned arrays and
 * texts mostly point into members, so a later question may overwrite an earlier answer.
 */
#include "catalogue/ComCatalogue.h"

#include <algorithm>

#include "core/TempMemoryPool.h"
#include "object/ComValueConversion.h"
#include "server/ComErrors.h"

namespace {

// LoadFieldInfo returns this when it has neither a table interface nor a session; OwnFields treats
// a nonzero result as no answer.
constexpr int kUndefinedError = -2;
// These are bit masks for the flags of a field record: flags of 3 set both required and computed,
// flags of 2 set computed alone.
constexpr LONG kFieldRequired = 1;
constexpr LONG kFieldComputed = 2;

// Names of indexes, fields, classes and signals are matched without regard to case, so "Name" and
// "NAME" are the same.
bool SameName(const KCString& a, const KCString& b) {
    return a.Compare(b, KCString::kNoCase) == 0;
}

// Copies the strings, so that the caller may free the COM vector afterwards. A null data pointer
// gives an empty list whatever the count says.
std::vector<KCString> NamesOf(const VS_StringVector& names) {
    std::vector<KCString> out;
    for (ULONG i = 0; names.data != nullptr && i < names.count; ++i) {
        out.emplace_back(names.data[i]);
    }
    return out;
}

// A copy of the text in `texts`; null for a null or empty text.
const NXChar* Keep(std::deque<KCString>& texts, const OLECHAR* text) {
    // A deque does not move its elements when it grows at the end, so pointers handed out earlier
    // stay valid. In a vector, growth could move the strings and leave those pointers dangling.
    return text == nullptr || *text == u'\0' ? nullptr : texts.emplace_back(text).c_str();
}

}  // namespace

// Fills tables_ with one entry for each record, decodes the fields sent along with it, and then
// fetches the table interfaces.
bool ComCatalogue::RetrieveTableInfo() {
    const com::Ptr<IKvsSession> session = session_.GetPtr();
    if (!session) {
        return false;
    }
    ComRetVal<VS_TableInfoVector> answered;
    // A failure is only noted here: the records that did arrive are still read, the interfaces are
    // still fetched, and the caller learns of it from the return value.
    const bool loaded = MapResult(session->GetTableInfos(answered.Out())) == 0;
    const VS_TableInfoVector& records = answered.Get();
    for (ULONG i = 0; records.data != nullptr && i < records.count; ++i) {
        const VS_TableInfo& record = records.data[i];
        TableInfo info;
        info.name = KCString(record.name);
        info.baseClass = KCString(record.baseClassName);
        info.visibility = static_cast<NXVisibility>(record.visibility);
        info.classId = record.classId;
        info.rootAccess = static_cast<NXAccess>(record.rootAccess);
        info.versionAccess = static_cast<NXAccess>(record.versionAccess);
        info.flags = record.flags;
        for (ULONG k = 0; record.indexes.data != nullptr && k < record.indexes.count; ++k) {
            const VS_IndexInfo& index = record.indexes.data[k];
            info.indexes.push_back(
                {true, KCString(index.name), index.unique != 0, NamesOf(index.fields)});
        }
        // The entry must be in tables_ before its fields are decoded. The decoding looks the table
        // up through Tables(), and with the list still empty that would start this load again from
        // within itself.
        tables_.push_back(std::move(info));
        Fields fields;
        DecodeFieldDescription(fields, texts_, record.fields, tables_.back().name);
        ownFields_.emplace(tables_.back().name, std::move(fields));
    }

    // Every table the server handed out is given back, also when keeping
    // them runs out of memory: a reference left behind would keep the
    // server's session logged in.
    ComInterfaceArray<IKvsTable> tables;
    MapResult(session->GetTables(tables.Count(), tables.Out()));
    // The vector gets its full size first, and a null interface leaves its slot empty. Position i
    // thus still means the same table here as in tables_, which FindTable relies on.
    tableInterfaces_ = std::vector<KCComGitPtr<IKvsTable>>(tables.size());
    for (ULONG i = 0; i < tables.size(); ++i) {
        if (tables[i] != nullptr) {
            tableInterfaces_[i] = tables[i];
        }
    }
    return loaded;
}

// Copies the values into vectors of its own and frees nothing, so the lists stay with the caller.
void ComCatalogue::SetValueLists(const VS_ValueListVector& lists) {
    for (ULONG i = 0; lists.data != nullptr && i < lists.count; ++i) {
        const VS_LongVector& values = lists.data[i].values;
        std::vector<int> copied;
        for (ULONG v = 0; values.data != nullptr && v < values.count; ++v) {
            copied.push_back(values.data[v]);
        }
        valueLists_.emplace(lists.data[i].listId, std::move(copied));
    }
}

std::vector<ComCatalogue::TableInfo>& ComCatalogue::Tables() {
    // An empty list stands for not loaded yet, so a load that brought no table is tried again on
    // the next question, and one that did is not repeated.
    if (tables_.empty()) {
        RetrieveTableInfo();
    }
    return tables_;
}

std::optional<std::size_t> ComCatalogue::Find(const KCString& table) {
    const std::vector<TableInfo>& tables = Tables();
    // A difference in size shows that the index is out of date. While the tables load, tables_
    // grows by one at a time: with one name indexed and two tables present, the index is rebuilt
    // with positions 0 and 1.
    if (nameIndex_.size() != tables.size()) {
        nameIndex_.clear();
        for (std::size_t i = 0; i < tables.size(); ++i) {
            nameIndex_.emplace(tables[i].name, i);
        }
    }
    const auto found = nameIndex_.find(table);
    if (found == nameIndex_.end()) {
        return std::nullopt;
    }
    return found->second;
}

// The pointer leads into tables_, so it must not be kept across anything that adds a table.
ComCatalogue::TableInfo* ComCatalogue::FindInfo(const KCString& table) {
    const std::optional<std::size_t> position = Find(table);
    return position ? &tables_[*position] : nullptr;
}

com::Ptr<IKvsTable> ComCatalogue::FindTable(const KCString& table) {
    const std::optional<std::size_t> position = Find(table);
    // There may be fewer interfaces than tables: none are stored while the table list is still
    // loading, and the server may hand out fewer than it listed.
    if (!position || *position >= tableInterfaces_.size()) {
        return nullptr;
    }
    return tableInterfaces_[*position].GetPtr();
}

// Converts field records and appends them to out, with their texts kept in texts. When a table
// name is given, it also adds link indexes and default values to that table's entry; an empty name
// means conversion alone.
void ComCatalogue::DecodeFieldDescription(Fields& out, std::deque<KCString>& texts,
                                          const VS_FieldInfoVector& records,
                                          const KCString& table) {
    TableInfo* info = table.empty() ? nullptr : FindInfo(table);
    for (ULONG i = 0; records.data != nullptr && i < records.count; ++i) {
        const VS_FieldInfo& record = records.data[i];
        FieldInfo field{};
        field.name = Keep(texts, record.name);
        field.type = ConvertCOMTypeToAPI(record.type);
        field.required = (record.flags & kFieldRequired) != 0 ? 1 : 0;
        field.rootAccess = static_cast<NXAccess>(record.rootAccess);
        field.versionAccess = static_cast<NXAccess>(record.versionAccess);
        field.nnLink = record.link.nnLink;
        field.refTable = Keep(texts, record.refTable);
        field.refField = Keep(texts, record.refField);
        // The list id counts for enum fields alone; other types get -1 in place of whatever the
        // record holds.
        field.valueListId = record.type == VS_FT_ENUM ? record.valueListId : -1;
        field.visibility = static_cast<NXVisibility>(record.visibility);
        field.linkName = Keep(texts, record.link.linkName);
        field.length = record.length;
        field.computed = (record.flags & kFieldComputed) != 0 ? 1 : 0;
        field.flags = record.flags;
        out.push_back(field);
        // A field without a name is still part of the list, but it cannot serve as a key for an
        // index or a default.
        if (info == nullptr || field.name == nullptr) {
            continue;
        }
        const KCString name(field.name);
        const bool indexed =
            std::any_of(info->indexes.begin(), info->indexes.end(),
                        [&](const IndexInfo& index) { return SameName(index.name, name); });
        // A link field also acts as an index under its own name, marked as not global. The test
        // for an existing name keeps the server's own index in force and stops a second decoding
        // from adding the link again.
        if (record.type == VS_FT_LINK && !indexed) {
            info->indexes.push_back(
                {false, name, record.link.unique != 0, NamesOf(record.link.fields)});
        }
        // The lookup comes before the conversion, so decoding the same table again takes no
        // further memory from defaultsPool_ for a default that is already there.
        if (record.defaultValue.type != VS_FT_NONE && info->defaults.count(name) == 0) {
            RecordField value{};
            ConvertCOMValueToAPI(value, record.defaultValue, defaultsPool_);
            info->defaults.emplace(name, value);
        }
    }
}

// A listed table is asked through its interface, another one by name through the session. Either
// way the COM record is freed after decoding, which has copied what it needs.
int ComCatalogue::LoadFieldInfo(Fields& out, const KCString& table, bool chronological) {
    const com::Ptr<IKvsSession> session = session_.GetPtr();
    if (const com::Ptr<IKvsTable> found = FindTable(table)) {
        VS_FieldInfoVector records{};
        const int result =
            MapResult(found->GetFieldInfos(session.Get(), 0, &records, chronological ? 1 : 0));
        // The records start out empty, so if the call fails without writing to them, nothing is
        // decoded; the result goes back to the caller either way.
        DecodeFieldDescription(out, texts_, records, table);
        ComFreeV(records);
        return result;
    }
    if (!session) {
        return kUndefinedError;
    }
    VS_TableInfo record{};
    const int result =
        MapResult(session->GetTableInfo(table.c_str(), &record, chronological ? 1 : 0));
    if (result == 0) {
        // The name is left empty because there is no interface for this table, so its fields are
        // converted without touching an entry in tables_.
        DecodeFieldDescription(out, texts_, record.fields, KCString());
    }
    ComFree(record);
    return result;
}

template <class Strings>
const NXChar** ComCatalogue::Pointers(const Strings& names, UINT& count) {
    // The array holds pointers into the strings of names, not copies. Callers therefore have to
    // pass a container that outlives the call, such as a member, and the result lasts until
    // arrayOut_ is next refilled.
    arrayOut_.clear();
    for (const KCString& name : names) {
        arrayOut_.push_back(name.c_str());
    }
    count = static_cast<UINT>(arrayOut_.size());
    return arrayOut_.empty() ? nullptr : arrayOut_.data();
}

// ---- Class names ---------------------------------------------------------------

const NXChar** ComCatalogue::GetTableNames(UINT& count) {
    if (!tableNamesBuilt_) {
        const std::vector<TableInfo>& tables = Tables();
        // The built flag stays unset here, so that a later question can try the load again.
        if (tables.empty()) {
            count = 0;
            return nullptr;
        }
        // The map sorts and removes duplicates in one go. From "b", "A", "a" it keeps "A" and "b":
        // the second spelling of a name finds its key taken.
        std::map<KCString, bool, KCStringCompare<KCString::kNoCase>> sorted;
        for (const TableInfo& table : tables) {
            sorted.emplace(table.name, true);
        }
        for (const auto& [name, unused] : sorted) {
            tableNames_.push_back(name);
        }
        // The pointers are taken in a second pass, once tableNames_ is complete, as a later append
        // could move the strings they point to.
        for (const KCString& name : tableNames_) {
            tableNamesOut_.push_back(name.c_str());
        }
        tableNamesBuilt_ = true;
    }
    count = static_cast<UINT>(tableNamesOut_.size());
    return tableNamesOut_.data();
}

const NXChar** ComCatalogue::GetTopoTableNames(UINT& count) {
    if (!topoNamesBuilt_) {
        const com::Ptr<IKvsSession> session = session_.GetPtr();
        VS_StringVector names{};
        if (session) {
            MapResult(session->GetClassNamesInHierarchyOrder(&names));
        }
        // Without a session the vector is still empty and yields no names. The strings are copied
        // here, before the next line frees them.
        topoNames_ = NamesOf(names);
        ComFreeV(names);
        for (const KCString& name : topoNames_) {
            topoNamesOut_.push_back(name.c_str());
        }
        topoNamesBuilt_ = true;
    }
    count = static_cast<UINT>(topoNamesOut_.size());
    return topoNamesOut_.empty() ? nullptr : topoNamesOut_.data();
}

const NXChar** ComCatalogue::GetDescendents(const KCString& table, UINT& count) {
    if (subclasses_.empty()) {
        UINT names = 0;
        const NXChar** sorted = GetTableNames(names);
        // Walking the sorted names puts the subclasses of each base in sorted order too: Employee
        // and Customer under Person come out as Customer, Employee.
        for (UINT i = 0; i < names; ++i) {
            const TableInfo* info = FindInfo(KCString(sorted[i]));
            if (info != nullptr && !info->baseClass.empty()) {
                subclasses_[info->baseClass].emplace_back(sorted[i]);
            }
        }
    }
    const auto found = subclasses_.find(table);
    if (found == subclasses_.end()) {
        count = 0;
        arrayOut_.clear();
        return nullptr;
    }
    return Pointers(found->second, count);
}

// Follows the base names upward, starting with the class itself. With C under B and B under A,
// asking whether C descends from A compares C, then B, then A, and succeeds on the third.
bool ComCatalogue::IsTableDescendentOf(const KCString& table, const KCString& ancestor) {
    // A class the catalogue does not know descends from nothing, not even
    // from itself.
    if (FindInfo(table) == nullptr) {
        return false;
    }
    KCString current = table;
    // The walk ends at a root, or after as many steps as there are
    // classes, so that a base-class cycle from the server cannot hold it.
    for (std::size_t steps = 0; steps <= Tables().size(); ++steps) {
        if (SameName(current, ancestor)) {
            return true;
        }
        // The name was compared before this lookup, so a base that a class names but the catalogue
        // does not list can still match as the ancestor.
        const TableInfo* info = FindInfo(current);
        if (info == nullptr || info->baseClass.empty()) {
            return false;
        }
        current = info->baseClass;
    }
    return false;
}

const NXChar* ComCatalogue::GetBaseClass(const KCString& table) {
    const TableInfo* info = FindInfo(table);
    // The name is copied to a member so that the returned pointer outlives this call; it holds
    // until the next question for a base class.
    baseClass_ = info != nullptr ? info->baseClass : KCString();
    return baseClass_.c_str();
}

const NXChar* ComCatalogue::GetClassNameW(int id) {
    for (TableInfo& table : Tables()) {
        // An id of -1 is not known yet and is looked up during the scan. The first search may thus
        // ask the server about several classes, but the scan stops at the match and leaves later
        // ones alone.
        if (table.classId == -1) {
            table.classId = LookupClassID(table.name);
        }
        if (table.classId == id) {
            return table.name.c_str();
        }
    }
    return nullptr;
}

// ---- Class properties -------------------------------------------------------------

NXVisibility ComCatalogue::GetClassVisibility(const KCString& table) {
    const TableInfo* info = FindInfo(table);
    // An unknown class gets the fixed value 3 and no error is reported.
    return info != nullptr ? info->visibility : static_cast<NXVisibility>(3);
}

LONG ComCatalogue::GetClassFlags(const KCString& table) {
    const TableInfo* info = FindInfo(table);
    return info != nullptr ? info->flags : 0;
}

NXAccess ComCatalogue::GetClassRootAccess(const KCString& table) {
    const TableInfo* info = FindInfo(table);
    // As with visibility, an unknown class gets a fixed value, here 1, as it does for version
    // access below.
    return info != nullptr ? info->rootAccess : static_cast<NXAccess>(1);
}

NXAccess ComCatalogue::GetClassVersionAccess(const KCString& table) {
    const TableInfo* info = FindInfo(table);
    return info != nullptr ? info->versionAccess : static_cast<NXAccess>(1);
}

int ComCatalogue::LookupClassID(const KCString& table) {
    TableInfo* info = FindInfo(table);
    if (info == nullptr) {
        return -1;
    }
    // The server is asked only if the table record brought no id. A successful answer is stored in
    // the entry, while a failure leaves -1 there, so the next call asks again.
    if (info->classId == -1) {
        if (const com::Ptr<IKvsTable> found = FindTable(table)) {
            LONG id = -1;
            if (MapResult(found->GetClassId(&id)) == 0) {
                info->classId = id;
            }
        }
    }
    return info->classId;
}

// ---- Indexes ---------------------------------------------------------------------

const NXChar** ComCatalogue::GetGlobalIndexes(const KCString& table, UINT& count) {
    std::vector<KCString> names;
    if (const TableInfo* info = FindInfo(table)) {
        for (const IndexInfo& index : info->indexes) {
            if (index.global) {
                names.push_back(index.name);
            }
        }
    }
    // The names move into a member first because Pointers stores addresses only; those of the
    // local vector would be dead on return.
    indexFields_ = std::move(names);
    return Pointers(indexFields_, count);
}

const NXChar** ComCatalogue::GetIndexFields(const KCString& table, const KCString& index,
                                            bool longFormat, UINT& count) {
    // Clearing first means that an unknown table or a refused question gives an empty answer and
    // not the fields of the previous one.
    indexFields_.clear();
    // The long format is not held in the cache, so leaving info null skips the search and sends
    // the question to the server.
    const TableInfo* info = longFormat ? nullptr : FindInfo(table);
    const IndexInfo* cached = nullptr;
    for (std::size_t i = 0; info != nullptr && i < info->indexes.size(); ++i) {
        if (SameName(info->indexes[i].name, index)) {
            cached = &info->indexes[i];
            break;
        }
    }
    if (cached != nullptr) {
        indexFields_ = cached->fields;
    } else if (const com::Ptr<IKvsTable> found = FindTable(table)) {
        ComRetVal<VS_StringVector> names;
        // A refused answer must reach the error callback: a class read
        // without its key would otherwise look keyless to the caller.
        if (MapResult(found->GetIndexFieldNames(index.c_str(), longFormat ? 1 : 0, names.Out())) ==
            0) {
            indexFields_ = NamesOf(names.Get());
        }
    }
    return Pointers(indexFields_, count);
}

// The cached indexes are tried first, including those made from link fields; the server is asked
// only about a name not found there.
bool ComCatalogue::IsIndexUnique(const KCString& table, const KCString& index) {
    if (const TableInfo* info = FindInfo(table)) {
        for (const IndexInfo& cached : info->indexes) {
            if (SameName(cached.name, index)) {
                return cached.unique;
            }
        }
    }
    const com::Ptr<IKvsTable> found = FindTable(table);
    BYTE unique = 0;
    if (found) {
        MapResult(found->IsIndexUnique(index.c_str(), &unique));
    }
    return unique != 0;
}

// ---- Fields ---------------------------------------------------------------------

const FieldInfo* ComCatalogue::GetFields(const KCString& table, bool withInherited, UINT& count,
                                         bool chronological) {
    // The list comes first: loading it caches the own fields of its classes.
    Tables();
    // Null means the fields could not be loaded. The caller sees the same for a class without
    // fields: a null pointer and a count of 0.
    const Fields* answer = OwnFields(table, chronological);
    if (answer == nullptr) {
        count = 0;
        return nullptr;
    }
    // For a class without a base its own fields are already the full list, so nothing is joined or
    // cached a second time.
    if (withInherited && !BaseOf(table).empty()) {
        answer = &AllFields(table, *answer);
    }
    count = static_cast<UINT>(answer->size());
    return answer->empty() ? nullptr : answer->data();
}

const FieldInfo* ComCatalogue::FindField(const KCString& table, const KCString& field) {
    // Without this test GetFields would ask the session by name for a class that is not in the
    // list.
    if (FindInfo(table) == nullptr) {
        return nullptr;
    }
    UINT count = 0;
    const FieldInfo* fields = GetFields(table, true, count, false);
    // The fields of the bases come first in this list and the first match wins, so a name found in
    // both base and subclass gives the field of the base.
    for (UINT i = 0; i < count; ++i) {
        if (SameName(KCString(fields[i].name), field)) {
            return &fields[i];
        }
    }
    return nullptr;
}

// Returns a pointer into the cache. AllFields holds several of these while it loads more classes,
// so ownFields_ has to be a container whose entries stay in place on insertion.
const ComCatalogue::Fields* ComCatalogue::OwnFields(const KCString& table, bool chronological) {
    auto own = ownFields_.find(table);
    if (own == ownFields_.end()) {
        Fields loaded;
        // A failure is not stored, so the next question for this table asks the server again.
        if (LoadFieldInfo(loaded, table, chronological) != 0) {
            return nullptr;
        }
        own = ownFields_.emplace(table, std::move(loaded)).first;
    }
    return &own->second;
}

const ComCatalogue::Fields& ComCatalogue::AllFields(const KCString& table, const Fields& own) {
    const auto cached = allFields_.find(table);
    if (cached != allFields_.end()) {
        return cached->second;
    }
    // The bases, nearest first.  The walk ends at a root, at a base whose
    // fields cannot be had, or at a class it has passed already, so that a
    // base-class cycle from the server takes each class of it once and
    // cannot hold the walk for longer than there are classes.
    std::vector<KCString> passed{table};
    // The chain starts with the class's own fields and grows towards the root.
    std::vector<const Fields*> chain{&own};
    for (KCString base = BaseOf(table); !base.empty(); base = BaseOf(base)) {
        const bool again = std::any_of(passed.begin(), passed.end(),
                                       [&](const KCString& name) { return SameName(name, base); });
        const Fields* fields = again ? nullptr : OwnFields(base, false);
        if (fields == nullptr) {
            break;
        }
        passed.push_back(base);
        chain.push_back(fields);
    }
    Fields joined;
    // Read backwards, the chain puts the root first: for C under B under A it holds C, B, A, and
    // the joined list has the fields of A, then B, then C.
    for (auto fields = chain.rbegin(); fields != chain.rend(); ++fields) {
        joined.insert(joined.end(), (*fields)->begin(), (*fields)->end());
    }
    return allFields_.emplace(table, std::move(joined)).first->second;
}

// An unknown class gives an empty name just as a root does, and that ends the walk in AllFields.
KCString ComCatalogue::BaseOf(const KCString& table) {
    const TableInfo* info = FindInfo(table);
    return info != nullptr ? info->baseClass : KCString();
}

// The defaults were stored while the table's fields were decoded, so no further server call is
// made for one. The pointer leads into the table's entry, which keeps ownership.
const RecordField* ComCatalogue::GetDefaultFieldValue(const KCString& table,
                                                      const KCString& field) {
    const TableInfo* info = FindInfo(table);
    if (info == nullptr) {
        return nullptr;
    }
    const auto found = info->defaults.find(field);
    return found != info->defaults.end() ? &found->second : nullptr;
}

// ---- Table interface questions ----------------------------------------------------

LONG ComCatalogue::GetRootTableRecordCount(const KCString& table) {
    constexpr LONG kNoCount = -1;
    const com::Ptr<IKvsTable> found = FindTable(table);
    LONG count = 0;
    // The interface is tested first, so the call is made only on a table that was found. Both
    // failures give -1, as 0 is a valid count for an empty table.
    if (!found || MapResult(found->GetRecordCount(&count)) != 0) {
        return kNoCount;
    }
    return count;
}

bool ComCatalogue::IsFieldValid(const KCString& table, const KCString& expression) {
    // Starts at 0, so an unknown table makes the expression invalid.
    BYTE valid = 0;
    if (const com::Ptr<IKvsTable> found = FindTable(table)) {
        MapResult(found->IsFieldValid(expression.c_str(), &valid));
    }
    return valid != 0;
}

NXFieldType ComCatalogue::GetVirtualFieldType(const KCString& table, const KCString& expression) {
    VS_FieldType type = VS_FT_NONE;
    if (const com::Ptr<IKvsTable> found = FindTable(table)) {
        if (MapResult(found->GetVirtualFieldType(expression.c_str(), &type)) != 0) {
            // Sets the type back, in case the failed call wrote something to it.
            type = VS_FT_NONE;
        }
    }
    return ConvertCOMTypeToAPI(type);
}

// ---- Signal definitions --------------------------------------------------------

const std::vector<ComCatalogue::SignalInfo>& ComCatalogue::Signals() {
    // As with the tables, an empty list counts as not loaded, so a session that reported no
    // signals is asked again.
    if (!signals_.empty()) {
        return signals_;
    }
    const com::Ptr<IKvsSession> session = session_.GetPtr();
    VS_SignalInfoVector records{};
    if (session) {
        MapResult(session->GetSignalInfos(&records));
    }
    for (ULONG i = 0; records.data != nullptr && i < records.count; ++i) {
        const VS_SignalInfo& record = records.data[i];
        SignalInfo signal{KCString(record.name), {}};
        for (ULONG a = 0; record.args.data != nullptr && a < record.args.count; ++a) {
            const VS_SignalArg& arg = record.args.data[a];
            // The argument keeps a pointer to a text in texts_, not to the COM record, which is
            // freed after the loop.
            signal.args.push_back({Keep(texts_, arg.name), 0, ConvertCOMTypeToAPI(arg.type), 0});
        }
        signals_.push_back(std::move(signal));
    }
    ComFreeV(records);
    return signals_;
}

const NXChar** ComCatalogue::GetAvailableSignals(UINT& count) {
    // The pointers lead into the names held by signals_; the array itself is rebuilt on each call.
    signalNamesOut_.clear();
    for (const SignalInfo& signal : Signals()) {
        signalNamesOut_.push_back(signal.name.c_str());
    }
    count = static_cast<UINT>(signalNamesOut_.size());
    return signalNamesOut_.empty() ? nullptr : signalNamesOut_.data();
}

const SvcArgInfo* ComCatalogue::GetSignalArguments(const KCString& signal, UINT& count) {
    signalArgsOut_.clear();
    for (const SignalInfo& known : Signals()) {
        if (SameName(known.name, signal)) {
            // The caller gets a copy of the array, which the next question for arguments replaces.
            // The texts are not copied with it and stay in texts_.
            signalArgsOut_ = known.args;
            break;
        }
    }
    count = static_cast<UINT>(signalArgsOut_.size());
    return signalArgsOut_.empty() ? nullptr : signalArgsOut_.data();
}

// ---- Value lists ------------------------------------------------------------------

const int* ComCatalogue::GetValueList(int listId, UINT& count) {
    const auto found = valueLists_.find(listId);
    // The server is not asked: the lists are those that SetValueLists stored. An unknown id gives
    // an empty list, and so null with a count of 0.
    valueListOut_ = found != valueLists_.end() ? found->second : std::vector<int>();
    count = static_cast<UINT>(valueListOut_.size());
    return valueListOut_.empty() ? nullptr : valueListOut_.data();
}

const NXChar* ComCatalogue::GetValueListText(int listId, int value) {
    // Each thread keeps its own answer: a text in use stays whole while
    // other threads ask theirs.
    static char key;
    // The pair is the key: two lists whose ids and values add up alike
    // keep texts of their own.
    const auto cached = valueListTexts_.find({listId, value});
    if (cached != valueListTexts_.end()) {
        return KeepThreadText(&key, cached->second.c_str());
    }
    OLECHAR* text = nullptr;
    if (const com::Ptr<IKvsSession> session = session_.GetPtr()) {
        MapResult(session->GetValueListText(listId, value, &text));
    }
    // The text is copied before the server's string is freed; without a session it is still null
    // here.
    const KCString answer(text);
    ComFree(text);
    // An empty text is not cached, so a missing or refused one is asked for again next time.
    if (!answer.empty()) {
        valueListTexts_.emplace(std::make_pair(listId, value), answer);
    }
    // The answer is a local string, so its text has to be kept for the thread before the function
    // returns.
    return KeepThreadText(&key, answer.c_str());
}
