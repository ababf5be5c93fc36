// ZTXStatus: the outcome of a framework operation.
//
// A status is a handle on a shared, counted body that holds one or more
// conditions; the empty status (no body) is success.  Copying a status
// shares the body; changing a status (Add, SetContext) first gives it a body
// of its own when another status shares it, so a status that was handed on
// never changes under its holder.
//
// Each condition has a severity, a code, the source file and line where it
// was made, a text, and named context values ("ErrorCode", "ErrorMessage",
// ...).  ZTXErrorCondition builds a status of one condition.
#ifndef PLATFORM_ZTX_VALUES_ZTXSTATUS_H_
#define PLATFORM_ZTX_VALUES_ZTXSTATUS_H_

#include <span>
#include <vector>

#include "KCSmartPtr.h"
#include "WinTypes.h"
#include "ZTXCounted.h"
#include "ZTXData.h"
#include "ZTXTypes.h"

class ZTX_API ZTXStatus {
  public:
    struct Context {
        ZTXString name;
        ZTXData value;
    };

    struct Condition {
        ZTX::StatusType type = ZTX::kError;
        LONG code = 0;
        ZTXString file;  // empty when the condition names no source
        unsigned line = 0;
        ZTXString text;
        std::vector<Context> contexts;  // in the order they were first set

        // The value of a context, or null.
        const ZTXData* FindContext(const ZTXString& name) const;
    };

    // The shared body.  It is allocated and freed by the framework library.
    class ZTX_API Internal : public ZTXCounted {
      public:
        std::vector<Condition> conditions;

      private:
        friend class ZTXStatus;
        Internal() = default;
        ~Internal() override;
    };

    // Success.
    ZTXStatus() = default;
    // One condition without source and text.  A type of kSuccess gives
    // success.
    ZTXStatus(ZTX::StatusType type, LONG code);

    bool IsSuccess() const { return body_.IsNull(); }
    // The gravest severity of the conditions; kSuccess for success.
    ZTX::StatusType GetSeverity() const;
    // Severity error or fatal.
    bool IsError() const { return GetSeverity() >= ZTX::kError; }
    // The code of the first condition; 0 for success.
    LONG GetCode() const;
    // The number of conditions.
    unsigned GetNbStatus() const;
    // Condition `index`, 0 to GetNbStatus() - 1.
    const Condition& GetVal(unsigned index) const;
    // Whether any condition has `code`.
    bool Is(LONG code) const;
    // The value of a context of any condition, the first found; null when
    // none has it.
    const ZTXData* GetContext(const ZTXString& name) const;

    // Appends the conditions of `other`; success adds nothing.
    ZTXStatus& Add(const ZTXStatus& other);
    // Sets a context of the last condition (replacing a value of the same
    // name).  Success has no condition to carry it: nothing happens.
    ZTXStatus& SetContext(const ZTXString& name, const ZTXData& value);

    // Throws this status as an exception.
    [[noreturn]] void Throw() const;

  protected:
    ZTXStatus(ZTX::StatusType type, LONG code, const char16_t* file, unsigned line, ZTXString text);

  private:
    // A body that no other status shares, made when there is none.
    Internal& Writable();

    KCSmartPtr<Internal> body_;
};

// A status of one condition.
class ZTX_API ZTXErrorCondition : public ZTXStatus {
  public:
    // `file` may be null.
    ZTXErrorCondition(ZTX::StatusType type, LONG code, const char16_t* file, unsigned line,
                      const ZTXString& text);
    // The text with the arguments in place (ZTXMessage::Format).
    ZTXErrorCondition(ZTX::StatusType type, LONG code, const char16_t* file, unsigned line,
                      const ZTXString& text, std::span<const ZTXString> arguments);
};

#endif  // PLATFORM_ZTX_VALUES_ZTXSTATUS_H_
