/*
 * Answers two custom messages about objects by turning each into a query of the store's dialect. A
 * handler reads its request fields, refuses a message that is cut short, builds the query text
 * with names and parameters, and hands it to RunQuery, which translates, runs and decodes it. The
 * handler then streams the values into the reply. Refusals leave the handlers as StoreFailure
 * exceptions, so the Error they return is an empty one. GetValues needs ClassOfObject first,
 * because a record id alone does not tell which class to select from.
 */
#include "ObjectMessages.h"

#include <sqlite3.h>

#include <string>
#include <vector>

#include "Cell.h"
#include "Execution.h"
#include "NativeCondition.h"
#include "ObjectStore.h"
#include "Refusals.h"
#include "SQLSocketBuffer.h"
#include "SQLWire.h"
#include "ServerFrames.h"
#include "StoreFailure.h"
#include "Translator.h"

namespace standin::store {

namespace {

// Bits of the flag word in front of each value of a "GetValues" reply.
enum ValueFlag : LONG { kFlagID = 1, kFlagEnum = 2, kFlagMoney = 4, kFlagFK = 8 };

// Maps the store's column flags to the reply's own bits, which can combine: a column that is both
// kColumnID and kColumnFK gives 1 + 8 = 9.
LONG ValueFlags(int columnFlags) {
    LONG flags = 0;
    flags |= (columnFlags & kColumnID) != 0 ? kFlagID : 0;
    flags |= (columnFlags & kColumnEnum) != 0 ? kFlagEnum : 0;
    flags |= (columnFlags & kColumnMoney) != 0 ? kFlagMoney : 0;
    flags |= (columnFlags & kColumnFK) != 0 ? kFlagFK : 0;
    return flags;
}

// Each row holds one value per column, in column order; GetValues relies on this when it indexes
// both by the position of a name.
struct QueryRows {
    std::vector<Column> columns;
    std::vector<Row> rows;
};

// Runs a query of the dialect for the session, as a statement of its own
// would run, and gives its rows back as values.
QueryRows RunQuery(StoreContext& store, SessionState& session, const KCString& text,
                   std::vector<BoundParam> params) {
    // A query names no procedure.
    static const ProcedureTable kNoProcedures;
    const Program program =
        Translator(store.schema, store.storage.Layout(), kNoProcedures).Translate(text);
    // Execution keeps a reference to the call, so the call is a named local that outlives the run.
    const Call call{session.info.id, text, std::move(params)};
    Reply reply = Execution(store, session, call).Run(program);
    // A failed run reports its error inside the reply; throwing it here spares the callers a
    // check.
    if (reply.error.IsFailure()) {
        throw StoreFailure(std::move(reply.error));
    }
    QueryRows result{program.columns, {}};
    if (!reply.block) {
        return result;
    }
    SQLSocketBuffer encoded(kFrameSize, 0);
    reply.block->WriteRows(encoded, 0, reply.block->Count());
    // Goes back to the first byte after the header, to read what WriteRows has just written.
    encoded.SetPosition(KCSocketBuffer::kHeaderSize);
    for (DWORD i = 0; i < reply.block->Count(); ++i) {
        Row row;
        for (const Column& column : result.columns) {
            // The encoded rows carry no kinds, so the value takes its kind from the column. Every
            // column must be read in order, or the reads after it would start at the wrong byte.
            SQLValue value(column.kind);
            UnstreamSQLValueWoKind(encoded, value);
            row.push_back(std::move(value));
        }
        result.rows.push_back(std::move(row));
    }
    return result;
}

// Gives 0 for a cell that holds no integer.
LONG NumberOf(const SQLValue& value) {
    const Cell cell = CellOf(value);
    const auto* number = std::get_if<std::int64_t>(&cell);
    return number != nullptr ? static_cast<LONG>(*number) : 0;
}

// Counts the ancestors: 0 for a class without a parent, 2 for a grandchild of one.
int Depth(const Class& cls) {
    int depth = 0;
    for (const Class* up = cls.parent; up != nullptr; up = up->parent) {
        ++depth;
    }
    return depth;
}

// Called once after all fields are read, and before any of them is used.
void RefuseMalformed(const SQLSocketBuffer& request, const char* message) {
    if (!request.ok()) {
        Fail(kErrorBadParameter, std::string("The ") + message + " message is cut short");
    }
}

Error GetValues(StoreContext& store, SessionState& session, SQLSocketBuffer& request,
                SQLSocketBuffer& reply) {
    KCString transactionName;
    LONG id = 0;
    request >> transactionName >> id;
    // Each name takes at least its count.
    const ULONG count = sqlwire::ReadCount(request, sizeof(ULONG));
    std::vector<KCString> names(count);
    for (KCString& name : names) {
        request >> name;
    }
    RefuseMalformed(request, "GetValues");
    Transaction& transaction = store.transactions.Usable(session, transactionName);
    const Class* cls = ClassOfObject(store, transaction, id);
    if (cls == nullptr) {
        Fail(NoSuchObject(id, transactionName));
    }
    // Comes after the object lookup, so a request without names is still refused when the object
    // does not exist.
    if (names.empty()) {
        return Error{};
    }
    KCString text(u"SELECT ");
    for (std::size_t i = 0; i < names.size(); ++i) {
        text += (i == 0 ? u"" : u", ") + DialectChain(names[i]);
    }
    text += u" FROM {:TrnName}." + cls->name + u" WHERE id = :ObjID";
    const QueryRows rows = RunQuery(
        store, session, text,
        {{u"TrnName", SQLValue(transactionName)}, {u"ObjID", SQLValue::Of<SQLValueI::LONG>(id)}});
    // The class was found by a separate read, so the query's own result is checked before its
    // first row is used.
    if (rows.rows.size() != 1) {
        Fail(NoSuchObject(id, transactionName));
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        reply << ValueFlags(rows.columns[i].flags);
        StreamSQLValueWiKind(reply, rows.rows[0][i]);
    }
    return Error{};
}

Error FindObject(StoreContext& store, SessionState& session, SQLSocketBuffer& request,
                 SQLSocketBuffer& reply) {
    KCString transactionName;
    KCString className;
    KCString native;
    request >> transactionName >> className >> native;
    RefuseMalformed(request, "FindObject");
    const Class* cls = store.schema.FindClass(className);
    if (cls == nullptr) {
        Fail(UnknownClass(className));
    }
    KCString text = u"SELECT cls, id FROM {:TrnName}." + cls->name;
    std::vector<BoundParam> params = {{u"TrnName", SQLValue(transactionName)}};
    // Without a condition, the query covers all objects of the class that the transaction sees.
    if (!native.empty()) {
        DialectCondition condition = ReadNativeCondition(native, *cls, store.schema);
        text += u" WHERE " + condition.text;
        params.insert(params.end(), condition.params.begin(), condition.params.end());
    }
    const QueryRows rows = RunQuery(store, session, text, std::move(params));
    LONG foundId = 0;
    const Class* found = nullptr;
    for (const Row& row : rows.rows) {
        const Class* rowClass = store.schema.FindClass(NumberOf(row[0]));
        const LONG id = NumberOf(row[1]);
        if (rowClass == nullptr) {
            continue;
        }
        // The same order that ReferredObjectQuery puts in its ORDER BY. With id 7 at depth 2, then
        // 9 and 4 at depth 1, 9 replaces 7 for its depth and 4 replaces 9 for its id.
        const bool better = found == nullptr || Depth(*rowClass) < Depth(*found) ||
                            (Depth(*rowClass) == Depth(*found) && id < foundId);
        if (better) {
            found = rowClass;
            foundId = id;
        }
    }
    // No match is a normal answer of two zeros, not an error.
    reply << foundId << (found != nullptr ? found->id : LONG{0});
    return Error{};
}

}  // namespace

// The handlers are local to this file, so other code reaches them through this registration.
void AddObjectMessages(ObjectStore& store) {
    store.AddCustom(u"GetValues", GetValues);
    store.AddCustom(u"FindObject", FindObject);
}

// Tries the layout's tables in turn and stops at the first that has the id. The result is also
// null when the stored class id is unknown to the schema.
const Class* ClassOfObject(StoreContext& store, Transaction& transaction, LONG id) {
    Storage& storage = store.storage;
    const Class* found = nullptr;
    storage.Read(transaction, [&] {
        for (const StoreLayout::Table& table : storage.Layout().Tables()) {
            sqlite3_stmt* statement =
                storage.Db().Cached("SELECT cls FROM " + QuoteName(table.name) + " WHERE id = ?1");
            // The statement is cached and used again by later lookups, so it is reset on every way
            // out, the early return included.
            ResetOnExit reset(statement);
            sqlite3_bind_int64(statement, 1, id);
            if (StepRow(storage.Db().handle(), statement)) {
                found =
                    store.schema.FindClass(static_cast<LONG>(sqlite3_column_int64(statement, 0)));
                return;
            }
        }
    });
    return found;
}

}  // namespace standin::store
