/*
 * Holds one named value with its flags and type; Set() replaces only the value and reports success
 * for any value.
 */
#include "ZTXParameter.h"

ZTXParameter::ZTXParameter() = default;

ZTXParameter::ZTXParameter(const ZTXString& name, ULONG flags, ZTX::DataType type,
                           const ZTXData& value)
    : name_(name), flags_(flags), type_(type), value_(value) {}

ZTXStatus ZTXParameter::Set(const ZTXData& value) {
    value_ = value;
    return ZTXStatus();
}

// All callers share this one object, whose empty name keeps IsValid() false even after a Set().
ZTXParameter& ZTXParameter::gInvalidElement() {
    static ZTXParameter invalid;
    return invalid;
}
