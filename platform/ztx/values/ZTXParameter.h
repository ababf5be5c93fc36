// ZTXParameter: one argument or the return value of a service.
#ifndef PLATFORM_ZTX_VALUES_ZTXPARAMETER_H_
#define PLATFORM_ZTX_VALUES_ZTXPARAMETER_H_

#include "WinTypes.h"
#include "ZTXData.h"
#include "ZTXStatus.h"
#include "ZTXTypes.h"

class ZTX_API ZTXParameter {
  public:
    // Flags: an argument (kInput, with kOptional when it may be left out)
    // or the return value.
    static constexpr ULONG kInput = 1;
    static constexpr ULONG kReturnValue = 4;
    static constexpr ULONG kOptional = 8;

    // The invalid element: no name.
    ZTXParameter();
    ZTXParameter(const ZTXString& name, ULONG flags, ZTX::DataType type, const ZTXData& value);

    bool IsValid() const { return !name_.empty(); }
    const ZTXString& Name() const { return name_; }
    ULONG GetFlags() const { return flags_; }
    ZTX::DataType GetType() const { return type_; }
    const ZTXData& Value() const { return value_; }

    ZTXStatus Set(const ZTXData& value);

    static ZTXParameter& gInvalidElement();

  private:
    ZTXString name_;
    ULONG flags_ = 0;
    ZTX::DataType type_ = ZTX::kEmpty;
    ZTXData value_;
};

#endif  // PLATFORM_ZTX_VALUES_ZTXPARAMETER_H_
