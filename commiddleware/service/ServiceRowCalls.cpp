/*
 * Takes each service entry point to the matching method of the instance and brings the answer into
 * the form the API promises. Codes and enums pass straight through, while texts and structures go
 * through the output conversion with the call's pool. The progress and lock texts are first kept
 * for the calling thread, so the pointer handed out does not hang on a local string.
 */
#include "service/ServiceRowCalls.h"

#include "core/CvtOut.h"
#include "server/ComErrors.h"
#include "service/APIService_COM.h"

namespace {

// Runs `read` on the calling thread's kept text of the entry point `key`
// and keeps what it leaves.  One text per thread: a text kept for every
// thread would be replaced under a caller still reading it.  The text lives
// in the library's per-thread pools, so that no thread keeps the library
// loaded; the thread keeps only a plain pointer.
template <class Read>
const NXChar* KeepText(const void* key, const NXChar*& kept, Read read) {
    // Starting from the kept text is what lets an old text survive: a read that does not touch its
    // argument leaves this copy as it was.
    KCString text(kept);
    read(text);
    // The local string dies at the return, so its characters are stored for the thread before a
    // pointer to them is given out.
    kept = KeepThreadText(key, text.c_str());
    return kept;
}

}  // namespace

int ComRowCall<NXRow::NXCreateServiceInstance>::Call(TempMemoryPool&,
                                                     APITransaction_COM& transaction,
                                                     NXTRNHDL_HDLS* prmTrnH,
                                                     const NXChar* prmServiceNameP,
                                                     NXSERVICE_HDLS** prmRetServiceHP) {
    // Starts as null because the caller's handle is written below on failure too; a failed
    // creation thus overwrites an old handle instead of leaving it looking valid.
    NXSERVICE_HDLS* made = nullptr;
    const int code = UnknownNameAsInvalid(APIService_COM::Create(
        prmTrnH, transaction.GetPtr().Get(), KCString(prmServiceNameP), &made));
    if (prmRetServiceHP != nullptr) {
        *prmRetServiceHP = made;
    }
    return code;
}

int ComRowCall<NXRow::NXReleaseService>::Call(TempMemoryPool&, APIService& service,
                                              NXSERVICE_HDLS*) {
    service.FreeService();
    return NXRC_OK;
}

const SvcArgInfo* ComRowCall<NXRow::NXGetServiceArgsDesc>::Call(TempMemoryPool& pool,
                                                                APIService& service,
                                                                NXSERVICE_HDLS*,
                                                                UINT* prmRetCountP) {
    // The instance writes the count through a reference and the conversion reads it back, so a
    // caller who passes no count pointer still needs a variable behind it.
    UINT scratch = 0;
    UINT& count = prmRetCountP != nullptr ? *prmRetCountP : scratch;
    return CvtOutN(pool, service.GetServiceArgs(count), &count);
}

int ComRowCall<NXRow::NXStartService>::Call(TempMemoryPool&, APIService& service, NXSERVICE_HDLS*,
                                            const SvcArgVal* prmArgP, UINT prmArgC) {
    // The cast restores the sign the caller meant: an unsigned 4294967294 becomes -2, which sends
    // two arguments behind a mark.
    return service.Start(prmArgP, static_cast<INT>(prmArgC));
}

int ComRowCall<NXRow::NXKillService>::Call(TempMemoryPool&, APIService& service, NXSERVICE_HDLS*) {
    return service.Kill();
}

NXSvcStatus ComRowCall<NXRow::NXGetServiceStatus>::Call(TempMemoryPool&, APIService& service,
                                                        NXSERVICE_HDLS*) {
    return service.GetStatus();
}

SHORT ComRowCall<NXRow::NXGetCompletionPercentage>::Call(TempMemoryPool&, APIService& service,
                                                         NXSERVICE_HDLS*) {
    // The text that comes with the percentage is dropped here, so asking for the percentage does
    // not change the thread's kept progress text.
    KCString scratch;
    return service.GetPercentageCompleted(scratch);
}

const NXChar* ComRowCall<NXRow::NXGetLastCompletionText>::Call(TempMemoryPool& pool,
                                                               APIService& service,
                                                               NXSERVICE_HDLS*) {
    // Only the address matters: it is unique to this entry point, which keeps the progress text
    // apart from the lock text.
    static char key;
    thread_local const NXChar* kept = nullptr;
    const NXChar* text =
        KeepText(&key, kept, [&](KCString& read) { service.GetPercentageCompleted(read); });
    return CvtOut_CSTR(pool, text, true);
}

NXFieldType ComRowCall<NXRow::NXGetServiceReturnType>::Call(TempMemoryPool&, APIService& service,
                                                            NXSERVICE_HDLS*) {
    return service.GetServiceReturnType();
}

const SvcArgVal* ComRowCall<NXRow::NXGetServiceReturnValue>::Call(TempMemoryPool& pool,
                                                                  APIService& service,
                                                                  NXSERVICE_HDLS*) {
    const SvcArgVal* value = service.GetReturnValue();
    // In wide mode the caller gets the instance's own record without a copy. In narrow mode the
    // record goes through the conversion as an array of one.
    if (value == nullptr || ComIsWide()) {
        return value;
    }
    const UINT one = 1;
    return CvtOutN(pool, value, &one);
}

const NXChar* ComRowCall<NXRow::NXGetLockStatusInfo>::Call(TempMemoryPool& pool,
                                                           APIService& service, NXSERVICE_HDLS*,
                                                           NXSvcLockStatus* prmRetStatusP) {
    static char key;
    thread_local const NXChar* kept = nullptr;
    // Text and status come out of the same read, so they describe the same moment. The status is
    // handed out only if the caller gave a place for it.
    NXSvcLockStatus status{};
    const NXChar* text =
        KeepText(&key, kept, [&](KCString& read) { status = service.GetLockStatusInfo(read); });
    if (prmRetStatusP != nullptr) {
        *prmRetStatusP = status;
    }
    return CvtOut_CSTR(pool, text, true);
}
