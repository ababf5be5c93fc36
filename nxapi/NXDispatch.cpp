#include "NXDispatch.h"

#include <array>
#include <type_traits>

#include "NXArgumentChecks.h"
#include "NXCommitCallbackCalls.h"
#include "NXMiddlewareRows.h"
#include "NXRowAnswers.h"

std::atomic<int> glbImplIndex{0};
std::atomic<bool> glbIsWide{false};
std::atomic<bool> glbLoadSchemaOnDemandOnly{false};

namespace {

// A call refused before its middleware sees it answers as its road answers
// an unknown handle (`unknownHandle`), but that a code of that answer reads
// `code`, which says why it was refused: -2 for its arguments
// (NXArgumentChecks.h), -10 inside a progress callback of its session's
// commit (NXCommitCallbackCalls.h).  The handle is not what was wrong.
template <typename Result, typename UnknownHandle>
Result Refuse(int code, UnknownHandle unknownHandle) {
    if constexpr (std::is_void_v<Result>) {
        unknownHandle();
    } else if constexpr (std::is_same_v<Result, int>) {
        const int answer = unknownHandle();
        return answer == NXRC_INVALID_HANDLE ? code : answer;
    } else {
        return unknownHandle();
    }
}

// A creation refused for its arguments leaves the code of a bad argument
// as its cause where its road keeps one, as a creation that its road
// refused leaves the road's code.  Other rows keep no cause.
template <NXRow row>
void KeepRefusalCause(void (*keep)(NXLastErrorOf, int)) {
    if constexpr (row == NXRow::NXCreateSession) {
        keep(NXLastErrorOf::Session, NXRC_UNDEFINED_ERROR);
    } else if constexpr (row == NXRow::NXCreateCursor || row == NXRow::NXCreateChildCursor) {
        keep(NXLastErrorOf::Cursor, NXRC_UNDEFINED_ERROR);
    } else if constexpr (row == NXRow::NXInstanciateSignal) {
        keep(NXLastErrorOf::Signal, NXRC_UNDEFINED_ERROR);
    }
}

// The middleware column `road` (SQL or COM) of a row: a call without a
// place for its result, or one that a commit's progress callback makes on
// its own session, is answered here; any other goes on to the middleware.
#define NX_CHECKED_COLUMN(road, column, answers, state, Name, result, params) \
    NX_RESULT_TYPE(result) Name##_CHECKED_##road(NX_PARAM_DECLS(params)) {    \
        if (NX_REFUSED_ARGUMENTS(Name, params)) {                             \
            NX_USE_UP_CONDITIONS(Name, params, glbNXReleaseCondition[column]) \
            KeepRefusalCause<NXRow::Name>(NXKeepLastError_##road);            \
            return Refuse<NX_RESULT_TYPE(result)>(                            \
                NXRC_UNDEFINED_ERROR,                                         \
                [&] { return answers::Name(NX_PARAM_NAMES(params)); });       \
        }                                                                     \
        if (nxcallback::RefusedInsideCommit<NXRow::Name>(                     \
                NXCommitReportsHere_##road NX_PARAM_NAMES_AFTER(params))) {   \
            return Refuse<NX_RESULT_TYPE(result)>(                            \
                NXRC_COMMIT_IN_PROGRESS,                                      \
                [&] { return answers::Name(NX_PARAM_NAMES(params)); });       \
        }                                                                     \
        return NX_STATE_FN(state, Name##_##road)(NX_PARAM_NAMES(params));     \
    }
#define NX_ROW(row, Name, result, params, sqlFailure, comFailure, releases, sqlState, comState) \
    NX_CHECKED_COLUMN(SQL, 0, nxsqlanswer, sqlState, Name, result, params)                      \
    NX_CHECKED_COLUMN(COM, 1, nxcomanswer, comState, Name, result, params)
#include "NXApiRows.def"
#undef NX_ROW
#undef NX_CHECKED_COLUMN

}  // namespace

#define NX_ROW(row, Name, result, params, ...)                                                   \
    Name##Fn* const glb##Name[kNXDispatchColumnCount] = {Name##_CHECKED_SQL, Name##_CHECKED_COM, \
                                                         Name##_LOG, Name##_LOG};
#include "NXApiRows.def"
#undef NX_ROW

const char* const glbFnNamePV[kNXDispatchRowCount] = {
#define NX_ROW(row, Name, ...) #Name,
#include "NXApiRows.def"
#undef NX_ROW
};

namespace {

// The rows must stand in the order of their numbers, which index the name
// table and the profiling counters.
constexpr bool RowsAreInOrder() {
    constexpr std::array rows = {
#define NX_ROW(row, ...) row,
#include "NXApiRows.def"
#undef NX_ROW
    };
    static_assert(rows.size() == kNXDispatchRowCount);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i] != static_cast<int>(i)) {
            return false;
        }
    }
    return true;
}
static_assert(RowsAreInOrder(), "rows of NXApiRows.def must be numbered 0, 1, 2... in order");

}  // namespace

// The shims: one load of the index, one indirect call.
#define NX_ROW(row, Name, result, params, ...)                       \
    NX_RESULT_TYPE(result) Name(NX_PARAM_DECLS(params)) {            \
        return glb##Name[NXCurrentColumn()](NX_PARAM_NAMES(params)); \
    }
#include "NXApiRows.def"
#undef NX_ROW

void NXUseWideStrings(int prmWide) {
    glbIsWide.store(prmWide != 0, std::memory_order_release);
}

void NXRegisterEventCallback(NXSESSION_HDLS* session, NXEventCallback callback, UserWord userData) {
    NX_STATE_FN(NX_SQL_REGISTRATION_STATE, NXRegisterEventCallback_SQL)
    (session, callback, userData);
    NX_STATE_FN(NX_COM_REGISTRATION_STATE, NXRegisterEventCallback_COM)
    (session, callback, userData);
}

void NXLoadSchemaOnDemandOnly(int prmOnDemand) {
    glbLoadSchemaOnDemandOnly.store(prmOnDemand != 0, std::memory_order_release);
}
