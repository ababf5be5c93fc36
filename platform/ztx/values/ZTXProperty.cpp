/*
 * Keeps a named value with its flags, description and choices; the setters replace only the value
 * or the choices.
 */
#include "ZTXProperty.h"

#include <utility>

ZTXProperty::ZTXProperty() = default;

ZTXProperty::ZTXProperty(const ZTXString& name, const ZTXData& value, ULONG flags,
                         const ZTXString& description)
    : name_(name), value_(value), flags_(flags), description_(description) {}

ZTXStatus ZTXProperty::Set(const ZTXData& value) {
    value_ = value;
    return ZTXStatus();
}

void ZTXProperty::SetChoice(std::vector<ZTXString> choices) {
    choices_ = std::move(choices);
}

// Callers share one object, so a value set on it shows to the others.
ZTXProperty& ZTXProperty::gInvalidElement() {
    static ZTXProperty invalid;
    return invalid;
}
