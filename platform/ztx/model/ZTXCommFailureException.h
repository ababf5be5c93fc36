// ZTXCommFailureException: raised when the connection to a back end is lost
// or refused, so that it passes every layer up to the framework's caller.
#ifndef PLATFORM_ZTX_MODEL_ZTXCOMMFAILUREEXCEPTION_H_
#define PLATFORM_ZTX_MODEL_ZTXCOMMFAILUREEXCEPTION_H_

#include <exception>
#include <string>

#include "ZTXStatus.h"
#include "ZTXTypes.h"

class ZTXAdapter;
class ZTXConnection;

class ZTX_API ZTXCommFailureException : public std::exception {
  public:
    // `adapter` and `connection` may be null.
    ZTXCommFailureException(ZTXAdapter* adapter, ZTXConnection* connection,
                            const ZTXStatus& status);
    ~ZTXCommFailureException() override;

    // The status's first text, UTF-8.
    const char* what() const noexcept override;

    ZTXAdapter* GetAdapter() const { return adapter_; }
    ZTXConnection* GetConnection() const { return connection_; }
    const ZTXStatus& GetStatus() const { return status_; }

  private:
    ZTXAdapter* adapter_;
    ZTXConnection* connection_;
    ZTXStatus status_;
    std::string what_;
};

#endif  // PLATFORM_ZTX_MODEL_ZTXCOMMFAILUREEXCEPTION_H_
