#include "VantOutOfMemory.h"

#include "VantAdapter.h"
#include "ZTXAdapter.h"

ZTXStatus VantOutOfMemory(const char16_t* file, unsigned line) {
    return VantAdapter::MessageStatus(ZTX::kError, file, line, 7038);
}

void VantReportOutOfMemory(const char16_t* file, unsigned line) noexcept {
    try {
        ZTXAdapter::gAddError(VantOutOfMemory(file, line));
    } catch (const std::bad_alloc&) {
        // Nothing is left to say it with; the caller's failure value says
        // enough.
    }
}
