// The lookup of the session entry functions, in the pattern of NXSqlShim.h.
#ifndef SQLMIDDLEWARE_NXSESSIONSHIM_H_
#define SQLMIDDLEWARE_NXSESSIONSHIM_H_

#include "core/NXSqlShim.h"
#include "session/NXSESSIONImpl.h"

// Runs `work` on the session behind `handle`, inside the catch-all, the
// session kept until it returns; an unknown handle, or one of another kind,
// gives `failure`.
template <class Result, class Work>
Result NXWithSession(Result failure, NXSESSION_HDLS* handle, Work&& work) noexcept {
    return NXCatchAll(failure, [&]() -> Result {
        const NXHandleRef<NXSESSIONImpl> session = NXSESSIONImpl::FromHandle(handle);
        return session ? work(*session) : failure;
    });
}

#endif  // SQLMIDDLEWARE_NXSESSIONSHIM_H_
