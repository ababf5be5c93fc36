/*
 * Carries the values of a COM failure in a C++ exception. The message is built once in the
 * constructor, so what() only hands out stored text and needs no allocation.
 */
#include "ZTXCOMExceptionWithStack.h"

#include <cstdio>

#include "KCString.h"

namespace {

// Without a description, 0x80004005 gives "COM error 0x80004005". The cast is there because
// HRESULT is signed and %X takes an unsigned value.
std::string WhatOf(HRESULT result, const ZTXString& description) {
    if (!description.empty()) {
        return KCString(description).AsUTF8();
    }
    char text[32];
    std::snprintf(text, sizeof text, "COM error 0x%08X", static_cast<unsigned>(result));
    return text;
}

}  // namespace

ZTXCOMExceptionWithStack::ZTXCOMExceptionWithStack(HRESULT result, const ZTXString& description,
                                                   const ZTXString& source, const ZTXString& stack)
    : result_(result),
      description_(description),
      source_(source),
      stack_(stack),
      what_(WhatOf(result, description)) {}

ZTXCOMExceptionWithStack::ZTXCOMExceptionWithStack(const ZTXCOMExceptionWithStack& other) = default;

ZTXCOMExceptionWithStack& ZTXCOMExceptionWithStack::operator=(
    const ZTXCOMExceptionWithStack& other) = default;

ZTXCOMExceptionWithStack::~ZTXCOMExceptionWithStack() = default;

const char* ZTXCOMExceptionWithStack::what() const noexcept {
    // The pointer is valid until this exception is destroyed or assigned to.
    return what_.c_str();
}
