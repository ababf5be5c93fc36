#include "ZTXDelta.h"

#include "ZTXStatusHelpers.h"

ZTXDeltaObject::ZTXDeltaObject(ZTXDeltaType type, const ZTXObject& before, const ZTXObject& after)
    : ZTXInternalObject(after.IsValid() ? after.GetClassP() : before.GetClassP()),
      type_(type),
      before_(before),
      after_(after) {}

ZTXDeltaObject::~ZTXDeltaObject() = default;

ZTXData ZTXDeltaObject::vGetData(unsigned attribute, unsigned first, unsigned count) const {
    return Image().GetData(attribute, first, count);
}

unsigned ZTXDeltaObject::vGetCount(unsigned attribute) const {
    return Image().GetCount(attribute);
}

ZTXDelta::ZTXDelta(ZTXConnection& connection, const ZTXCollection<ZTXProperty>& properties)
    : connection_(connection), properties_(properties) {}

ZTXDelta::~ZTXDelta() = default;

ZTXStatus ZTXDelta::vDelete() {
    return ZTXError(3011);
}

bool ZTXDelta::vHasDeleteSupport() const {
    return false;
}

ZTXStatus ZTXDelta::vDeleteAll() {
    return ZTXError(3011);
}

ZTXStatus ZTXDelta::vReset(ZTXCollection<ZTXProperty>&) {
    return ZTXStatus();
}

ZTXStatus ZTXDelta::vFlush() {
    return ZTXStatus();
}

ZTXObject ZTXDelta::NewObject(ZTXDeltaObject::ZTXDeltaType type, const ZTXObject& before,
                              const ZTXObject& after) {
    return (new ZTXDeltaObject(type, before, after))->NewObject();
}
