#include "errors/NXMessageTexts.h"

#include <algorithm>
#include <cstring>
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

const NXChar* NXErrorInfoMessage(const ErrorInfo* error) {
    if (error == nullptr || error->uniqueCode == nullptr) {
        return kNXEmptyText;
    }
    if (glbIsWide.load(std::memory_order_acquire)) {
        return error->uniqueCode + std::u16string_view(error->uniqueCode).size() + 1;
    }
    // A narrow API string travels in the same pointer type as a wide one.
    const char* bytes = reinterpret_cast<const char*>(error->uniqueCode);
    return reinterpret_cast<const NXChar*>(bytes + std::strlen(bytes) + 1);
}
