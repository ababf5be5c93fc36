// The rows that the middleware answers without a client object: its own
// number and the registry's last errors of failed creations.
#ifndef COMMIDDLEWARE_REGISTRY_REGISTRYROWCALLS_H_
#define COMMIDDLEWARE_REGISTRY_REGISTRYROWCALLS_H_

#include "core/ComFrame.h"

template <>
struct ComRowCall<NXRow::NXGetMiddlewareInUse> {
    using Object = void;
    static NXMiddleware Call(TempMemoryPool&) { return NXMW_COM; }
};

// The last error of failed creations of one kind.
template <ComLastError which>
struct ComLastErrorCall {
    using Object = void;
    static int Call(TempMemoryPool&) { return Shared::Instance().GetLastError(which); }
};

template <>
struct ComRowCall<NXRow::NXGetLastConnectError> : ComLastErrorCall<ComLastError::Connect> {};
template <>
struct ComRowCall<NXRow::NXGetLastSessionError> : ComLastErrorCall<ComLastError::Session> {};
template <>
struct ComRowCall<NXRow::NXGetLastCursorError> : ComLastErrorCall<ComLastError::Cursor> {};
template <>
struct ComRowCall<NXRow::NXGetLastSignalInstanciateError> : ComLastErrorCall<ComLastError::Signal> {
};

#endif  // COMMIDDLEWARE_REGISTRY_REGISTRYROWCALLS_H_
