#include "errors/NXMessageTexts.h"

#include <algorithm>
#include <string_view>

#include "NXDispatch.h"
#include "errors/NXErrors.h"

namespace {

// The codes whose text the SQL middleware knows without any error object;
// the texts are the client API's own.
constexpr int kFixedTextCodes[] = {
    NXRC_OK,
    NXRC_NOT_IMPLEMENTED,
    NXRC_UNDEFINED_ERROR,
    NXRC_INVALID_HANDLE,
    NXRC_COMMIT_IN_PROGRESS,
    NXRC_CURSOR_EOF,
    NXRC_COMMIT_WARNINGS,
    NXRC_TRN_RESTARTED,
};

}  // namespace

KCString NXMessageText(int code) {
    if (std::find(std::begin(kFixedTextCodes), std::end(kFixedTextCodes), code) !=
        std::end(kFixedTextCodes)) {
        return KCString(NXReturnCodeText(code));
    }
    for (int slot = 0; slot < kNXLastErrorSlotCount; ++slot) {
        SQLErrorPtr held = NXLastErrors::Get(static_cast<NXLastErrorSlot>(slot));
        if (SQLErrorPtr found = FindInSubErrors(code, held.get())) {
            return found->AsString();
        }
    }
    if (SQLErrorPtr found = NXErrorISP::FindInHistory(code)) {
        return found->AsString();
    }
    return KCString();
}

NXMemPoolV& NXErrorRecordPools() {
    static NXMemPoolV glbMemPoolV(kNXResultRingSize);
    return glbMemPoolV;
}

namespace {

// The second of the NUL-terminated texts that stand at the start of `block`
// of `count` units; null when the block does not hold two whole texts.
template <class Unit>
const Unit* SecondText(const Unit* block, std::size_t count) {
    const Unit* const end = block + count;
    const Unit* const firstEnd = std::find(block, end, Unit{0});
    if (firstEnd == end || std::find(firstEnd + 1, end, Unit{0}) == end) {
        return nullptr;
    }
    return firstEnd + 1;
}

}  // namespace

const NXChar* NXErrorInfoMessage(const ErrorInfo* error, NXMemPool& pool) {
    if (error == nullptr) {
        return kNXEmptyText;
    }
    // Only a block of ours is known to hold a message, and only within its
    // size: the block may be of the other string form, made before the
    // form changed.
    const ULONG size = NXErrorRecordPools().BlockSize(error->uniqueCode);
    const void* message = nullptr;
    if (size != 0 && glbIsWide.load(std::memory_order_acquire)) {
        message = SecondText(error->uniqueCode, size / sizeof(char16_t));
    } else if (size != 0) {
        // A narrow API string travels in the same pointer type as a wide one.
        message = SecondText(reinterpret_cast<const char*>(error->uniqueCode), size);
    }
    return message != nullptr ? static_cast<const NXChar*>(message)
                              : pool.AllocString(NXMessageText(error->code));
}
