// The SQL column of the rows that read the last errors and turn codes and
// error records into texts.
#include "NXMiddlewareRows.h"
#include "SQLCLIError.h"
#include "core/NXMemPool.h"
#include "core/NXSqlShim.h"
#include "errors/NXErrors.h"
#include "errors/NXMessageTexts.h"
#include "session/NXSessionBase.h"

int NXGetLastConnectError_SQL() {
    return NXLastErrors::GetErrCode(NXLastErrorSlot::Connect);
}

int NXGetLastSessionError_SQL() {
    return NXLastErrors::GetErrCode(NXLastErrorSlot::SessionCreation);
}

int NXGetLastSignalInstanciateError_SQL() {
    return NXLastErrors::GetErrCode(NXLastErrorSlot::SignalInstantiation);
}

int NXGetLastCursorError_SQL() {
    return NXLastErrors::GetErrCode(NXLastErrorSlot::CursorCreation);
}

void NXKeepLastError_SQL(NXLastErrorOf which, int code) {
    const NXLastErrorSlot slot = which == NXLastErrorOf::Session ? NXLastErrorSlot::SessionCreation
                                 : which == NXLastErrorOf::Cursor
                                     ? NXLastErrorSlot::CursorCreation
                                     : NXLastErrorSlot::SignalInstantiation;
    NXLastErrors::Set(slot, SQLErrorPtr(new SQLCLIError(code, KCString(), SQLErrorI::SEV_ERROR)));
}

// One start error for the process, whatever the handle: a failed start's
// cause is the first transaction error the server attached, when it did.
int NXGetStartTransactionError_SQL(NXTRNHDL_HDLS* /*prmTrnH*/) {
    SQLErrorPtr error = NXLastErrors::Get(NXLastErrorSlot::TransactionStart);
    if (error == nullptr) {
        return 0;
    }
    for (const SQLErrorPtr& nested : error->GetTrnErrors()) {
        if (nested != nullptr) {
            return nested->GetCode();
        }
    }
    return error->GetCode();
}

// The same text for any session handle, null included.  Only memory running
// out can throw here, and it gives the empty text.
const NXChar* NXFormatMessage_SQL(NXSESSION_HDLS* prmSessionH, int prmCode, int prmAddUniqueCode) {
    static NXMemPoolV glbMemPoolV(kNXResultRingSize);
    return NXCatchAll(nxsqlfailure::NXFormatMessage(prmSessionH, prmCode, prmAddUniqueCode),
                      [&] { return glbMemPoolV.PickOne().AllocString(NXMessageText(prmCode)); });
}

const NXChar* NXFormatError_SQL(NXSESSION_HDLS* prmSessionH, const ErrorInfo* prmErrorP,
                                int prmAddUniqueCode) {
    static NXMemPoolV glbMemPoolV(kNXResultRingSize);
    return NXWithHandle<NXSessionBase>(
        nxsqlfailure::NXFormatError(prmSessionH, prmErrorP, prmAddUniqueCode), prmSessionH,
        [&](NXSessionBase&) { return NXErrorInfoMessage(prmErrorP, glbMemPoolV.PickOne()); });
}
