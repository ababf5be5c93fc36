#include "core/ComInText.h"

#include <string_view>

#include "NXDispatch.h"

ComInText::ComInText(const NXChar* text) : text_(text) {
    if (text_ != nullptr && !glbIsWide.load(std::memory_order_acquire)) {
        // A narrow API string travels in the same pointer type as a wide one.
        copy_.SetFromUTF8(std::string_view(reinterpret_cast<const char*>(text_)));
        copied_ = true;
    }
}

const NXChar* ComInText::get() const {
    return copied_ ? copy_.c_str() : text_;
}
