#include "VantDelta.h"

const char16_t* VantDelta::GetPropertyName(Property property) {
    static constexpr const char16_t* kNames[kPropertyCount] = {
        u"DeltaName",
        u"DeltaFilter",
        u"DeltaClass",
        u"DeltaFields",
    };
    return property >= 0 && property < kPropertyCount ? kNames[property] : u"";
}
