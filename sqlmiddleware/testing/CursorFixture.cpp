#include "testing/CursorFixture.h"

#include <algorithm>

#include "NXOptions.h"
#include "testing/TestDoubles.h"

namespace sqlmwtest {

namespace {

// Shared by the SELECTs over all tasks and by record id. The pattern in ServeTaskCursor() spells
// the same text out again with escapes, so a change here must be made there too.
const char kTaskFrom[] = "FROM {:TrnName}.Task AS NXCursorClass WHERE TRUE";

// The kind that a field's column has.
SQLValueI::Kind KindOf(const std::string& field) {
    // A field not named here counts as LONG, which fits effort, age and owner. A new text or BOOL
    // field must be added, or Update() and RowsOf() would convert its values to LONG.
    if (field == "name") {
        return SQLValueI::KCSTRING;
    }
    if (field == "done" || field == "reached") {
        return SQLValueI::BOOL;
    }
    return SQLValueI::LONG;
}

// `value` in the kind `kind`: the kinds a client binds are not always the
// kinds of the columns.
SQLValue InKind(const SQLValue& value, SQLValueI::Kind kind) {
    // A value already of the wanted kind passes unchanged, and any other goes by way of its text:
    // an INT 7 becomes "7" and then the LONG 7.
    if (value.GetKind() == kind) {
        return value;
    }
    SQLValue converted(kind);
    converted.FromString(value.AsString(nullptr), nullptr);
    return converted;
}

// The value bound to the parameter `name` of a call; UNDEFINED when none.
SQLValue ParamOf(const standin::Call& call, const std::u16string& name) {
    for (const standin::BoundParam& param : call.params) {
        // Names match regardless of case, so the spelling a client uses for a parameter does not
        // matter.
        if (param.name.Compare(KCString(name), KCString::kNoCase) == 0) {
            return param.value;
        }
    }
    return SQLValue();
}

LONG LongOf(const SQLValue& value) {
    return InKind(value, SQLValueI::LONG).As<SQLValueI::LONG>();
}

std::string Joined(const std::vector<std::string>& fields) {
    std::string text;
    // The last field gets a comma too, because the SELECT list goes on with the class or the id:
    // name and effort give "name, effort, ", and an empty list gives an empty text.
    for (const std::string& field : fields) {
        text += field + ", ";
    }
    return text;
}

}  // namespace

LONG ObjectTable::Add(LONG classId, Values values) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Ids only count up, so the id of a removed object is not given out again and keeps reading as
    // missing. The values are stored in the kinds they come in; unlike Update(), this converts
    // nothing.
    const LONG id = nextId_++;
    objects_[id] = Object{classId, std::move(values)};
    return id;
}

bool ObjectTable::Remove(LONG id) {
    std::lock_guard<std::mutex> lock(mutex_);
    return objects_.erase(id) != 0;
}

bool ObjectTable::Update(LONG id, const std::string& field, const SQLValue& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = objects_.find(id);
    if (found == objects_.end()) {
        return false;
    }
    // A field the object did not have yet is created here. Converting on the way in keeps later
    // reads in the column's kind, whatever kind the client bound.
    found->second.values[field] = InKind(value, KindOf(field));
    return true;
}

SQLValue ObjectTable::Get(LONG id, const std::string& field) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Starts from a null that already has the column's kind, so a missing object and an unset
    // field both give a typed null rather than an undefined value.
    SQLValue value(KindOf(field));
    value.SetNull(true);
    auto found = objects_.find(id);
    if (found != objects_.end()) {
        auto held = found->second.values.find(field);
        if (held != found->second.values.end()) {
            value = held->second;
        }
    }
    return value;
}

bool ObjectTable::Has(LONG id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return objects_.count(id) != 0;
}

LONG ObjectTable::ClassOf(LONG id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = objects_.find(id);
    // 0 stands for no object; it differs from the three class ids in use, 1, 3 and 4.
    return found != objects_.end() ? found->second.classId : 0;
}

CursorTest::CursorTest()
    : CatalogueTestBase(SQLMW_TESTING_DIR "/cursors.standin"),
      simpleFields_(glbSimpleCursorFields.exchange(true)) {}

CursorTest::~CursorTest() {
    glbSimpleCursorFields.store(simpleFields_);
}

void CursorTest::BeforeSession() {
    // The session prepares its search of an object's class when it opens.
    standin::Statement classOf = Answering({{u"ClassName", SQLValueI::KCSTRING}});
    classOf.handler = [this](const standin::Call& call) {
        static const std::map<LONG, const char16_t*> names = {
            {kPersonClass, u"Person"}, {kTaskClass, u"Task"}, {kMilestoneClass, u"Milestone"}};
        standin::Reply reply;
        // For an id that is not in the table ClassOf() gives 0, which has no entry in the map, so
        // the reply has no row.
        auto name = names.find(table_.ClassOf(LongOf(ParamOf(call, u"ObjID"))));
        if (name != names.end()) {
            reply.rows.push_back({TextValue(name->second)});
        }
        return reply;
    };
    Engine().Register(u"CALL GetClassNameFromObjID( ObjID: :ObjID, TrnName: :TrnName )", classOf);
}

void CursorTest::SetUp() {
    // Must come first: it loads the script and creates the session that the root transaction and
    // the class lookups below need.
    CatalogueTestBase::SetUp();
    root_ = NXGetRootTrn(session_);
    ASSERT_NE(root_, nullptr);

    for (const auto& [cls, classId] :
         {std::pair{u"Person", kPersonClass}, std::pair{u"Task", kTaskClass},
          std::pair{u"Milestone", kMilestoneClass}}) {
        standin::Statement insert = Answering({{u"id", SQLValueI::LONG}});
        // The new object starts without values, and its id comes back as the only row. The class
        // id is copied into the handler under a name of its own, since the handler outlives the
        // loop and C++17 does not let a lambda capture a structured binding.
        insert.handler = [this, id = classId](const standin::Call&) {
            standin::Reply reply;
            reply.rows.push_back({LongValue(table_.Add(id, {}))});
            return reply;
        };
        Engine().Register(
            KCString(u"SELECT (INSERT INTO {:TrnName}.") + KCString(cls) + KCString(u")"), insert);
    }

    standin::Statement update;
    update.handler = [this](const standin::Call& call) {
        const LONG id = LongOf(ParamOf(call, u"ObjID"));
        standin::Reply reply;
        // Without the object the reply goes back as it was created, with no affected row set.
        if (!table_.Has(id)) {
            return reply;
        }
        for (const standin::BoundParam& param : call.params) {
            const std::string name = param.name.AsUTF8();
            // Each field comes as a pair of parameters, a Set_ flag and a Val_ value. Set_effort
            // true with Val_effort 7 writes 7 to effort; with the flag false or null, effort keeps
            // its value. A null Val_ under a true flag is still written.
            if (name.rfind("Set_", 0) == 0 && !param.value.IsNull() &&
                InKind(param.value, SQLValueI::BOOL).As<SQLValueI::BOOL>()) {
                const std::string field = name.substr(4);
                table_.Update(id, field, ParamOf(call, u"Val_" + KCString::FromUTF8(field).str()));
            }
        }
        // One row counts as affected once the object exists, even when no flag was set.
        reply.rowsAffected = 1;
        return reply;
    };
    // A pattern, because the SET list varies with the statement; one registration covers the three
    // classes.
    Engine().RegisterPattern(
        "UPDATE \\{:TrnName\\}\\.(Person|Task|Milestone) SET .* WHERE id = :ObjID", update);

    standin::Statement remove;
    remove.handler = [this](const standin::Call& call) {
        standin::Reply reply;
        reply.rowsAffected = table_.Remove(LongOf(ParamOf(call, u"ObjID"))) ? 1 : 0;
        return reply;
    };
    Engine().Register(u"DELETE FROM {:TrnName}.Task WHERE id = :ObjID", remove);
    // Downloading the class details now puts their requests ahead of the clear below. The clear in
    // the base class came too early for them, and without the second one they would show up in the
    // tests' logs.
    for (const char* name : {"Person", "Task", "Milestone"}) {
        NXClass& cls = Class(name);
        ASSERT_TRUE(Session().DownloadFields(cls));
        ASSERT_TRUE(Session().DownloadGlobalIndexes(cls));
        ASSERT_TRUE(Session().DownloadLocalIndexes(cls));
    }
    Standin().Log().Clear();
}

std::vector<LONG> CursorTest::AddTasks(int count) {
    std::vector<LONG> ids;
    for (int i = 0; i < count; ++i) {
        // The efforts repeat after ten tasks: with 12 tasks, a filter on effort 1 finds task-1 and
        // task-11.
        ids.push_back(table_.Add(
            kTaskClass, {{"name", SQLValue(KCString::FromUTF8("task-" + std::to_string(i)))},
                         {"effort", LongValue(i % 10)}}));
    }
    return ids;
}

std::vector<standin::Column> CursorTest::ColumnsOf(const std::vector<std::string>& fields,
                                                   bool withClass) {
    // The order, fields, then class, then record id, must match both the SELECT texts and the rows
    // from RowsOf(). Only the record id carries kColumnID.
    std::vector<standin::Column> columns;
    for (const std::string& field : fields) {
        columns.push_back({KCString::FromUTF8(field), KindOf(field), 0});
    }
    if (withClass) {
        columns.push_back({u"NXClsField", SQLValueI::LONG, 0});
    }
    columns.push_back({u"NXIdField", SQLValueI::LONG, standin::kColumnID});
    return columns;
}

std::vector<standin::Row> CursorTest::RowsOf(const std::vector<LONG>& ids,
                                             const std::vector<std::string>& fields) {
    std::vector<standin::Row> rows;
    for (LONG id : ids) {
        standin::Row row;
        for (const std::string& field : fields) {
            // Get() returns what was stored, which after Add() may be of another kind than the
            // column, hence the conversion. A null for a missing value already has the right kind
            // and stays null.
            row.push_back(InKind(table_.Get(id, field), KindOf(field)));
        }
        row.push_back(LongValue(table_.ClassOf(id)));
        row.push_back(LongValue(id));
        rows.push_back(std::move(row));
    }
    return rows;
}

void CursorTest::ServeTaskCursor(const std::vector<std::string>& fields, bool byName) {
    const std::string order = byName ? " ORDER BY name" : "";
    // Ids in the cursor's order.
    auto ordered = [this, byName](std::vector<LONG> ids) {
        if (byName) {
            std::stable_sort(ids.begin(), ids.end(), [this](LONG a, LONG b) {
                return table_.Get(a, "name").AsString(nullptr).Compare(
                           table_.Get(b, "name").AsString(nullptr)) < 0;
            });
        }
        return ids;
    };
    standin::Statement select;
    select.columns = ColumnsOf(fields, true);
    select.handler = [this, fields, ordered](const standin::Call&) {
        standin::Reply reply;
        reply.rows = RowsOf(ordered(table_.Tasks()), fields);
        return reply;
    };
    Engine().Register(KCString::FromUTF8("SELECT " + Joined(fields) +
                                         "cls AS NXClsField, id AS NXIdField " + kTaskFrom + order),
                      select);

    // The record ids alone, with or without a filter on the effort, as a
    // cursor's id map and its first-match search ask for them.
    standin::Statement ids;
    ids.columns = ColumnsOf({}, false);
    // Serves both the plain and the filtered text. The plain one binds nothing but TrnName, so no
    // constant is found and all tasks are kept. The constant's own name is left open, as in the
    // pattern below.
    ids.handler = [this, ordered](const standin::Call& call) {
        standin::Reply reply;
        std::vector<LONG> kept = table_.Tasks();
        // The filter's one constant, beside the transaction's name.
        const auto constant =
            std::find_if(call.params.begin(), call.params.end(), [](const standin::BoundParam& p) {
                return p.name.Compare(u"TrnName", KCString::kNoCase) != 0;
            });
        if (constant != call.params.end()) {
            const LONG effort = LongOf(constant->value);
            // The filter works only on the values it is handed. It must not call into table_,
            // because Tasks() holds the mutex meanwhile and std::mutex cannot be locked twice by
            // one thread.
            kept = table_.Tasks([effort](const ObjectTable::Values& values) {
                auto held = values.find("effort");
                return held != values.end() && LongOf(held->second) == effort;
            });
        }
        for (LONG id : ordered(kept)) {
            reply.rows.push_back({LongValue(id)});
        }
        return reply;
    };
    const std::string idSelect = std::string("SELECT id AS NXIdField ") + kTaskFrom;
    Engine().Register(KCString::FromUTF8(idSelect + order), ids);
    // Braces, brackets, the dot and the parentheses are escaped because they have a meaning in a
    // pattern. The ORDER BY is appended as in the exact text, so both forms follow the same order.
    Engine().RegisterPattern(
        "SELECT id AS NXIdField FROM \\{:TrnName\\}\\.Task AS "
        "NXCursorClass WHERE TRUE AND \\(\\[effort\\]=:\\w+\\)" +
            order,
        ids);
}

void CursorTest::ServePersonTasks(const std::vector<std::string>& fields) {
    standin::Statement select;
    select.columns = ColumnsOf(fields, true);
    select.handler = [this, fields](const standin::Call& call) {
        const LONG owner = LongOf(ParamOf(call, u"ParentObjID"));
        // Tasks without an owner, such as those from AddTasks(), belong to no person and are left
        // out until a write sets the field.
        std::vector<LONG> ids = table_.Tasks([owner](const ObjectTable::Values& values) {
            auto held = values.find("owner");
            return held != values.end() && LongOf(held->second) == owner;
        });
        // Sorted regardless of any option, since the statement registered below always ends in
        // ORDER BY name.
        std::stable_sort(ids.begin(), ids.end(), [this](LONG a, LONG b) {
            return table_.Get(a, "name").AsString(nullptr).Compare(
                       table_.Get(b, "name").AsString(nullptr)) < 0;
        });
        standin::Reply reply;
        reply.rows = RowsOf(ids, fields);
        return reply;
    };
    Engine().Register(KCString::FromUTF8("SELECT " + Joined(fields) +
                                         "cls AS NXClsField, id AS NXIdField FROM "
                                         "{:TrnName}.Person.tasks AS NXCursorClass WHERE TRUE "
                                         "AND SQLIndexChain1.id=:ParentObjID ORDER BY name"),
                      select);
}

void CursorTest::ServeTaskById(const std::vector<std::string>& fields) {
    standin::Statement select;
    select.columns = ColumnsOf(fields, false);
    select.handler = [this, fields](const standin::Call& call) {
        const LONG id = LongOf(ParamOf(call, u"ObjID"));
        standin::Reply reply;
        if (table_.Has(id)) {
            // RowsOf() puts the class just before the id, but this SELECT has no class column.
            // Removing the last value but one turns {name, class, id} into {name, id}. An unknown
            // id gives no row at all.
            reply.rows = RowsOf({id}, fields);
            // Without the class column.
            reply.rows.front().erase(reply.rows.front().end() - 2);
        }
        return reply;
    };
    Engine().Register(KCString::FromUTF8("SELECT " + Joined(fields) + "id AS NXIdField " +
                                         kTaskFrom + " AND (id = :ObjID)"),
                      select);
}

NXCURHDL_HDLS* CursorTest::OpenTasks(const std::vector<std::string>& fields, const char* index,
                                     NXSORTHDL_HDLS* sort) {
    const ApiStrings names(fields);
    return NXCreateCursor(root_, Api("Task"), names.data(), names.size(), Api(index), sort);
}

std::vector<std::pair<ULONG, ULONG>> CursorTest::Fetches() {
    std::vector<std::pair<ULONG, ULONG>> fetches;
    // Reading leaves the log as it is, so a second call returns the same fetches again, followed
    // by newer ones.
    for (const standin::Request& request : Standin().Log().Requests(11)) {
        fetches.emplace_back(request.row, request.batchSize);
    }
    return fetches;
}

std::vector<ULONG> CursorTest::ExecutionWindows() {
    std::vector<ULONG> windows;
    for (const standin::Request& request : Standin().Log().Requests(10)) {
        windows.push_back(request.batchSize);
    }
    return windows;
}

ApiStrings::ApiStrings(const std::vector<std::string>& texts) : texts_(texts) {
    // The pointers are taken from the object's own copy of the texts, not from the argument, which
    // may be a temporary.
    for (const std::string& text : texts_) {
        pointers_.push_back(Api(text.c_str()));
    }
}

std::vector<std::string> FieldTexts(const RecordInfo& record) {
    std::vector<std::string> texts;
    for (ULONG i = 0; i < record.fieldCount; ++i) {
        const RecordField& field = record.fields[i];
        // The type decides which member of the value may be read. Types without a case of their
        // own are printed from intValue, so a type that keeps its value elsewhere needs a case
        // here.
        switch (field.type) {
            case NXFT_STRING:
                texts.push_back(Text(field.value.text));
                break;
            case NXFT_NULL:
                texts.push_back("<null>");
                break;
            case NXFT_BOOL:
                texts.push_back(field.value.boolValue != 0 ? "true" : "false");
                break;
            default:
                texts.push_back(std::to_string(field.value.intValue));
                break;
        }
    }
    return texts;
}

}  // namespace sqlmwtest
