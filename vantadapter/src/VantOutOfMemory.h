// How the adapter's entry points end an allocation that fails.
//
// The deliverable's operator new throws std::bad_alloc when the memory pool
// is exhausted, so that the standard containers under the adapter never
// write through a null block.  The framework's callers learn of failures
// through statuses and the framework's error list, not through that
// exception, so every entry point that can allocate runs its work under one
// of these.  Only std::bad_alloc is caught: ZTXCommFailureException and
// the framework's own exceptions pass as before.
//
// The status itself needs memory; should building it fail as well, the
// exception reaches the caller of VantStatusOf, while VantResultOr gives
// its failure value with nothing on the error list.
#ifndef VANTADAPTER_SRC_VANTOUTOFMEMORY_H_
#define VANTADAPTER_SRC_VANTOUTOFMEMORY_H_

#include <new>
#include <utility>

#include "ZTXStatus.h"

// The error status of an allocation that failed under the entry point at
// `file` and `line` (adapter message 7038).
ZTXStatus VantOutOfMemory(const char16_t* file, unsigned line);

// Puts that status on the framework's error list, when there is memory to
// make it.
void VantReportOutOfMemory(const char16_t* file, unsigned line) noexcept;

// Runs `work`, which gives a status; an allocation that fails under it
// gives the out-of-memory status instead.
template <class Work>
ZTXStatus VantStatusOf(const char16_t* file, unsigned line, Work&& work) {
    try {
        return std::forward<Work>(work)();
    } catch (const std::bad_alloc&) {
        return VantOutOfMemory(file, line);
    }
}

// Runs `work`; an allocation that fails under it puts the out-of-memory
// status on the framework's error list and gives `failure`.
template <class Result, class Work>
Result VantResultOr(Result failure, const char16_t* file, unsigned line, Work&& work) {
    try {
        return std::forward<Work>(work)();
    } catch (const std::bad_alloc&) {
        VantReportOutOfMemory(file, line);
        return failure;
    }
}

// Runs `work`, which gives nothing; an allocation that fails under it puts
// the out-of-memory status on the framework's error list.
template <class Work>
void VantRun(const char16_t* file, unsigned line, Work&& work) {
    VantResultOr<bool>(false, file, line, [&] {
        std::forward<Work>(work)();
        return true;
    });
}

#endif  // VANTADAPTER_SRC_VANTOUTOFMEMORY_H_
