#include "NXStrArg.h"

#include <string_view>

#include "NXDispatch.h"

namespace {

KCString Read(const NXChar* text) {
    if (text == nullptr) {
        return KCString();
    }
    if (glbIsWide.load(std::memory_order_acquire)) {
        return KCString(text);
    }
    // A narrow API string travels in the same pointer type as a wide one.
    return KCString::FromUTF8(std::string_view(reinterpret_cast<const char*>(text)));
}

}  // namespace

NXStrArg::NXStrArg(const NXChar* text) : KCString(Read(text)) {}
