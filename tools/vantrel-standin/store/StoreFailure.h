// StoreFailure: how the object store gives up on a request.  Thrown inside
// the store and answered as the request's server error; whatever the request
// changed before is rolled back on the way out.
#ifndef TOOLS_VANTREL_STANDIN_STORE_STOREFAILURE_H_
#define TOOLS_VANTREL_STANDIN_STORE_STOREFAILURE_H_

#include <stdexcept>
#include <string>
#include <utility>

#include "KCString.h"
#include "StandinErrors.h"
#include "StandinTypes.h"

namespace standin::store {

class StoreFailure : public std::runtime_error {
  public:
    StoreFailure(LONG code, const KCString& text)
        : std::runtime_error(text.AsUTF8()), error_(MakeError(code, text)) {}
    explicit StoreFailure(Error error)
        : std::runtime_error(error.text.AsUTF8()), error_(std::move(error)) {}

    const Error& error() const { return error_; }

  private:
    Error error_;
};

[[noreturn]] inline void Fail(LONG code, const KCString& text) {
    throw StoreFailure(code, text);
}

[[noreturn]] inline void Fail(LONG code, const std::string& text) {
    throw StoreFailure(code, KCString::FromUTF8(text));
}

[[noreturn]] inline void Fail(Error error) {
    throw StoreFailure(std::move(error));
}

}  // namespace standin::store

#endif  // TOOLS_VANTREL_STANDIN_STORE_STOREFAILURE_H_
