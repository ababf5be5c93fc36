#include "SweepCases.h"

#include <cstring>

#include "SweepRows.h"

namespace nxsweep {

namespace {

struct Param {
    const char* name;
    ParamKind kind;
    // The count of an array given in.
    const char* count = nullptr;
};

struct Row {
    int row;
    const char* name;
    std::vector<Param> params;
};

#define NXSWEEP_PARAM_(d, dir, type, name, ...) \
    Param{#name, KindOfParam<type>(Dir::dir) __VA_OPT__(, #__VA_ARGS__)},

const std::vector<Row>& Rows() {
    static const std::vector<Row> rows = {
#define NX_ROW(row, Name, result, params, ...) \
    Row{row, #Name, {NX_FOR_EACH(NXSWEEP_PARAM_, ~, NX_UNPAREN params)}},
#include "NXApiRows.def"
#undef NX_ROW
    };
    return rows;
}

#undef NXSWEEP_PARAM_

std::vector<Input> InputsOf(ParamKind kind) {
    switch (kind) {
        case ParamKind::Handle:
            return {Input::NullHandle, Input::ReleasedHandle, Input::WrongKindHandle,
                    Input::GarbageHandle};
        case ParamKind::Out:
            return {Input::NullOut};
        case ParamKind::Text:
            return {Input::EmptyText, Input::NullText};
        case ParamKind::Array:
            return {Input::NegativeCount, Input::OversizedCount};
        case ParamKind::Other:
            break;
    }
    return {};
}

enum class On { Sql, Com, Both };

// The inputs an answer is for.
enum Inputs : unsigned {
    kNull = 1u << static_cast<unsigned>(Input::NullHandle),
    kReleased = 1u << static_cast<unsigned>(Input::ReleasedHandle),
    kWrongKind = 1u << static_cast<unsigned>(Input::WrongKindHandle),
    kGarbageHandle = 1u << static_cast<unsigned>(Input::GarbageHandle),
    kNoOne = kReleased | kWrongKind | kGarbageHandle,
    kBadHandle = kNull | kNoOne,
    kNullOut = 1u << static_cast<unsigned>(Input::NullOut),
    kEmpty = 1u << static_cast<unsigned>(Input::EmptyText),
    // A null text is taken for an empty one on both roads.
    kText = kEmpty | 1u << static_cast<unsigned>(Input::NullText),
};

// An answer that the client API gives a row for bad input in place of its
// answer to an unknown handle.
struct Special {
    const char* row;
    const char* param;
    unsigned inputs;
    On road;
    const char* answer;
};

// Answers are written as Answers::given is, or are one of the words of
// Answers::Right: "any" for what the server (or the SQL client) judges,
// "a name" for a text that is not empty, "a failure code".
const Special kSpecials[] = {
    // A meta is the server's to judge: the COM road hands any meta handle on
    // as the model it names, none for a handle it does not know; the SQL
    // road takes a null one for the server's own.
    {"NXGetAvailableDatabases", "prmMetaH", kBadHandle, On::Com, "any"},
    {"NXGetAvailableDatabases", "prmMetaH", kNull, On::Sql, "any"},
    {"NXCreateEmptyDB", "prmMetaH", kBadHandle, On::Com, "any"},
    {"NXCreateEmptyDB", "prmMetaH", kNull, On::Sql, "any"},
    {"NXCreateEmptyDB2", "prmMetaH", kBadHandle, On::Com, "any"},
    {"NXCreateEmptyDB2", "prmMetaH", kNull, On::Sql, "any"},
    {"NXRestoreDBFromArchive", "prmMetaH", kBadHandle, On::Com, "any"},
    {"NXRestoreDBFromArchive", "prmMetaH", kNull, On::Sql, "any"},
    {"NXCreateDBFromAsciiFile", "prmMetaH", kBadHandle, On::Com, "any"},
    {"NXCreateDBFromAsciiFile", "prmMetaH", kNull, On::Sql, "any"},
    {"NXCreateDBFromRDBMS", "prmMetaH", kBadHandle, On::Com, "any"},
    {"NXGetAvailableServices", "prmMetaH", kBadHandle, On::Com, "any"},
    {"NXGetAvailableServices", "prmMetaH", kNull, On::Sql, "any"},
    // A session is logged in whatever the meta on the COM road, which does
    // not take it, and with a null one on the SQL road.
    {"NXCreateSession", "prmMetaH", kBadHandle, On::Com, "not null"},
    {"NXCreateSession", "prmMetaH", kNull, On::Sql, "not null"},

    // Handles that may be null: no sort, no filter, no restriction.
    {"NXCreateCursor", "prmSortH", kNull, On::Both, "not null"},
    {"NXCreateChildCursor", "prmSortH", kNull, On::Both, "not null"},
    {"NXDestroyAll", "prmOptCondH", kNull, On::Both, "0"},
    {"NXDeltaAddClass", "prmCondH", kNull, On::Both, "0"},
    {"NXGetInstanciatedSignals", "prmRestrictToVersionH", kNull, On::Both, "not null"},
    {"NXInstanciateSignal", "prmVersionH", kNull, On::Both, "not null"},
    // The SQL road takes a null condition for none: the first row, any
    // object of the class, no filter.  The COM road requires one.
    {"NXGotoFirstMatch", "prmCondH", kNull, On::Sql, "0"},
    {"NXFindObject", "prmCondH", kNull, On::Sql, "not null"},
    {"NXSetFilterCondition", "prmCondH", kNull, On::Sql, "0"},
    // A first match tests its condition first (one that no one holds is an
    // invalid argument); with a known condition an unknown cursor is an
    // unknown handle.
    {"NXGotoFirstMatch", "prmCursorH", kBadHandle, On::Both, "-3"},

    // Out-parameters that may be null: the call does its work all the same.
    {"NXGetSessionTimeZone", "prmRetOffsetP", kNullOut, On::Both, "a name"},
    {"NXGetLockStatusInfo", "prmRetStatusP", kNullOut, On::Both, "\"\""},
    {"NXInsertNewRecord", "prmRetNewRecIDP", kNullOut, On::Both, "0"},
    {"NXDestroyAll", "prmRetCountP", kNullOut, On::Both, "0"},
    {"NXBatchSaveRecords", "prmRetProcessCountP", kNullOut, On::Both, "0"},
    {"NXBatchSaveLinks", "prmRetProcessCountP", kNullOut, On::Both, "0"},
    {"NXDeltaMergerBegin", "prmRetReadTrnNamePP", kNullOut, On::Both, "0"},
    {"NXSQLExecute", "prmRetCursorHP", kNullOut, On::Both, "0"},
    {"NXSQLExecute", "prmRetNbRecsP", kNullOut, On::Both, "0"},
    {"NXSQLGetResultInfo", "prmRetCursorHP", kNullOut, On::Both, "1"},
    {"NXSQLGetResultInfo", "prmRetNbRecsP", kNullOut, On::Both, "1"},
    {"NXSQLExecuteRequest", "prmRetCursorHP", kNullOut, On::Both, "not null"},
    {"NXSQLExecuteRequest", "prmRetNbRecsP", kNullOut, On::Both, "not null"},

    // Empty texts that mean something: the first database or every one, no
    // scenario (a root named "Root"), a name made up, the class's own order,
    // the index's class, the primary index, the cursor's class, no
    // description, a delta that is not there.
    {"NXCreateSession", "prmDBNameP", kText, On::Both, "not null"},
    {"NXCreateSession", "prmScenarioNameP", kText, On::Both, "not null"},
    {"NXGetSessionInfoV", "prmDBNameP", kText, On::Both, "0"},
    {"NXGetDeltaInfoV", "prmDBNameP", kText, On::Both, "0"},
    {"NXGetAvailableTransactions", "prmDBNameP", kText, On::Both, "not null"},
    {"NXStartTransaction", "prmTrnNameP", kText, On::Both, "not null"},
    {"NXCreateCursor", "prmIndexNameP", kText, On::Both, "not null"},
    {"NXCreateChildCursor", "prmTableNameP", kText, On::Both, "not null"},
    {"NXGetIndexFields", "prmIndexNameP", kText, On::Both, "not null"},
    {"NXInsertNewRecord", "prmNewObjectType", kText, On::Both, "0"},
    {"NXSetDescription", "prmDescriptionP", kText, On::Both, "0"},
    {"NXDeltaFind", "prmDeltaNameP", kText, On::Both, "0"},
    // Names that the sort rows keep as they are given.
    {"NXAddSortField", "prmFieldNameP", kText, On::Both, "0"},
    {"NXAddDistinctField", "prmFieldNameP", kText, On::Both, "0"},
    // An unknown class is answered 3 on the COM road too.
    {"NXGetClassVisibility", "prmTableNameP", kText, On::Com, "3"},
    // Texts that the server judges; no class is one to follow, nor to stop
    // following, and no service is an operation of a delta.
    {"NXGetDBMemoryUsage", "prmDBNameP", kText, On::Both, "any"},
    {"NXDeltaAddOper", "prmOperNameP", kText, On::Both, "9011"},
    {"NXSubscribeToOperTriggers", "prmOperNameP", kText, On::Both, "any"},
    {"NXUnsubscribeToTableTriggers", "prmTableNameP", kText, On::Both, "9011"},
    {"NXExecuteScript", "prmScriptP", kText, On::Com, "any"},
};

bool Applies(On on, Road road) {
    return on == On::Both || (on == On::Sql) == (road == Road::Sql);
}

}  // namespace

const char* InputName(Input input) {
    switch (input) {
        case Input::NullHandle:
            return "null handle";
        case Input::ReleasedHandle:
            return "released handle";
        case Input::WrongKindHandle:
            return "handle of another kind";
        case Input::GarbageHandle:
            return "garbage handle";
        case Input::NullOut:
            return "null out-parameter";
        case Input::EmptyText:
            return "empty text";
        case Input::NullText:
            return "null text";
        case Input::NegativeCount:
            return "negative count";
        case Input::OversizedCount:
            return "oversized count";
    }
    return "?";
}

const char* RoadName(Road road) {
    return road == Road::Sql ? "SQL" : "COM";
}

const std::vector<Family>& Families() {
    static const std::vector<Family> families = {
        {"Servers", 0, 30},       {"Sessions", 31, 49},     {"Catalogue", 50, 71},
        {"Transactions", 72, 88}, {"Cursors", 89, 116},     {"Objects", 117, 131},
        {"Batches", 132, 140},    {"Conditions", 141, 156}, {"Services", 157, 173},
        {"Signals", 174, 194},    {"UserData", 195, 212},   {"Deltas", 213, 230},
        {"Statements", 231, 236},
    };
    return families;
}

std::vector<Case> CasesOf(const Family& family) {
    std::vector<Case> cases;
    for (int row = family.first; row <= family.last; ++row) {
        for (const Param& param : Rows()[row].params) {
            for (Input input : InputsOf(param.kind)) {
                // A service's start takes a negative count as that many
                // arguments, run blocking: only the one of no magnitude,
                // 2^31, is bad.
                if (input == Input::NegativeCount &&
                    std::strcmp(RowName(row), "NXStartService") == 0) {
                    continue;
                }
                const bool ofCount = param.kind == ParamKind::Array;
                cases.push_back(Case{row, ofCount ? param.count : param.name, input});
            }
        }
    }
    return cases;
}

const char* RowName(int row) {
    return Rows()[row].name;
}

bool OnFirstHandle(const Case& c) {
    for (const Param& param : Rows()[c.row].params) {
        if (param.kind == ParamKind::Handle) {
            return std::strcmp(param.name, c.param) == 0;
        }
    }
    return false;
}

std::string Describe(const Case& c, Road road) {
    return std::string(RowName(c.row)) + "(" + c.param + ": " + InputName(c.input) + ") over " +
           RoadName(road);
}

const char* SpecialAnswer(const Case& c, Road road) {
    for (const Special& special : kSpecials) {
        if (std::strcmp(special.row, RowName(c.row)) == 0 &&
            std::strcmp(special.param, c.param) == 0 &&
            (special.inputs & (1u << static_cast<unsigned>(c.input))) != 0 &&
            Applies(special.road, road)) {
            return special.answer;
        }
    }
    return nullptr;
}

}  // namespace nxsweep
