// The session's answers to the client API's catalogue questions: class
// names, indexes, fields, value lists, descendants, virtual fields, default
// values, record counts and service access.  Most come from the catalogue;
// the class names in hierarchy order, the type of a virtual field, the
// record count and the service access list are asked of the server.
#include <algorithm>
#include <limits>
#include <vector>

#include "KCFormatContext.h"
#include "KCTimeZone.h"
#include "core/NXResultColumn.h"
#include "core/NXSqlText.h"
#include "core/NXSqlValueRead.h"
#include "cursor/NXCURHDLImpl.h"
#include "errors/NXErrors.h"
#include "server/NXSERVERImpl.h"
#include "server/NXServerRequest.h"
#include "session/NXSESSIONImpl.h"

namespace {

// These two bits are combined in the one int that serviceAccess_ keeps for a service: 3 stands for
// both rights, 2 for the version right alone, and 0 for a known service with neither.
constexpr int kRootAccessBit = 1;
constexpr int kVersionAccessBit = 2;

// The class and its ancestors, the topmost first.
std::vector<NXClass*> RootFirst(NXClass& cls) {
    // The pointers are borrowed from the catalogue, and the chain always contains at least the
    // class itself.
    std::vector<NXClass*> chain;
    for (NXClass* up = &cls; up != nullptr; up = up->parent) {
        chain.push_back(up);
    }
    // For a class C under B under A the walk collects C, B, A, and the reversal makes it A, B, C,
    // so inherited members are listed before the class's own.
    std::reverse(chain.begin(), chain.end());
    return chain;
}

// The array and its strings are both allocated in the pool, so the result does not depend on the
// vector passed in. An empty vector gives a count of 0 with NXRC_OK, which is a successful answer.
NXOutArray<const NXChar*> CopyNames(NXMemPool& pool, const std::vector<KCString>& names) {
    const auto count = static_cast<ULONG>(names.size());
    auto* copies = pool.AllocArray<const NXChar*>(count);
    for (ULONG i = 0; i < count; ++i) {
        copies[i] = pool.AllocString(names[i]);
    }
    return {copies, count, NXRC_OK};
}

// A count the server sends as a number of any kind, cut to a LONG.
LONG CountOf(double value) {
    // The limits are tested before the cast because converting a double outside the integer's
    // range is undefined in C++. With a 32-bit LONG, 3000000000 becomes 2147483647, while 41.9 is
    // simply truncated to 41.
    constexpr double kMax = std::numeric_limits<LONG>::max();
    constexpr double kMin = std::numeric_limits<LONG>::min();
    return value >= kMax   ? std::numeric_limits<LONG>::max()
           : value <= kMin ? std::numeric_limits<LONG>::min()
                           : static_cast<LONG>(value);
}

// The columns of an SQL statement's result, in the cursor's own ring.
NXOutArray<const FieldInfo> CursorFields(NXCURHDLImpl& cursor) {
    // Only the pointer, count and code are carried over to the const view; no column description
    // is copied, so the array stays the cursor's.
    const NXOutArray<FieldInfo> fields = cursor.NXGetCursorFields();
    return {fields.array, fields.count, fields.code};
}

}  // namespace

// The list is kept in the session and handed out again on later calls. A count of 0 marks it as
// not yet fetched, so an empty answer is asked for anew each time.
NXOutArray<const NXChar*> NXSESSIONImpl::NXGetHierTableNames() {
    if (hierarchyNames_.count != 0) {
        return hierarchyNames_;
    }
    // hierarchyNames_ holds no names at this point, so the pool can be emptied without leaving it
    // pointing at freed strings. This drops whatever an attempt that failed partway had allocated.
    hierarchyPool_.FreeAll();
    NXServerRequest request(*connection_, *this);
    ULONG count = 0;
    if (!request.Query(KCString(u"CALL ListClassesInHierOrder()")) || !request.RowCount(count)) {
        return {nullptr, 0, request.FailureCode()};
    }
    const NXResultColumn className(request.Cursor(), KCString(u"className"));
    auto* names = hierarchyPool_.AllocArray<const NXChar*>(count);
    // Counts the rows really delivered. If the server announced 5 rows and sent 3, the list is
    // published with a count of 3 and the two unfilled slots are not exposed.
    ULONG read = 0;
    // The array holds as many names as the row count said, whatever number
    // of rows follows.
    if (!request.ForEachRow(
            count, [&] { names[read++] = hierarchyPool_.AllocString(className.Text()); })) {
        return {nullptr, 0, request.FailureCode()};
    }
    // Stored only after the last row was read, so a failure on the way leaves the count at 0 and
    // the next call starts over.
    hierarchyNames_ = {names, read, NXRC_OK};
    return hierarchyNames_;
}

// The names come in the order of the classesByName_ map, not in hierarchy order as from
// NXGetHierTableNames, and are copied into the caller's pool on each call.
NXOutArray<const NXChar*> NXSESSIONImpl::NXGetTableNames(NXMemPool& pool) {
    if (!DownloadClasses()) {
        return {};
    }
    std::vector<KCString> names;
    names.reserve(classesByName_.size());
    for (const auto& [name, cls] : classesByName_) {
        names.push_back(cls->name);
    }
    return CopyNames(pool, names);
}

NXOutArray<const NXChar*> NXSESSIONImpl::NXGetGlobalIndexes(NXMemPool& pool,
                                                            const KCString& className) {
    NXClass* cls = FindClass(className);
    if (cls == nullptr || !DownloadGlobalIndexes(*cls)) {
        return {};
    }
    std::vector<KCString> names;
    // Duplicates are kept: a name held by both an ancestor and the class appears twice, the
    // ancestor's entry first.
    for (const NXClass* up : RootFirst(*cls)) {
        for (const KCSmartPtr<NXIndex>& index : up->globalIndexes) {
            names.push_back(index->name);
        }
    }
    return CopyNames(pool, names);
}

// Works in two passes over the same chain: the first downloads and counts, the second fills an
// array of exactly that size. A failed download returns before anything is allocated, so no
// partial list results.
NXOutArray<const FieldInfo> NXSESSIONImpl::BuildFieldInfos(NXMemPool& pool, NXClass& cls,
                                                           bool withAncestors) {
    const std::vector<NXClass*> chain =
        withAncestors ? RootFirst(cls) : std::vector<NXClass*>{&cls};
    ULONG count = 0;
    for (NXClass* up : chain) {
        if (!DownloadFields(*up) || !DownloadLocalIndexes(*up)) {
            return {};
        }
        // Links take an entry each, like fields. A parent with 4 fields and 1 link and a class
        // with 2 fields need 7 entries, filled as the parent's fields, the parent's link, then the
        // class's fields.
        count += static_cast<ULONG>(up->fields.size() + up->localIndexes.size());
    }
    auto* infos = pool.AllocArray<FieldInfo>(count);
    ULONG filled = 0;
    for (const NXClass* up : chain) {
        for (const KCSmartPtr<NXField>& field : up->fields) {
            pool.FillFieldInfo(*field, field->name, infos[filled++]);
        }
        for (const KCSmartPtr<NXIndex>& link : up->localIndexes) {
            pool.FillFieldInfo(*link, infos[filled++]);
        }
    }
    return {infos, filled, NXRC_OK};
}

// A cursor of the given name takes precedence over a class of that name. For classes the list is
// built once and remembered in the NXClass, while its memory belongs to fieldListPool_; that pool
// must therefore not be emptied while a class still holds such a pointer.
NXOutArray<const FieldInfo> NXSESSIONImpl::NXGetFields(const KCString& className,
                                                       int withAncestors) {
    if (NXCURHDLImpl* cursor = FindNamedCursor(className)) {
        return CursorFields(*cursor);
    }
    NXClass* cls = FindClass(className);
    if (cls == nullptr) {
        return {};
    }
    const bool all = withAncestors != 0;
    // These are references to the class's own members, so the assignments further down fill its
    // cache. The lists with and without ancestors are cached separately.
    const FieldInfo*& cached = all ? cls->allFieldInfos : cls->ownFieldInfos;
    ULONG& cachedCount = all ? cls->allFieldInfoCount : cls->ownFieldInfoCount;
    if (cached == nullptr) {
        const NXOutArray<const FieldInfo> built = BuildFieldInfos(fieldListPool_, *cls, all);
        // A failed build is passed on without being stored, so the next call tries again.
        if (built.code != NXRC_OK) {
            return built;
        }
        cached = built.array;
        cachedCount = built.count;
    }
    return {cached, cachedCount, NXRC_OK};
}

// Unlike NXGetFields, this never includes ancestors and caches nothing: a class's list is built in
// the caller's pool on every call. A cursor's list still belongs to the cursor, not to the pool.
NXOutArray<const FieldInfo> NXSESSIONImpl::NXGetFieldsChrono(NXMemPool& pool,
                                                             const KCString& className) {
    if (NXCURHDLImpl* cursor = FindNamedCursor(className)) {
        return CursorFields(*cursor);
    }
    NXClass* cls = FindClass(className);
    if (cls == nullptr) {
        return {};
    }
    return BuildFieldInfos(pool, *cls, false);
}

NXOutArray<const int> NXSESSIONImpl::NXGetValueList(NXMemPool& pool, int typeId) {
    // The types have to be downloaded before FindType can be asked; a failed download is answered
    // like an unknown type.
    const NXType* type = server_.DownloadTypes() ? server_.FindType(typeId) : nullptr;
    if (type == nullptr) {
        return {};
    }
    const auto count = static_cast<ULONG>(type->enums.size());
    int* values = pool.AllocArray<int>(count);
    ULONG filled = 0;
    for (const NXEnum& entry : type->enums) {
        values[filled++] = entry.value;
    }
    return {values, count, NXRC_OK};
}

KCString NXSESSIONImpl::NXGetValueListText(int typeId, int value) {
    const NXType* type = server_.DownloadTypes() ? server_.FindType(typeId) : nullptr;
    if (type == nullptr) {
        return KCString();
    }
    // The probe carries the value with an empty text, so the lookup relies on entries being
    // compared by value alone.
    auto found = type->enums.find(NXEnum{value, KCString()});
    return found != type->enums.end() ? found->text : KCString();
}

// Only direct children are listed, since just the immediate parent is compared. With C under B
// under A, asking for A gives B but not C. A class name that matches no parent gives an empty list
// with NXRC_OK.
NXOutArray<const NXChar*> NXSESSIONImpl::NXGetDescendents(NXMemPool& pool,
                                                          const KCString& className) {
    if (!DownloadClasses()) {
        return {};
    }
    std::vector<KCString> names;
    for (const auto& [name, cls] : classesByName_) {
        if (cls->parent != nullptr &&
            cls->parent->name.Compare(className, KCString::kNoCase) == 0) {
            names.push_back(cls->name);
        }
    }
    return CopyNames(pool, names);
}

NXOutArray<const NXChar*> NXSESSIONImpl::NXGetIndexFields(NXMemPool& pool,
                                                          const KCString& className,
                                                          const KCString& indexName,
                                                          int longFormat) {
    NXClass* cls = FindClass(className);
    if (cls == nullptr) {
        return {};
    }
    // An empty index name asks for the primary index, taken from the nearest ancestor that has one
    // if the class itself has none.
    const NXIndex* index =
        indexName.empty() ? FindPrimaryIndex(cls, true) : FindIndex(cls, indexName);
    if (index == nullptr) {
        return {};
    }
    // A link's fields are given for the class it refers to.
    if (!indexName.empty() && !index->isGlobal) {
        // The replaced cls serves both GetFieldVR and BuildLongIndexFields below, so field names
        // are resolved in the referenced class.
        cls = FindClass(index->refClassName);
        if (cls == nullptr) {
            return {};
        }
    }
    const NXIndex::FieldList& fields = index->GetFieldVR(cls);
    std::vector<KCString> names;
    if (longFormat == 0) {
        for (const NXIndex::Field& field : fields) {
            names.push_back(field.name);
        }
    } else {
        // The long format follows references through the primary index of the class they lead to.
        // If field Customer refers to a class whose primary index is on Code, the short form gives
        // Customer and the long form Customer.Code.
        BuildLongIndexFields(cls, fields, KCString(), names);
    }
    return CopyNames(pool, names);
}

// An unknown class or index gives 0, the same answer as an index that is not unique. Indexes
// inherited from ancestors are found too.
int NXSESSIONImpl::NXIsIndexUnique(const KCString& className, const KCString& indexName) {
    NXClass* cls = FindClass(className);
    const NXIndex* index = cls != nullptr ? FindIndex(cls, indexName) : nullptr;
    return index != nullptr && index->isUnique != 0 ? 1 : 0;
}

int NXSESSIONImpl::NXIsDescendentOf(const KCString& className, const KCString& ancestorName) {
    const NXClass* cls = FindClass(className);
    return cls != nullptr && cls->IsDescendentOf(ancestorName) ? 1 : 0;
}

// Null covers an unknown class or field as well as a field without default text or type. A default
// declared on an ancestor's field is found, and the record belongs to the pool.
const RecordField* NXSESSIONImpl::NXGetFieldDefaultValue(NXMemPool& pool, const KCString& className,
                                                         const KCString& fieldName) {
    NXClass* cls = FindClass(className);
    const NXField* field = cls != nullptr ? FindField(cls, fieldName) : nullptr;
    // Without its type the text cannot be read as a value.
    if (field == nullptr || field->defaultValue.empty() || !field->type) {
        return nullptr;
    }
    const NXType& type = *field->type;
    // The text of an OBJECTP default is read as a LONG, yet the record is still filled with the
    // field's declared type.
    SQLValue value(type.kind == SQLValueI::OBJECTP ? SQLValueI::LONG : type.kind);
    // Default dates and times are written in UTC.
    KCFormatContext format = connection_->GetFormatContext();
    // Only the time zone is replaced; the connection's other format settings still govern how the
    // text is read.
    format.SetTimeZone(KCTimeZone::GetPredefined(KCTimeZone::UTC));
    const KCExecContext context(format);
    // A text that does not read leaves the kind's default value.
    value.FromString(field->defaultValue, &context);
    auto* record = pool.AllocArray<RecordField>(1);
    pool.FillRecordFieldFromSQLValue(value, type.fieldType, *record);
    return record;
}

// The type is found by having the server prepare a SELECT of the expression from the class and
// reading the first column's definition; no rows are fetched.
NXFieldType NXSESSIONImpl::NXGetVirtualFieldType(const KCString& className,
                                                 const KCString& expression) {
    NXClass* cls = FindClass(className);
    if (cls == nullptr) {
        return NXFT_NONE;
    }
    // Prepared only, so its constants are never bound.
    NXCExpr::ConstValues constants;
    const KCString sql = KCString(u"SELECT ") + TranslateInSQL(expression, cls, &constants) +
                         KCString(u" FROM ") + cls->name;
    // The error reaches the event dispatch but not the error history.
    SQLErrorPtr error;
    const KCSmartPtr<SQLPrepStatementI> prepared = connection_->PrepareOnly(sql, error);
    if (IsFailure(error)) {
        DispatchEvent(error);
        return NXFT_NONE;
    }
    // A preparation without an error may still yield no statement or no columns, so both are
    // checked before column 0 is used.
    if (!prepared || prepared->GetColumnDefs().size() == 0) {
        return NXFT_NONE;
    }
    return NXMemPool::GetFieldType(*prepared->GetColumnDefs()[0]);
}

// A result of -1 means that no count could be obtained, whereas 0 is a real count of an empty
// class.
LONG NXSESSIONImpl::NXGetRecordCount(const KCString& className) {
    if (className.Left(3).Compare(u"_DB", KCString::kNoCase) == 0) {
        return -1;
    }
    // The error reaches the event dispatch but not the error history.
    SQLErrorPtr error;
    // The count is taken in the root transaction. The class is not looked up in the catalogue
    // first, so a name the server rejects ends in the error branch below.
    KCSmartPtr<SQLCursorI> cursor = connection_->Execute(
        NXFormatSql(u"SELECT COUNT(*) FROM {%s}.%s",
                    {NXQuoteString(RootTrnName()), NXCExpr::PrintName(className)}),
        nullptr, error);
    if (IsFailure(error)) {
        DispatchEvent(error);
        return -1;
    }
    if (!cursor || cursor->End() || cursor->GetColumns().size() == 0) {
        return -1;
    }
    return CountOf(nxsqlvalue::DoubleOf(cursor->GetColumns()[0]->GetValue()));
}

// The whole list is fetched on first use and then answered from serviceAccess_. Both output
// arguments are left untouched whenever an error code is returned.
int NXSESSIONImpl::NXGetServiceAccess(const KCString& serviceName, NXServiceAccess& rootAccess,
                                      NXServiceAccess& versionAccess) {
    if (serviceAccess_.empty()) {
        if (!server_.DownloadTypes()) {
            return NXRC_UNDEFINED_ERROR;
        }
        NXServerRequest request(*connection_, *this);
        if (!request.Query(KCString(u"CALL ListServices( IncludePrivate: TRUE )"))) {
            return NXRC_UNDEFINED_ERROR;
        }
        const SQLCursorI& cursor = request.Cursor();
        const NXResultColumn name(cursor, KCString(u"serviceName"));
        const NXResultColumn root(cursor, KCString(u"rootAccess"));
        const NXResultColumn version(cursor, KCString(u"versionAccess"));
        // Kept only once read to the end, so that a list cut short is asked
        // for again instead of hiding the services it lacks.
        std::map<KCString, int, KCStringCompare<KCString::kNoCase>> access;
        if (!request.ForEachRow([&] {
                // Only the value 1 grants a right; anything else counts as refused. Should a name
                // come twice, ignoring case, the later row replaces the earlier one.
                access[name.Text()] = (root.Long() == 1 ? kRootAccessBit : 0) |
                                      (version.Long() == 1 ? kVersionAccessBit : 0);
            })) {
            return NXRC_UNDEFINED_ERROR;
        }
        serviceAccess_.swap(access);
    }
    auto found = serviceAccess_.find(serviceName);
    // An unlisted service is an error, which keeps it distinct from a listed one whose rights are
    // both refused.
    if (found == serviceAccess_.end()) {
        return NXRC_UNDEFINED_ERROR;
    }
    rootAccess = (found->second & kRootAccessBit) != 0 ? NXSA_GRANTED : NXSA_REFUSED;
    versionAccess = (found->second & kVersionAccessBit) != 0 ? NXSA_GRANTED : NXSA_REFUSED;
    return NXRC_OK;
}
