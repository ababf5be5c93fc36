// ZTXCOMExceptionWithStack: a COM failure on its way up an adapter, with
// where it arose.
//
// It holds plain values, copied when the exception is: the HRESULT, the
// description and the source of the error, and the text of the calls it
// passed.  Turning a COM error object into these values is the adapter's
// matter; the framework only carries them.
#ifndef PLATFORM_ZTX_MODEL_ZTXCOMEXCEPTIONWITHSTACK_H_
#define PLATFORM_ZTX_MODEL_ZTXCOMEXCEPTIONWITHSTACK_H_

#include <exception>
#include <string>

#include "ComTypes.h"
#include "ZTXTypes.h"

class ZTX_API ZTXCOMExceptionWithStack : public std::exception {
  public:
    ZTXCOMExceptionWithStack(HRESULT result, const ZTXString& description, const ZTXString& source,
                             const ZTXString& stack);
    ZTXCOMExceptionWithStack(const ZTXCOMExceptionWithStack& other);
    ZTXCOMExceptionWithStack& operator=(const ZTXCOMExceptionWithStack& other);
    ~ZTXCOMExceptionWithStack() override;

    // The description, UTF-8; the HRESULT in hexadecimal when there is none.
    const char* what() const noexcept override;

    HRESULT GetResult() const { return result_; }
    const ZTXString& GetDescription() const { return description_; }
    const ZTXString& GetSource() const { return source_; }
    const ZTXString& GetStack() const { return stack_; }

  private:
    HRESULT result_;
    ZTXString description_;
    ZTXString source_;
    ZTXString stack_;
    std::string what_;
};

#endif  // PLATFORM_ZTX_MODEL_ZTXCOMEXCEPTIONWITHSTACK_H_
