#include "FailureAnswers.h"

#include <map>

namespace nxtest {

const std::vector<FailureAnswer>& FailureAnswers() {
    static const std::vector<FailureAnswer> answers = [] {
        // A list's count, cleared beside its null array.
        const std::vector<OutAnswer> countCleared = {{"prmRetCountP", "0"}};
        // A count and an array cleared together.
        const auto countAndArrayCleared = [](const char* array) {
            return std::vector<OutAnswer>{{"prmRetCountP", "0"}, {array, "null"}};
        };
        // A statement's cursor and record count, cleared together.
        const std::vector<OutAnswer> statementOutsCleared = {{"prmRetCursorHP", "null"},
                                                             {"prmRetNbRecsP", "0"}};
        // A cursor's record: no record id, no fields.
        const std::vector<OutAnswer> noRecord = {{"prmRetValP", "{-1, 0, null}"}};
        // The SQL road answers a failed text with its one static empty text,
        // which callers may read without a test; the COM road answers null.
        const RoadAnswer sqlEmptyText{"\"\""};
        const RoadAnswer null{"null"};
        const RoadAnswer code{"-3"};
        const RoadAnswer nothing{"void"};
        const RoadAnswer zero{"0"};
        const RoadAnswer minusOne{"-1"};

        return std::vector<FailureAnswer>{
            // ---- Middleware, server, meta and database (rows 0 to 30) ----
            {"NXGetMiddlewareInUse", {"0"}, {"1"}},
            {"NXGetLastConnectError", zero, zero},
            {"NXCloseServer", code, code},
            // Arrays of the server: the SQL road clears the count first, the
            // COM road leaves it.
            {"NXGetLoadedComponents", {"null", countCleared}, null},
            {"NXGetAvailableMetas", {"null", countCleared}, null},
            {"NXSearchMeta", null, null},
            {"NXGetMetaName", sqlEmptyText, null},
            {"NXGetMetaVersion", sqlEmptyText, null},
            {"NXReleaseMeta", nothing, nothing},
            {"NXGetAvailableDatabases", {"null", {{"prmRetDBCountP", "0"}}}, null},
            {"NXCreateEmptyDB", code, code},
            {"NXCreateEmptyDB2", code, code},
            {"NXRestoreDBFromArchive", code, code},
            {"NXSaveDB", code, code},
            {"NXCloneDB", code, code},
            {"NXShutdownDB", code, code},
            {"NXShutdownDBEx", code, code},
            {"NXDestroyDB", code, code},
            {"NXSaveDBToAsciiFile", code, code},
            {"NXCreateDBFromAsciiFile", code, code},
            // Not done on the SQL road, whatever the arguments.
            {"NXCreateDBFromRDBMS", minusOne, code},
            {"NXEnableJournal", minusOne, code},
            {"NXDisableJournal", minusOne, code},
            {"NXGetAvailableTransactions", {"null", countCleared}, null},
            // -1 on the COM road too: 0 would read as a database that uses no
            // memory.
            {"NXGetDBMemoryUsage", minusOne, minusOne},
            {"NXCheckDatabaseIntegrity", sqlEmptyText, {"\"\""}},
            // The SQL road never asks the server for the language.
            {"NXGetDBLanguage", {"\"ENU\""}, {"\"\""}},
            {"NXGetSessionInfoV", {"-3", countAndArrayCleared("prmRetSessionInfoPP")}, code},
            {"NXKillSession", code, code},
            {"NXCreateSession", null, null},
            {"NXGetLastSessionError", zero, zero},

            // ---- Sessions (rows 31 to 49) ----
            {"NXReleaseSession", code, code},
            {"NXSubscribeToTableTriggers", code, code},
            {"NXUnsubscribeToTableTriggers", code, code},
            {"NXSubscribeToOperTriggers", code, code},
            {"NXFindTransaction", null, null},
            {"NXGetRootTrn", null, null},
            {"NXGetSessionServer", null, null},
            {"NXGetSessionMeta", null, null},
            {"NXGetSessionScenarioName", sqlEmptyText, null},
            {"NXGetSessionDatabaseName", sqlEmptyText, null},
            {"NXPostMessage", nothing, nothing},
            {"NXPostMessageToUser", nothing, nothing},
            {"NXConvertNativeFieldType", zero, zero},
            // The session's lists are null with a count of 0 on both roads.
            {"NXGetConnectedUsers", {"null", countCleared}, {"null", countCleared}},
            {"NXGetSessionLanguage", sqlEmptyText, null},
            {"NXChangeSessionLanguage", zero, zero},
            {"NXGetSessionTimeZone", {"\"\"", {{"prmRetOffsetP", "0"}}}, null},
            // The text of the code (here 0) without a session: the SQL road
            // looks no session up, the COM road has its own texts.
            {"NXFormatMessage", {"\"Successful completion.\""}, {"\"Successful completion.\""}},
            {"NXFormatError", sqlEmptyText, null},

            // ---- Catalogue (rows 50 to 71) ----
            {"NXGetHierTableNames", {"null", countCleared}, {"null", countCleared}},
            {"NXGetTableNames", {"null", countCleared}, {"null", countCleared}},
            {"NXGetGlobalIndexes", {"null", countCleared}, {"null", countCleared}},
            {"NXGetFields", {"null", countCleared}, {"null", countCleared}},
            {"NXGetFieldsChrono", {"null", countCleared}, {"null", countCleared}},
            {"NXGetValueList", {"null", countCleared}, {"null", countCleared}},
            {"NXGetValueListText", sqlEmptyText, null},
            {"NXGetBaseClass", {"\"\""}, {"\"\""}},
            {"NXGetClassID", minusOne, minusOne},
            {"NXGetClassFlags", zero, zero},
            {"NXGetClassName", sqlEmptyText, null},
            // Each road has its own value for a class or session it does not
            // know.
            {"NXGetClassVisibility", {"3"}, {"2"}},
            {"NXGetClassRootAccess", {"3"}, {"1"}},
            {"NXGetClassVersionAccess", {"3"}, {"1"}},
            {"NXGetDescendents", {"null", countCleared}, {"null", countCleared}},
            {"NXGetIndexFields", {"null", countCleared}, {"null", countCleared}},
            {"NXIsIndexUnique", zero, zero},
            {"NXIsVirtualFieldValid", zero, zero},
            {"NXGetVirtualFieldType", zero, zero},
            {"NXIsDescendentOf", zero, zero},
            {"NXGetFieldDefaultValue", null, null},
            // -1 on the COM road too: 0 would read as an empty class.
            {"NXGetRecordCount", minusOne, minusOne},

            // ---- Transactions (rows 72 to 88) ----
            {"NXStartTransaction", null, null},
            // The SQL road keeps one start error for the process and looks no
            // handle up; nothing failed here.
            {"NXGetStartTransactionError", zero, code},
            {"NXReleaseTransaction", code, code},
            {"NXSetDescription", code, code},
            {"NXCommit", code, code},
            {"NXAsyncCommitIsFinished", {"1"}, {"1"}},
            {"NXGetAsyncCommitReturnCode", code, code},
            {"NXRollback", nothing, nothing},
            {"NXExecuteScript", null, null},
            {"NXGetLastErrors", {"null", countCleared}, {"null", countCleared}},
            {"NXHasWarnings", zero, zero},
            {"NXHasErrors", zero, zero},
            {"NXGetTransactionName", sqlEmptyText, null},
            {"NXGetTransactionSession", null, null},
            {"NXGetFlags", zero, zero},
            {"NXLockDatabase", code, code},
            {"NXLockTable", code, code},

            // ---- Cursors (rows 89 to 116) ----
            {"NXCreateCursor", null, null},
            {"NXCreateChildCursor", null, null},
            {"NXGetLastCursorError", zero, zero},
            {"NXReleaseCursor", code, code},
            {"NXChangeCursorFields", code, code},
            {"NXGetCursorFields", {"null", countCleared}, {"null", countCleared}},
            {"NXSetFetchBuffer", code, code},
            {"NXGetCursorTransactionHandle", null, null},
            {"NXGetCursorSessionHandle", null, null},
            {"NXGetCursorTableName", sqlEmptyText, null},
            // -1 on the COM road too: 0 would read as a cursor without rows.
            {"NXGetCount", minusOne, minusOne},
            {"NXCursorIDCompare", zero, zero},
            {"NXGotoFirst", code, code},
            {"NXGotoPrevious", code, code},
            {"NXGotoNext", code, code},
            {"NXGotoLast", code, code},
            {"NXGoto", code, code},
            {"NXGotoRecordID", code, code},
            // The condition is tested before the cursor: one that no one holds
            // is an invalid argument.
            {"NXGotoFirstMatch", {"-6"}, {"-6"}},
            {"NXGetCurrentRecordID", minusOne, minusOne},
            {"NXGetCurrentRecordPos", minusOne, minusOne},
            {"NXGetCurrentValues", {"-3", noRecord}, {"-3", noRecord}},
            {"NXSetCurrentValues", code, code},
            {"NXGetCurrentObjectPtr", null, null},
            {"NXGetNextRecord", {"-3", noRecord}, {"-3", noRecord}},
            {"NXGetPreviousRecord", {"-3", noRecord}, {"-3", noRecord}},
            // No record id on either road: a refused insert made no record.
            {"NXInsertNewRecord",
             {"-3", {{"prmRetNewRecIDP", "0"}}},
             {"-3", {{"prmRetNewRecIDP", "0"}}}},
            {"NXDeleteCurrentRecord", code, code},

            // ---- Objects and links (rows 117 to 131) ----
            {"NXCreateNewLink", code, code},
            {"NXDestroyLink", code, code},
            {"NXDestroyAllLinks", code, code},
            {"NXGetNewObject", null, null},
            {"NXGetObject", null, null},
            {"NXFindObject", null, null},
            {"NXDestroyAll", {"-3", countCleared}, {"-3", countCleared}},
            {"NXReleaseObject", code, code},
            {"NXGetObjectTable", {"\"\""}, {"\"\""}},
            {"NXGetRecordID", minusOne, minusOne},
            {"NXDestroyObject", code, code},
            // Of the value the SQL road clears only the type.
            {"NXGetValue", {"-3", {{"prmRetValP", "{0, -, -}"}}}, code},
            {"NXSetValue", code, code},
            {"NXGetValues", {"-3", {{"prmRetValPP", "null"}}}, code},
            {"NXSetValues", code, code},

            // ---- Batches (rows 132 to 140) ----
            {"NXBatchPrepare", null, null},
            {"NXReleaseBatch", code, code},
            {"NXBatchSetProgressCallback", code, code},
            {"NXBatchNewObject", code, code},
            {"NXBatchSaveRecords", {"-3", {{"prmRetProcessCountP", "0"}}}, code},
            {"NXBatchPrepareLinks", null, null},
            {"NXBatchNewLink", code, code},
            {"NXBatchNewLinkWFind", code, code},
            {"NXBatchSaveLinks", {"-3", {{"prmRetProcessCountP", "0"}}}, code},

            // ---- Conditions and sort specifications (rows 141 to 156) ----
            {"NXMakeNewCondition", null, null},
            {"NXMakeNewConditionFromString", null, null},
            {"NXMakeANDConditions", null, null},
            {"NXMakeORConditions", null, null},
            {"NXGetConditionAsString", sqlEmptyText, null},
            {"NXGetConditionAsNativeString", sqlEmptyText, null},
            {"NXCloneCondition", null, null},
            {"NXReleaseCondition", nothing, nothing},
            {"NXMakeContainsFieldFromCondition", sqlEmptyText, null},
            {"NXMakeContainsFieldAsCondition", null, null},
            {"NXGetNewSortHandle", null, null},
            {"NXSetIndexSortDirection", code, code},
            {"NXAddSortField", code, code},
            {"NXSetFilterCondition", code, code},
            {"NXAddDistinctField", code, code},
            {"NXReleaseSortHandle", nothing, nothing},

            // ---- Services (rows 157 to 173) ----
            // The COM road clears this count first too, as the SQL road does.
            {"NXGetAvailableServices", {"null", countCleared}, {"null", countCleared}},
            {"NXCreateServiceInstance",
             {"-3", {{"prmRetServiceHP", "null"}}},
             {"-3", {{"prmRetServiceHP", "null"}}}},
            {"NXReleaseService", code, code},
            // The SQL road refuses both accesses first.
            {"NXGetServiceAccess",
             {"-3", {{"prmRetRootAccessP", "1"}, {"prmRetVersionAccessP", "1"}}},
             code},
            {"NXGetServiceArgsDesc", {"null", countCleared}, null},
            {"NXIsServiceBlockingMode", zero, zero},
            {"NXIsServiceHasReturns", zero, zero},
            {"NXIsServicePrivate", zero, zero},
            {"NXCanExecuteService", zero, zero},
            {"NXStartService", code, code},
            {"NXKillService", code, code},
            // Failed (3) on the COM road too: 0 would read as a run prepared.
            {"NXGetServiceStatus", {"3"}, {"3"}},
            {"NXGetCompletionPercentage", zero, zero},
            {"NXGetLastCompletionText", {"\"\""}, {"\"\""}},
            {"NXGetServiceReturnType", zero, zero},
            {"NXGetServiceReturnValue", null, null},
            {"NXGetLockStatusInfo",
             {"\"\"", {{"prmRetStatusP", "0"}}},
             {"\"\"", {{"prmRetStatusP", "0"}}}},

            // ---- Signals (rows 174 to 194) ----
            {"NXGetAvailableSignals", {"null", countCleared}, null},
            {"NXGetSignalArgsInfo", {"null", countCleared}, null},
            {"NXDeleteSignal", code, code},
            {"NXReleaseSignal", code, code},
            {"NXSuspendSignal", code, code},
            {"NXResumeSignal", code, code},
            {"NXIsSignalSuspended", zero, zero},
            {"NXDoesSignalSendEvent", zero, zero},
            {"NXIsSignalRaised", zero, zero},
            {"NXEvaluateSignalNow", nothing, nothing},
            {"NXGetInstanciatedSignals", {"null", countCleared}, null},
            {"NXInstanciateSignal", null, null},
            {"NXGetLastSignalInstanciateError", zero, zero},
            {"NXGetSignalName", sqlEmptyText, null},
            {"NXGetSignalID", minusOne, minusOne},
            // -1 on the COM road too: 0 would read as an interval.
            {"NXGetSignalCheckInterval", minusOne, minusOne},
            {"NXSetSignalCheckInterval", code, code},
            {"NXGetSignalRootTransaction", null, null},
            // The COM road clears this count first too, as the SQL road does.
            {"NXGetSignalArguments", {"null", countCleared}, {"null", countCleared}},
            {"NXChangeSignalArguments", code, code},
            {"NXSetSignalSendEvent", code, code},

            // ---- User data (rows 195 to 212): a set does nothing, a get answers
            // 0 on the SQL road and all bits set on the COM road ----
            {"NXServerSetUserData", nothing, nothing},
            {"NXServerGetUserData", zero, {"4294967295"}},
            {"NXSessionSetUserData", nothing, nothing},
            {"NXSessionGetUserData", zero, {"4294967295"}},
            {"NXServiceSetUserData", nothing, nothing},
            {"NXServiceGetUserData", zero, {"4294967295"}},
            {"NXTransactionSetUserData", nothing, nothing},
            {"NXTransactionGetUserData", zero, {"4294967295"}},
            {"NXCursorSetUserData", nothing, nothing},
            {"NXCursorGetUserData", zero, {"4294967295"}},
            {"NXObjectSetUserData", nothing, nothing},
            {"NXObjectGetUserData", zero, {"4294967295"}},
            {"NXBatchSetUserData", nothing, nothing},
            {"NXBatchGetUserData", zero, {"4294967295"}},
            {"NXSignalSetUserData", nothing, nothing},
            {"NXSignalGetUserData", zero, {"4294967295"}},
            {"NXMetaSetUserData", nothing, nothing},
            {"NXMetaGetUserData", zero, {"4294967295"}},

            // ---- Deltas (rows 213 to 230): the SQL road clears its outs
            // before it looks the handle up, the COM road leaves them, but
            // for the walk's (rows 224 to 228), which both roads clear ----
            {"NXDeltaCreate", {"-3", {{"prmRetDeltaHP", "null"}}}, code},
            {"NXDeltaFind", {"-3", {{"prmRetDeltaHP", "null"}}}, code},
            {"NXReleaseDelta", nothing, nothing},
            {"NXDeltaDelete", code, code},
            {"NXDeltaAddClass", code, code},
            {"NXDeltaAddOper", code, code},
            {"NXDeltaStart", code, code},
            {"NXDeltaMergerBegin", code, code},
            {"NXDeltaMergerTruncate", code, code},
            {"NXDeltaMergerEnd", code, code},
            {"NXDeltaGetOperInfoV", {"-3", countAndArrayCleared("prmRetOperInfoPP")}, code},
            {"NXDeltaLObjItrBegin", {"-3", {{"prmRetNbP", "0"}}}, {"-3", {{"prmRetNbP", "0"}}}},
            {"NXDeltaLObjItrNext",
             {"-3", {{"prmRetLObjInfoP", "{-1, null, -1}"}}},
             {"-3", {{"prmRetLObjInfoP", "{-1, null, -1}"}}}},
            {"NXDeltaLObjItrGetPrimaryValueV",
             {"-3", countAndArrayCleared("prmRetValPP")},
             {"-3", countAndArrayCleared("prmRetValPP")}},
            {"NXDeltaLObjItrGetFieldValue",
             {"-3", {{"prmRetValP", "{0, 0, 0}"}}},
             {"-3", {{"prmRetValP", "{0, 0, 0}"}}}},
            {"NXDeltaLObjItrGetFieldInfoV",
             {"-3", countAndArrayCleared("prmRetFieldInfoPP")},
             {"-3", countAndArrayCleared("prmRetFieldInfoPP")}},
            {"NXDeltaLObjItrEnd", code, code},
            {"NXGetDeltaInfoV", {"-3", countAndArrayCleared("prmRetDeltaInfoPP")}, code},

            // ---- SQL statements (rows 231 to 236) ----
            {"NXSQLPrepare", null, null},
            {"NXSQLBind", code, code},
            {"NXSQLExecute", {"-3", statementOutsCleared}, code},
            {"NXSQLGetResultInfo", {"-1", statementOutsCleared}, minusOne},
            {"NXSQLReleaseStmt", nothing, nothing},
            {"NXSQLExecuteRequest", {"null", statementOutsCleared}, null},
        };
    }();
    return answers;
}

const char* OutAfter(const RoadAnswer& answer, std::string_view param) {
    for (const OutAnswer& out : answer.outs) {
        if (param == out.param) {
            return out.value;
        }
    }
    return "untouched";
}

const FailureAnswer* FailureAnswerOf(std::string_view row) {
    static const std::map<std::string_view, const FailureAnswer*> byName = [] {
        std::map<std::string_view, const FailureAnswer*> map;
        for (const FailureAnswer& answer : FailureAnswers()) {
            map.emplace(answer.row, &answer);
        }
        return map;
    }();
    const auto found = byName.find(row);
    return found != byName.end() ? found->second : nullptr;
}

}  // namespace nxtest
