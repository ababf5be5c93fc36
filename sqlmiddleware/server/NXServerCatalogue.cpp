// The server's catalogue of types and services, downloaded once for all its
// sessions, and the list of a database's deltas.
#include <vector>

#include "core/NXResultColumn.h"
#include "core/NXSqlText.h"
#include "server/NXSERVERImpl.h"
#include "server/NXServerRequest.h"

namespace {

// A kind number from the catalogue; one that no value has reads as
// UNDEFINED, whose field type is none.
SQLValueI::Kind KindOf(LONG number) {
    return SQLValueI::IsValidKind(number) ? static_cast<SQLValueI::Kind>(number)
                                          : SQLValueI::UNDEFINED;
}

// One class added to a delta, before it is copied into the pool.
struct AddedClass {
    KCString className;
    KCString filterCondition;
    // One entry per row that names a field; empty when the class came with an empty field.
    std::vector<KCString> members;
};

// Collects one delta in growing vectors, because the rows do not tell in advance how many
// operations, classes or fields follow. CopyDelta can then allocate pool arrays of the exact size.
struct Delta {
    KCString deltaName;
    KCString baseTrnName;
    std::vector<KCString> opers;
    std::vector<AddedClass> classes;
};

struct DeltaColumns {
    // Needs the cursor of a statement that has run; GetDeltaInfo checks AllFound before it passes
    // the columns to ReadDeltas.
    explicit DeltaColumns(const SQLCursorI& cursor)
        : deltaName(cursor, KCString(u"deltaName")),
          baseTrnName(cursor, KCString(u"baseTrnName")),
          operName(cursor, KCString(u"operName")),
          className(cursor, KCString(u"className")),
          filterCondition(cursor, KCString(u"filterCondition")),
          fieldName(cursor, KCString(u"fieldName")) {}

    bool AllFound() const {
        return NXAllFound(
            {&deltaName, &baseTrnName, &operName, &className, &filterCondition, &fieldName});
    }

    NXResultColumn deltaName;
    NXResultColumn baseTrnName;
    NXResultColumn operName;
    NXResultColumn className;
    NXResultColumn filterCondition;
    NXResultColumn fieldName;
};

// Reads the deltas from the rows, which come grouped by delta and, within a
// delta, by class: a row names an operation, or a class with one of its
// member fields (none when the field is empty).  False when a move failed.
bool ReadDeltas(NXServerRequest& request, const DeltaColumns& columns, std::vector<Delta>& deltas) {
    while (!request.End()) {
        // The reference stays valid for the whole pass, because the vector grows only here, at the
        // start of the next one.
        Delta& delta = deltas.emplace_back(
            Delta{columns.deltaName.Text(), columns.baseTrnName.Text(), {}, {}});
        auto sameDelta = [&] {
            // The end is tested first so that no column is read once the rows have run out.
            return !request.End() && columns.deltaName.Text().Compare(delta.deltaName) == 0;
        };
        // The current row gave the delta its name, so this loop takes at least one row and the
        // outer loop always advances. Rows (oper O), (class C, field F), (class C, field G),
        // (class E, no field) of one delta give the operation O, class C with members F and G, and
        // class E with none.
        while (sameDelta()) {
            KCString oper = columns.operName.Text();
            // An operation name decides the kind of row: when it is present, the class columns of
            // that row are not looked at.
            if (!oper.empty()) {
                delta.opers.push_back(oper);
                if (!request.Next()) {
                    return false;
                }
                continue;
            }
            // The filter condition is that of the class's first row; later rows of the class add
            // only their fields.
            AddedClass& added = delta.classes.emplace_back(
                AddedClass{columns.className.Text(), columns.filterCondition.Text(), {}});
            // Without this step the loop below would store the empty field name as a member.
            if (columns.fieldName.Text().empty()) {
                if (!request.Next()) {
                    return false;
                }
                continue;
            }
            // The current row matches its own class, so its field is the first one added. The loop
            // stops at the next class or delta and leaves that row for the outer loops.
            while (sameDelta() && columns.className.Text().Compare(added.className) == 0) {
                added.members.push_back(columns.fieldName.Text());
                if (!request.Next()) {
                    return false;
                }
            }
        }
    }
    return true;
}

// Copies of `texts` in `pool`; null when there are none.
const NXChar** CopyTexts(NXMemPool& pool, const std::vector<KCString>& texts) {
    auto* copies = pool.AllocArray<const NXChar*>(static_cast<ULONG>(texts.size()));
    for (std::size_t i = 0; i < texts.size(); ++i) {
        copies[i] = pool.AllocString(texts[i]);
    }
    return copies;
}

// Everything is copied, so the result does not depend on the vectors, which go when GetDeltaInfo
// returns. Counts are stored beside the arrays; there is no closing null entry as in a component's
// dependants.
DeltaInfo CopyDelta(NXMemPool& pool, const Delta& delta) {
    auto operCount = static_cast<ULONG>(delta.opers.size());
    auto* opers = pool.AllocArray<DeltaAddedOper>(operCount);
    for (ULONG i = 0; i < operCount; ++i) {
        opers[i].operName = pool.AllocString(delta.opers[i]);
    }
    auto classCount = static_cast<ULONG>(delta.classes.size());
    auto* classes = pool.AllocArray<DeltaAddedClass>(classCount);
    for (ULONG i = 0; i < classCount; ++i) {
        const AddedClass& added = delta.classes[i];
        classes[i] = {pool.AllocString(added.className), pool.AllocString(added.filterCondition),
                      static_cast<INT>(added.members.size()), CopyTexts(pool, added.members)};
    }
    return {pool.AllocString(delta.deltaName), pool.AllocString(delta.baseTrnName),
            static_cast<INT>(operCount),       opers,
            static_cast<INT>(classCount),      classes};
}

}  // namespace

// Searches only what has been downloaded and asks the server for nothing. The map keeps its
// reference to the record behind the returned pointer.
NXType* NXSERVERImpl::FindType(LONG uniqueNo) const {
    auto found = types_.find(uniqueNo);
    return found != types_.end() ? found->second.get() : nullptr;
}

// The map's comparison ignores letter case, so any spelling of the name finds the service.
NXService* NXSERVERImpl::FindService(const KCString& serviceName) const {
    auto found = services_.find(serviceName);
    return found != services_.end() ? found->second.get() : nullptr;
}

bool NXSERVERImpl::DownloadTypes() {
    KCSemLock<KCCriticalSection> lock(catalogueLock_);
    // Tested under the lock, so a thread that waited for another's download finds the result and
    // does not repeat it. An empty list from the server leaves the map empty and is asked for
    // again.
    if (!types_.empty()) {
        return true;
    }
    NXServerRequest request(*connection_);
    if (!request.Query(KCString(u"CALL ListTypes()"))) {
        return false;
    }
    const SQLCursorI& cursor = request.Cursor();
    NXResultColumn uniqueNo(cursor, KCString(u"uniqueNo"));
    NXResultColumn typeName(cursor, KCString(u"typeName"));
    NXResultColumn type(cursor, KCString(u"type"));
    NXResultColumn isID(cursor, KCString(u"isID"));
    NXResultColumn isEnum(cursor, KCString(u"isEnum"));
    NXResultColumn isMoney(cursor, KCString(u"isMoney"));
    NXResultColumn isFK(cursor, KCString(u"isFK"));
    NXResultColumn enumValue(cursor, KCString(u"enum_Value"));
    NXResultColumn enumText(cursor, KCString(u"enum_Text"));
    if (!NXAllFound({&uniqueNo, &typeName, &type, &isID, &isEnum, &isMoney, &isFK, &enumValue,
                     &enumText})) {
        return false;
    }
    // Sessions may only ever see the whole list: it is built aside and
    // kept once every row has been read.
    TypeMap types;
    while (!request.End()) {
        // A type's rows come one after another, one per enumeration value.
        const LONG number = uniqueNo.Long();
        const SQLValueI::Kind kind = KindOf(type.Long());
        // Name, kind and flags come from the first row of the type; further rows contribute only
        // enumeration values.
        KCSmartPtr<NXType> record(
            new NXType(number, typeName.Text(), kind,
                       NXMemPool::GetFieldType(kind, isID.Bool(), isEnum.Bool(), isMoney.Bool(),
                                               isFK.Bool())));
        // The map and the local pointer share one record, so the values added below also show in
        // the map. Type numbers must come grouped: one that returned later would replace the
        // earlier record.
        types[number] = record;
        // Rows (7, value 0), (7, value 1), (9, no enumeration) give type 7 with two values and
        // type 9 with none. The body runs before the test because the type's first row is already
        // current and may hold a value.
        do {
            if (isEnum.Bool()) {
                // A repeated value keeps its first text.
                record->enums.insert({enumValue.Long(), enumText.Text()});
            }
            // Returning here drops the partly built map, and the member stays empty for the next
            // attempt.
            if (!request.Next()) {
                return false;
            }
        } while (!request.End() && uniqueNo.Long() == number);
    }
    types_.swap(types);
    return true;
}

bool NXSERVERImpl::DownloadServices() {
    KCSemLock<KCCriticalSection> lock(catalogueLock_);
    if (!services_.empty()) {
        return true;
    }
    // Takes the same lock again on this thread, so the lock must be re-entrant. The types have to
    // be there first, since the return types below are looked up with FindType.
    if (!DownloadTypes()) {
        return false;
    }
    NXServerRequest request(*connection_);
    if (!request.Query(KCString(u"CALL ListServices( IncludePrivate: TRUE )"))) {
        return false;
    }
    const SQLCursorI& cursor = request.Cursor();
    NXResultColumn serviceName(cursor, KCString(u"serviceName"));
    NXResultColumn isPrivate(cursor, KCString(u"isPrivate"));
    NXResultColumn isBlocking(cursor, KCString(u"isBlocking"));
    NXResultColumn returnTypeUniqueNo(cursor, KCString(u"returnTypeUniqueNo"));
    if (!NXAllFound({&serviceName, &isPrivate, &isBlocking, &returnTypeUniqueNo})) {
        return false;
    }
    // Built aside like the types, so a failed read leaves no partial list that the test for an
    // empty map would take for complete.
    ServiceMap services;
    const bool complete = request.ForEachRow([&] {
        // Number 0 means no return type. A number that the types do not contain also ends up as
        // null.
        const LONG returnType = returnTypeUniqueNo.Long();
        KCString name = serviceName.Text();
        // Names differing only in letter case share one entry, and the last row's record wins.
        services[name] = new NXService(name, isPrivate.Bool(), isBlocking.Bool(),
                                       returnType != 0 ? FindType(returnType) : nullptr);
    });
    if (!complete) {
        return false;
    }
    services_.swap(services);
    return true;
}

bool NXSERVERImpl::DownloadServiceArgs(const KCString& serviceName) {
    // Held through the lookup, the test for arguments and the read, so two threads cannot both
    // append the arguments of one service.
    KCSemLock<KCCriticalSection> lock(catalogueLock_);
    if (!DownloadServices()) {
        return false;
    }
    NXService* service = FindService(serviceName);
    if (service == nullptr) {
        return false;
    }
    // A service without arguments is asked about again each time.
    return service->args.size() != 0 || ReadServiceArgs(*service);
}

// Runs under the catalogue lock that DownloadServiceArgs holds, which also guards the statement
// kept in the member and reused for each service. The name is bound as a parameter, so the SQL
// text stays the same and needs no quoting.
bool NXSERVERImpl::ReadServiceArgs(NXService& service) {
    NXServerRequest request(*connection_);
    if (!request.Query(serviceArgsStatement_,
                       KCString(u"CALL ListServiceArgs( ServiceName: :ServiceName )"),
                       {{u"ServiceName", SQLValue(service.name)}})) {
        return false;
    }
    const SQLCursorI& cursor = request.Cursor();
    NXResultColumn argName(cursor, KCString(u"argName"));
    NXResultColumn typeUniqueNo(cursor, KCString(u"typeUniqueNo"));
    NXResultColumn isMandatory(cursor, KCString(u"isMandatory"));
    NXResultColumn isArray(cursor, KCString(u"isArray"));
    NXResultColumn className(cursor, KCString(u"className"));
    if (!NXAllFound({&argName, &typeUniqueNo, &isMandatory, &isArray, &className})) {
        return false;
    }
    // Arguments are gathered aside because a non-empty list in the service counts as complete.
    // Appending them directly would let a read that failed midway pass for the full list at the
    // next call.
    std::vector<KCSmartPtr<NXServiceArg>> args;
    const bool complete = request.ForEachRow([&] {
        // An unknown type number gives the argument a null type instead of failing the download.
        args.emplace_back(new NXServiceArg(argName.Text(), FindType(typeUniqueNo.Long()),
                                           isMandatory.Bool(), isArray.Bool(), className.Text()));
    });
    if (!complete) {
        return false;
    }
    for (const KCSmartPtr<NXServiceArg>& arg : args) {
        service.args.push_back(arg);
    }
    return true;
}

NXOutArray<const NXChar*> NXSERVERImpl::GetAvailableServices(NXMemPool& pool, int skipPrivate) {
    if (!DownloadServices()) {
        return {};
    }
    // Sized for every service, as the number of private ones is not known yet. With 5 services, 2
    // of them private and skipped, 5 slots are allocated, 3 are filled and the count returned is
    // 3.
    auto* names = pool.AllocArray<const NXChar*>(static_cast<ULONG>(services_.size()));
    ULONG count = 0;
    for (const auto& [key, service] : services_) {
        if (skipPrivate == 0 || service->isPrivate == 0) {
            // The record's own name is used, not the map key, which keeps the spelling of the
            // first row when names repeat in another letter case.
            names[count++] = pool.AllocString(service->name);
        }
    }
    return {names, count, NXRC_OK};
}

// Nothing is cached: each call asks the server again and builds its result in the caller's pool.
NXOutArray<DeltaInfo> NXSERVERImpl::GetDeltaInfo(NXMemPool& pool, const KCString& database) {
    NXOutArray<DeltaInfo> out;
    NXServerRequest request(*connection_);
    if (!request.Query(
            NXFormatSql(u"CALL ListDeltas( DatabaseName: %s )", {NXQuoteString(database)}))) {
        out.code = request.FailureCode();
        return out;
    }
    DeltaColumns columns(request.Cursor());
    if (!columns.AllFound()) {
        out.code = NXRC_UNDEFINED_ERROR;
        return out;
    }
    // All rows are read before anything is copied, so a failed move leaves the caller's pool
    // untouched.
    std::vector<Delta> deltas;
    if (!ReadDeltas(request, columns, deltas)) {
        out.code = request.FailureCode();
        return out;
    }
    auto count = static_cast<ULONG>(deltas.size());
    auto* infos = pool.AllocArray<DeltaInfo>(count);
    for (ULONG i = 0; i < count; ++i) {
        infos[i] = CopyDelta(pool, deltas[i]);
    }
    return {infos, count, NXRC_OK};
}
