// The row list carries what the logging wrappers are generated from: the
// items of each entry and exit line with their labels and the types that
// choose their printers, and the handles that release rows forget.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "NXDispatch.h"
#include "RowArgs.h"

namespace {

template <typename T>
std::string KindOf();

// Matches the exact type once const is stripped. The tests are separate ifs rather than an else
// chain, so the code after a match is still compiled but never reached.
template <typename T>
std::string RecordName() {
    using R = std::remove_cv_t<T>;
    if constexpr (std::is_same_v<R, RecordField>)
        return "RecordField";
    if constexpr (std::is_same_v<R, RecordFieldEx>)
        return "RecordFieldEx";
    if constexpr (std::is_same_v<R, RecordInfo>)
        return "RecordInfo";
    if constexpr (std::is_same_v<R, FieldInfo>)
        return "FieldInfo";
    if constexpr (std::is_same_v<R, ErrorInfo>)
        return "ErrorInfo";
    if constexpr (std::is_same_v<R, SvcArgInfo>)
        return "SvcArgInfo";
    if constexpr (std::is_same_v<R, SvcArgVal>)
        return "SvcArgVal";
    if constexpr (std::is_same_v<R, NXSessionInfo>)
        return "NXSessionInfo";
    if constexpr (std::is_same_v<R, NXPlugInInfo>)
        return "NXPlugInInfo";
    if constexpr (std::is_same_v<R, DeltaInfo>)
        return "DeltaInfo";
    if constexpr (std::is_same_v<R, DeltaLObjInfo>)
        return "DeltaLObjInfo";
    if constexpr (std::is_same_v<R, DeltaOperInfo>)
        return "DeltaOperInfo";
    if constexpr (std::is_same_v<R, DeltaFieldInfo>)
        return "DeltaFieldInfo";
    // A type that is not listed above still compiles and yields "?", so a new record type shows up
    // as a mismatch such as "[?]" in a test, not as a build error.
    return "?";
}

// Recognises the wrappers that stand for a run of elements and exposes the element type. The
// specialisations match unqualified types only, which is why KindOf strips const before asking.
template <typename T>
struct IsArray : std::false_type {};
template <typename E>
struct IsArray<NXArray<E>> : std::true_type {
    using Element = E;
};
template <typename E, typename Count>
struct IsArray<NXLogOutArray<E, Count>> : std::true_type {
    using Element = E;
};
template <typename E, typename Count>
struct IsArray<NXLogResultArray<E, Count>> : std::true_type {
    using Element = E;
};

// Recognises a wrapped out-parameter and gives back the pointer type it stands for, so that a
// wrapped number and a plain pointer to a number both read "*number".
template <typename T>
struct IsOut : std::false_type {};
template <typename T>
struct IsOut<NXLogOut<T>> : std::true_type {
    using Pointer = T*;
};

// The printer an item's type selects, as a short name.
template <typename T>
std::string KindOf() {
    using V = std::remove_cv_t<T>;
    // The element goes through KindOf again, so an array of const NXChar* becomes "[string]" and
    // an array of RecordField becomes "[RecordField]". The count type plays no part in the name.
    if constexpr (IsArray<V>::value) {
        return "[" + KindOf<typename IsArray<V>::Element>() + "]";
    } else if constexpr (IsOut<V>::value) {
        return KindOf<typename IsOut<V>::Pointer>();
    } else if constexpr (std::is_same_v<V, NXMETA_HDLS*>) {
        // Has to precede the handle test: kIsHandle also accepts NXMETA_HDLS*, so in the other
        // order metas would read "handle" and the expected "prmMetaH=meta" would fail.
        return "meta";
    } else if constexpr (nxtest::kIsHandle<V>) {
        // Has to precede the general pointer test, which would step into the handle's struct type
        // and end at "*?".
        return "handle";
    } else if constexpr (std::is_same_v<V, const NXChar*>) {
        // Also ahead of the general pointer test; NXChar is a character type, which counts as
        // integral, so a string would otherwise read "*number".
        return "string";
    } else if constexpr (std::is_same_v<V, NXConditionOperators>) {
        // Operators and comparison targets are named before the number test, which accepts any
        // enum and would hide that they have kinds of their own.
        return "operator";
    } else if constexpr (std::is_same_v<V, NXCompareAgainst>) {
        return "compare";
    } else if constexpr (std::is_pointer_v<V>) {
        // Adds one star per level and recurses, so a pointer to a handle gives "*handle" and a
        // const RecordField* gives "*RecordField".
        return "*" + KindOf<std::remove_pointer_t<V>>();
    } else if constexpr (std::is_integral_v<V> || std::is_enum_v<V>) {
        // Integers of every width and the remaining enums share one kind, so a change between two
        // of these types goes unnoticed here.
        return "number";
    } else {
        return RecordName<V>();
    }
}

// Lets the compiler deduce the type from an item's expression. The argument itself is never read;
// only its static type counts, so null and zero values do as well as real ones.
template <typename T>
std::string KindOfValue(const T&) {
    return KindOf<T>();
}

// What one row would log and release. Entry and exit hold "label=kind" strings in the order in
// which the row lists its items.
struct RowItems {
    std::vector<std::string> entry;
    std::vector<std::string> exit;
    // Stays -1 with an empty releasedParam for a row that releases nothing; the release test
    // relies on that value.
    int releasedKind = -1;
    std::string releasedParam;
};

// A variable cannot have type void, so rows without a result get a monostate for ret, and the same
// function body compiles for every row.
template <typename T>
using ResultSlot = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

// For the label prmTrnH and a transaction handle this adds "prmTrnH=handle". It works on a local
// named items, which the expanding function must declare.
#define NXTEST_ENTRY_ITEM(label, value) \
    items.entry.push_back(std::string(label) + "=" + KindOfValue(value));
#define NXTEST_EXIT_ITEM(label, value) \
    items.exit.push_back(std::string(label) + "=" + KindOfValue(value));
// Expands to two statements, so it must stand where a statement list is allowed, not as the body
// of an unbraced if. The parameter is recorded by its name, the kind by its integer value.
#define NXTEST_RELEASE(kind, param)              \
    items.releasedKind = static_cast<int>(kind); \
    items.releasedParam = #param;

// Defines one function per row, with the row's own parameter names because the item expressions
// refer to them. It never calls the entry point: ret is merely value-initialised, so a pointer
// result is null and a number is zero. The maybe_unused mark covers rows whose items do not
// mention ret.
#define NX_ROW(row, Name, result, params, sqlFailure, comFailure, releases, ...) \
    RowItems Name##Items(NX_UNUSED_PARAM_DECLS(params)) {                        \
        RowItems items;                                                          \
        [[maybe_unused]] ResultSlot<NX_RESULT_TYPE(result)> ret{};               \
        NX_ENTRY_ITEMS(NXTEST_ENTRY_ITEM, params)                                \
        NX_EXIT_ITEMS(NXTEST_EXIT_ITEM, ret, result, params)                     \
        NX_RELEASED_HANDLE(NXTEST_RELEASE, releases)                             \
        return items;                                                            \
    }
#include "NXApiRows.def"
#undef NX_ROW

// Every row's items, evaluated over zeroed out-parameters.
std::vector<RowItems> AllRowItems() {
    // Filled in row list order, so a row's index is its position in that list. The tests look rows
    // up by NXRow value and therefore need the enum to follow the same order.
    std::vector<RowItems> rows;
// The braces give each row its own arena, which lives until that row's items are built. The items
// own their strings, so nothing in the vector points into an arena that is gone.
#define NX_ROW(row, Name, result, params, ...)                  \
    {                                                           \
        nxtest::RowArgs args;                                   \
        rows.push_back(Name##Items(NXTEST_ARGS(args, params))); \
    }
#include "NXApiRows.def"
#undef NX_ROW
    return rows;
}

// The expected items of one row. They are compared as whole vectors, so a missing, extra or
// reordered item fails as surely as a wrong label.
struct LineCase {
    NXRow row;
    std::vector<std::string> entry;
    std::vector<std::string> exit;
};

// Pins a selection of rows, not the full list. It covers results, arrays counted by a parameter or
// through a pointer, optional out-parameters, and rows that log nothing on exit.
TEST(RowListTest, LogLinesCarryTheLabelsAndValuesOfEachRow) {
    // The text before "=" is the label exactly as logged, and the text after it comes from KindOf.
    // For NXGetValues, "ARRAY(*prmRetValPP, prmFieldCount)=[RecordField]" pairs an array reached
    // through an out-parameter with a count that was passed in.
    const std::vector<LineCase> cases = {
        {NXRow::NXGetMiddlewareInUse, {}, {"RET=number"}},
        {NXRow::NXGetLoadedComponents,
         {"prmServerH=handle"},
         {"ARRAY(RET, *prmRetCountP)=[NXPlugInInfo]"}},
        {NXRow::NXGetAvailableMetas, {"prmServerH=handle"}, {"ARRAY(RET, *prmRetCountP)=[meta]"}},
        {NXRow::NXGetAvailableDatabases,
         {"prmServerH=handle", "prmMetaH=meta"},
         {"ARRAY(RET, *prmRetDBCountP)=[string]"}},
        {NXRow::NXGetSessionInfoV,
         {"prmServerH=handle", "prmDBNameP=string"},
         {"RET=number", "ARRAY(*prmRetSessionInfoPP, *prmRetCountP)=[NXSessionInfo]"}},
        {NXRow::NXGetSessionMeta, {"prmSessionH=handle"}, {"RET=meta"}},
        {NXRow::NXPostMessageToUser,
         {"prmSessionH=handle", "prmMsgID=number", "ARRAY(prmArgP, prmArgC)=[RecordField]",
          "prmToUserP=string"},
         {}},
        {NXRow::NXGetSessionTimeZone,
         {"prmSessionH=handle"},
         {"RET=string", "DEREFNOTNULL(prmRetOffsetP)=*number"}},
        {NXRow::NXFormatError,
         {"prmSessionH=handle", "*prmErrorP=*ErrorInfo", "prmAddUniqueCode=number"},
         {"RET=string"}},
        {NXRow::NXGetFields,
         {"prmSessionH=handle", "prmTableNameP=string", "prmHierList=number"},
         {"ARRAY(RET, *prmRetCountP)=[FieldInfo]"}},
        {NXRow::NXGetFieldDefaultValue,
         {"prmSessionH=handle", "prmTableNameP=string", "prmFieldNameP=string"},
         {"*RET=*RecordField"}},
        {NXRow::NXReleaseTransaction, {"prmTrnH=handle"}, {}},
        {NXRow::NXCommit, {"prmTrnH=handle", "prmFlags=number", "prmAsync=number"}, {"RET=number"}},
        {NXRow::NXGetLastErrors, {"prmTrnH=handle"}, {"ARRAY(RET, *prmRetCountP)=[ErrorInfo]"}},
        {NXRow::NXCreateChildCursor,
         {"prmParentID=number", "prmTrnH=handle", "prmIndexNameP=string", "prmTableNameP=string",
          "ARRAY(prmFieldNamePP, prmFieldCount)=[string]", "prmSortH=handle"},
         {"RET=handle"}},
        {NXRow::NXChangeCursorFields,
         {"prmCursorH=handle", "ARRAY(prmFieldNamePP, prmFieldCount)=[string]"},
         {"RET=number"}},
        {NXRow::NXGetNextRecord, {"prmCursorH=handle"}, {"RET=number", "*prmRetValP=*RecordInfo"}},
        {NXRow::NXInsertNewRecord,
         {"prmCursorH=handle", "ARRAY(prmValP, prmFieldCount)=[RecordFieldEx]",
          "prmNewObjectType=string"},
         {"RET=number", "DEREFNOTNULL(prmRetNewRecIDP)=*number"}},
        {NXRow::NXDestroyAll,
         {"prmTrnH=handle", "prmTableNameP=string", "prmOptCondH=handle"},
         {"RET=number", "DEREFNOTNULL(prmRetCountP)=*number"}},
        {NXRow::NXSetValue,
         {"prmObjH=handle", "prmFieldNameP=string", "*prmValP=*RecordField"},
         {"RET=number"}},
        {NXRow::NXGetValues,
         {"prmObjH=handle", "ARRAY(prmFieldNamePP, prmFieldCount)=[string]"},
         {"RET=number", "ARRAY(*prmRetValPP, prmFieldCount)=[RecordField]"}},
        {NXRow::NXBatchSetProgressCallback, {"prmBatchH=handle"}, {"RET=number"}},
        {NXRow::NXBatchNewLinkWFind,
         {"prmBatchH=handle", "prmLeftCondH=handle", "prmRightCondH=handle"},
         {"RET=number"}},
        {NXRow::NXMakeNewCondition,
         {"prmFieldNameP=string", "prmOp=operator", "*prmValP=*RecordField",
          "prmCmpAgainst=compare"},
         {"RET=handle"}},
        {NXRow::NXAddSortField,
         {"prmSortH=handle", "prmFieldNameP=string", "prmSortDir=number"},
         {"RET=number"}},
        {NXRow::NXReleaseSortHandle, {"prmSortH=handle"}, {}},
        {NXRow::NXGetAvailableServices,
         {"prmServerH=handle", "prmMetaH=meta", "prmSkipPrivate=number"},
         {"ARRAY(RET, *prmRetCountP)=[string]"}},
        {NXRow::NXCreateServiceInstance,
         {"prmTrnH=handle", "prmServiceNameP=string"},
         {"RET=number", "*prmRetServiceHP=*handle"}},
        {NXRow::NXGetServiceAccess,
         {"prmSessionH=handle", "prmServiceNameP=string"},
         {"RET=number", "DEREFNOTNULL(prmRetRootAccessP)=*number",
          "DEREFNOTNULL(prmRetVersionAccessP)=*number"}},
        {NXRow::NXStartService,
         {"prmServiceH=handle", "ARRAY(prmArgP, prmArgC)=[SvcArgVal]"},
         {"RET=number"}},
        {NXRow::NXGetServiceReturnValue, {"prmServiceH=handle"}, {"DEREFNOTNULL(RET)=*SvcArgVal"}},
        {NXRow::NXGetLockStatusInfo,
         {"prmServiceH=handle"},
         {"RET=string", "*prmRetStatusP=*number"}},
        {NXRow::NXGetInstanciatedSignals,
         {"prmSessionH=handle", "prmRestrictToVersionH=handle"},
         {"ARRAY(RET, *prmRetCountP)=[handle]"}},
        {NXRow::NXInstanciateSignal,
         {"prmSessionH=handle", "prmSignalNameP=string", "ARRAY(prmArgP, prmArgC)=[SvcArgVal]",
          "prmCheckInterval=number", "prmVersionH=handle"},
         {"RET=handle"}},
        {NXRow::NXEvaluateSignalNow, {"prmSignalH=handle"}, {}},
        {NXRow::NXObjectSetUserData, {"prmObjH=handle"}, {}},
        {NXRow::NXObjectGetUserData, {"prmObjH=handle"}, {}},
        {NXRow::NXDeltaCreate,
         {"prmBaseTrnH=handle", "prmDeltaNameP=string"},
         {"RET=number", "*prmRetDeltaHP=*handle"}},
        {NXRow::NXDeltaAddClass,
         {"prmDeltaH=handle", "prmClassNameP=string", "prmCondH=handle",
          "ARRAY(prmFieldNamePP, prmFieldCount)=[string]"},
         {"RET=number"}},
        {NXRow::NXDeltaMergerBegin,
         {"prmDeltaH=handle"},
         {"RET=number", "DEREFNOTNULL(prmRetReadTrnNamePP)=*string"}},
        {NXRow::NXDeltaLObjItrGetFieldInfoV,
         {"prmDeltaH=handle"},
         {"RET=number", "ARRAY(*prmRetFieldInfoPP, *prmRetCountP)=[DeltaFieldInfo]"}},
        {NXRow::NXGetDeltaInfoV,
         {"prmServerH=handle", "prmDBNameP=string"},
         {"RET=number", "ARRAY(*prmRetDeltaInfoPP, *prmRetCountP)=[DeltaInfo]"}},
        {NXRow::NXSQLBind,
         {"prmStmtH=handle", "ARRAY(prmFieldValueP, prmFieldCount)=[RecordFieldEx]"},
         {"RET=number"}},
        {NXRow::NXSQLExecuteRequest,
         {"prmTrnH=handle", "prmSQLRequestP=string"},
         {"RET=handle", "DEREFNOTNULL(prmRetCursorHP)=*handle",
          "DEREFNOTNULL(prmRetNbRecsP)=*number"}},
    };
    const std::vector<RowItems> rows = AllRowItems();
    // An assertion rather than an expectation: with a different number of rows the lookups below
    // could read the wrong row or run past the end.
    ASSERT_EQ(rows.size(), kNXDispatchRowCount);
    for (const LineCase& c : cases) {
        const int row = static_cast<int>(c.row);
        // Adds the entry point's name to a failure, since the vectors alone do not tell which row
        // they belong to.
        SCOPED_TRACE(glbFnNamePV[row]);
        EXPECT_EQ(rows[row].entry, c.entry);
        EXPECT_EQ(rows[row].exit, c.exit);
    }
}

// Checks both directions: each release row must name the right kind and parameter, and every other
// row must release nothing. A new release row therefore needs an entry here, or it fails against
// -1.
TEST(RowListTest, ExactlyTheReleaseRowsForgetTheirHandle) {
    const std::map<NXRow, std::pair<NXHandleKind, std::string>> expected = {
        {NXRow::NXReleaseSession, {NXHandleKind::Session, "prmSessionH"}},
        {NXRow::NXReleaseTransaction, {NXHandleKind::Transaction, "prmTrnH"}},
        {NXRow::NXReleaseCursor, {NXHandleKind::Cursor, "prmCursorH"}},
        {NXRow::NXReleaseObject, {NXHandleKind::Object, "prmObjH"}},
        {NXRow::NXReleaseBatch, {NXHandleKind::Batch, "prmBatchH"}},
        {NXRow::NXReleaseCondition, {NXHandleKind::Condition, "prmCondH"}},
        {NXRow::NXReleaseSortHandle, {NXHandleKind::Sort, "prmSortH"}},
        {NXRow::NXReleaseService, {NXHandleKind::Service, "prmServiceH"}},
        {NXRow::NXReleaseSignal, {NXHandleKind::Signal, "prmSignalH"}},
        {NXRow::NXReleaseDelta, {NXHandleKind::Delta, "prmDeltaH"}},
        {NXRow::NXSQLReleaseStmt, {NXHandleKind::SqlStatement, "prmStmtH"}},
    };
    const std::vector<RowItems> rows = AllRowItems();
    // Walks the rows rather than the map, so that rows without an entry are checked too.
    for (std::size_t row = 0; row < rows.size(); ++row) {
        SCOPED_TRACE(glbFnNamePV[row]);
        auto release = expected.find(static_cast<NXRow>(row));
        if (release == expected.end()) {
            EXPECT_EQ(rows[row].releasedKind, -1);
        } else {
            // For NXReleaseTransaction this expects the number of NXHandleKind::Transaction
            // together with "prmTrnH"; the name matters because a row could forget the wrong one
            // of its parameters.
            EXPECT_EQ(rows[row].releasedKind, static_cast<int>(release->second.first));
            EXPECT_EQ(rows[row].releasedParam, release->second.second);
        }
    }
}

// Runs over the entire row list, so it also guards rows that the selection above leaves out. Only
// entry items are examined.
TEST(RowListTest, CountsOfArraysInAreNeverLoggedOnTheirOwn) {
    // A count travels inside its ARRAY(...) item; a callback or a user word
    // never shows.
    for (const RowItems& row : AllRowItems()) {
        for (const std::string& item : row.entry) {
            // rfind with position 0 matches at the start of the item only, giving 0 for a match
            // and npos otherwise. "prmFieldCount=number" would fail, while "ARRAY(prmFieldNamePP,
            // prmFieldCount)=[string]" passes although it contains the name.
            EXPECT_NE(item.rfind("prmFieldCount=", 0), 0u) << item;
            EXPECT_NE(item.rfind("prmArgC=", 0), 0u) << item;
            EXPECT_NE(item.rfind("prmUserData=", 0), 0u) << item;
            EXPECT_NE(item.rfind("prmProgressCallbackP=", 0), 0u) << item;
        }
    }
}

}  // namespace
