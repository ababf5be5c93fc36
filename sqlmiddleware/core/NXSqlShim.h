// The pattern of the SQL middleware's entry functions `NX<Name>_SQL`:
//
//   1. take the row's failure value, storing its presets through the
//      out-parameters first (nxsqlfailure::NX<Name>, generated from the
//      failure tuple of the row list), so that every out-parameter holds a
//      defined value whatever happens next;
//   2. take string arguments in with NXStrArg;
//   3. look the handle up as the class its parameter names; an unknown
//      handle, or one of another kind, ends the call with the failure value;
//   4. do the work inside a catch-all that turns any exception into the
//      failure value (except in the few functions that let an exception of
//      the event callback pass to their caller);
//   5. copy the result into the flat result and the out-parameters.
//
//   const NXChar* NXGetTransactionName_SQL(NXTRNHDL_HDLS* prmTrnH) {
//       return NXWithHandle<NXTRNHDLImpl>(nxsqlfailure::NXGetTransactionName(prmTrnH),
//                                         prmTrnH, [&](NXTRNHDLImpl& trn) { ... });
//   }
#ifndef SQLMIDDLEWARE_NXSQLSHIM_H_
#define SQLMIDDLEWARE_NXSQLSHIM_H_

#include "NXApi.h"
#include "core/NXAbstractImpl.h"

namespace nxsqlfailure {

#define NX_ROW(row, Name, result, params, sqlFailure, ...) \
    NX_FAILURE_FUNCTION(inline, Name, result, params, sqlFailure)
#include "NXApiRows.def"
#undef NX_ROW

}  // namespace nxsqlfailure

// Runs `work` and gives its result; any exception gives `failure`.
template <class Result, class Work>
Result NXCatchAll(Result failure, Work&& work) noexcept {
    try {
        return work();
    } catch (...) {
        return failure;
    }
}

// Runs `work` on the object of class T behind `handle`, inside the
// catch-all, the object kept until it returns; an unknown handle or one of
// another kind gives `failure`.
template <class T, class Result, class Handle, class Work>
Result NXWithHandle(Result failure, Handle* handle, Work&& work) noexcept {
    return NXCatchAll(failure, [&]() -> Result {
        const NXHandleRef<T> object = NXAbstractImpl::Find<T>(handle);
        return object ? work(*object) : failure;
    });
}

// Ends the object of class T behind `handle`, with what it owns, inside the
// catch-all (NXAbstractImpl::Destroy); an unknown handle or one of another
// kind is left alone.
template <class T, class Handle>
void NXReleaseHandle(Handle* handle) noexcept {
    NXCatchAll(false, [&] {
        const NXHandleRef<T> object = NXAbstractImpl::Find<T>(handle);
        return object && NXAbstractImpl::Destroy(*object);
    });
}

#endif  // SQLMIDDLEWARE_NXSQLSHIM_H_
