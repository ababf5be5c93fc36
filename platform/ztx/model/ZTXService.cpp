#include "ZTXService.h"

#include "ZTXStatusHelpers.h"

ZTXService::ZTXService(const ZTXString& name, ZTXConnection* connection)
    : name_(name), connection_(connection) {}

ZTXStatus ZTXService::vStart(bool, ZTXCollection<ZTXParameter>&) {
    return ZTXError(3011);
}

ZTXStatus ZTXService::vStop() {
    return ZTXError(3011);
}

ZTXService::~ZTXService() = default;
