/*
 * Carries a connection failure up as an exception, with its message prepared at construction.
 */
#include "ZTXCommFailureException.h"

#include "KCString.h"

ZTXCommFailureException::ZTXCommFailureException(ZTXAdapter* adapter, ZTXConnection* connection,
                                                 const ZTXStatus& status)
    : adapter_(adapter), connection_(connection), status_(status) {
    // Converted and stored here so that what() can return a pointer into the exception itself; a
    // status with no entry or an empty first text gets the fixed message.
    what_ = status_.GetNbStatus() > 0 && !status_.GetVal(0).text.empty()
                ? KCString(status_.GetVal(0).text).AsUTF8()
                : std::string("the connection to the back end failed");
}

ZTXCommFailureException::~ZTXCommFailureException() = default;

const char* ZTXCommFailureException::what() const noexcept {
    return what_.c_str();
}
