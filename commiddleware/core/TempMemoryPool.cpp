#include "core/TempMemoryPool.h"

#include <algorithm>
#include <cstring>

void* TempMemoryPool::Allocate(std::size_t size) {
    if (size == 0) {
        return nullptr;
    }
    blocks_.reserve(blocks_.size() + 1);
    blocks_.push_back(std::unique_ptr<BYTE[]>(new BYTE[size]));
    return blocks_.back().get();
}

char16_t* TempMemoryPool::AllocateString(const char16_t* text) {
    if (text == nullptr) {
        return nullptr;
    }
    std::size_t units = std::char_traits<char16_t>::length(text) + 1;
    auto* copy = static_cast<char16_t*>(Allocate(units * sizeof(char16_t)));
    std::memcpy(copy, text, units * sizeof(char16_t));
    return copy;
}

void TempMemoryPool::ClearWithoutFree() {
    for (auto& block : blocks_) {
        static_cast<void>(block.release());
    }
    blocks_.clear();
}

bool TempMemoryPool::HoldsBlock(const void* block) const {
    return std::any_of(blocks_.begin(), blocks_.end(),
                       [block](const auto& held) { return held.get() == block; });
}
