/*
 * Keeps SQL errors in two process-wide stores, each behind its own lock: an array of slots that
 * hold one error apiece, and a history ordered by age. An error holder that goes out of scope
 * passes its error to the history, and a lookup by code walks that history from its newest end.
 * Both stores hand out counted pointers, so an error found stays alive after the lock is left.
 */
#include "errors/NXErrors.h"

#include <array>

#include "KCCriticalSection.h"
#include "NXApiTypes.h"
#include "SQLCLIError.h"

namespace {

struct LastErrorSlots {
    KCCriticalSection lock;
    std::array<SQLErrorPtr, kNXLastErrorSlotCount> glbLastErrorISPV;
};

LastErrorSlots& Slots() {
    static LastErrorSlots slots;
    return slots;
}

struct ErrorHistory {
    KCCriticalSection glbMRUErrorCS;
    // Oldest first.
    SQLErrorI::ErrorVector glbMRUErrorISPV;
};

ErrorHistory& History() {
    static ErrorHistory history;
    return history;
}

// Errors read from the wire nest at most 16 deep; errors built in memory
// could be made to contain themselves, which must not recurse forever.
constexpr int kMaxSearchDepth = 64;

SQLErrorPtr FindAtDepth(LONG code, SQLErrorI* error, int depth) {
    // The outermost error is depth 0, so depths 0 to 64 are examined. An error that holds only
    // itself is looked at 65 times, then the search gives null.
    if (error == nullptr || depth > kMaxSearchDepth) {
        return nullptr;
    }
    if (error->GetCode() == code) {
        return error;
    }
    for (const SQLErrorPtr& nested : error->GetTrnErrors()) {
        if (SQLErrorPtr found = FindAtDepth(code, nested.get(), depth + 1)) {
            return found;
        }
    }
    return nullptr;
}

}  // namespace

void NXLastErrors::Set(NXLastErrorSlot slot, const SQLErrorPtr& error) {
    // Declared outside the locked block so that it outlives the lock: the swap leaves the slot's
    // former error here.
    SQLErrorPtr replaced = error;
    {
        LastErrorSlots& slots = Slots();
        KCSemLock<KCCriticalSection> lock(slots.lock);
        std::swap(replaced, slots.glbLastErrorISPV[static_cast<int>(slot)]);
    }
    // The old error is released outside the lock.
}

SQLErrorPtr NXLastErrors::Get(NXLastErrorSlot slot) {
    LastErrorSlots& slots = Slots();
    KCSemLock<KCCriticalSection> lock(slots.lock);
    return slots.glbLastErrorISPV[static_cast<int>(slot)];
}

LONG NXLastErrors::GetErrCode(NXLastErrorSlot slot) {
    SQLErrorPtr error = Get(slot);
    return error != nullptr ? error->GetCode() : 0;
}

NXErrorISP::~NXErrorISP() {
    if (error_ != nullptr) {
        Record(error_);
    }
}

void NXErrorISP::Record(const SQLErrorPtr& error) {
    ErrorHistory& history = History();
    KCSemLock<KCCriticalSection> lock(history.glbMRUErrorCS);
    // Making room before appending keeps the size at 64 or less: the 65th error pushes out the
    // first.
    if (history.glbMRUErrorISPV.size() >= kHistorySize) {
        history.glbMRUErrorISPV.erase(history.glbMRUErrorISPV.begin());
    }
    history.glbMRUErrorISPV.push_back(error);
}

SQLErrorPtr NXErrorISP::FindInHistory(LONG code) {
    ErrorHistory& history = History();
    // Held for the whole walk, since a Record on another thread would move entries under the
    // iterators.
    KCSemLock<KCCriticalSection> lock(history.glbMRUErrorCS);
    for (auto entry = history.glbMRUErrorISPV.rbegin(); entry != history.glbMRUErrorISPV.rend();
         ++entry) {
        // The result is the matching error itself, which may be nested inside the recorded entry.
        if (SQLErrorPtr found = FindInSubErrors(code, entry->get())) {
            return found;
        }
    }
    return nullptr;
}

void NXErrorISP::ClearHistoryForTesting() {
    ErrorHistory& history = History();
    KCSemLock<KCCriticalSection> lock(history.glbMRUErrorCS);
    history.glbMRUErrorISPV.erase(history.glbMRUErrorISPV.begin(), history.glbMRUErrorISPV.end());
}

bool IsCommErr(const SQLErrorI& error) {
    LONG code = error.GetCode();
    return code >= 6200 && code < 6300;
}

SQLErrorPtr NXUndefinedError() {
    return SQLErrorPtr(new SQLCLIError(NXRC_UNDEFINED_ERROR, KCString(), SQLErrorI::SEV_ERROR));
}

SQLErrorPtr NXUnknownNameError(const KCString& words) {
    constexpr LONG kUnknownNameCode = 9011;
    return SQLErrorPtr(new SQLCLIError(kUnknownNameCode, words, SQLErrorI::SEV_ERROR));
}

SQLErrorPtr FindInSubErrors(LONG code, SQLErrorI* error) {
    return FindAtDepth(code, error, 0);
}
