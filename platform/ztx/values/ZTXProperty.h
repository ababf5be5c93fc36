// ZTXProperty: a named, described value that an adapter offers its user
// (a connect or delta property), with optional choices.
#ifndef PLATFORM_ZTX_VALUES_ZTXPROPERTY_H_
#define PLATFORM_ZTX_VALUES_ZTXPROPERTY_H_

#include <vector>

#include "WinTypes.h"
#include "ZTXData.h"
#include "ZTXStatus.h"
#include "ZTXTypes.h"

class ZTX_API ZTXProperty {
  public:
    // Flags, passed through as the adapter gives them.
    static constexpr ULONG kReadable = 1;
    static constexpr ULONG kWritable = 2;
    static constexpr ULONG kRequired = 8;
    static constexpr ULONG kHidden = 16;  // the value is a secret: never shown

    // The invalid element: no name.
    ZTXProperty();
    ZTXProperty(const ZTXString& name, const ZTXData& value, ULONG flags,
                const ZTXString& description);

    bool IsValid() const { return !name_.empty(); }
    const ZTXString& Name() const { return name_; }
    const ZTXData& Value() const { return value_; }
    ULONG GetFlags() const { return flags_; }
    const ZTXString& GetDescription() const { return description_; }
    // The values a user may choose from; empty: any value.
    const std::vector<ZTXString>& GetChoice() const { return choices_; }

    // Any value is taken; the choices only guide a user.
    ZTXStatus Set(const ZTXData& value);
    void SetChoice(std::vector<ZTXString> choices);

    // What a lookup gives for a name that a collection does not hold.
    static ZTXProperty& gInvalidElement();

  private:
    ZTXString name_;
    ZTXData value_;
    ULONG flags_ = 0;
    ZTXString description_;
    std::vector<ZTXString> choices_;
};

#endif  // PLATFORM_ZTX_VALUES_ZTXPROPERTY_H_
