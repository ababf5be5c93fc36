/*
 * Answers environment and debugger queries from the process's real state, with overrides for the
 * debug output and the debugger's presence. One mutex guards both the output function and the kept
 * environment texts, while the debugger claim and the break counter are atomics. Traced is the
 * common source of truth for IsDebuggerPresent and DebugBreak.
 */
#include "ComSystem.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <string>

#include "ComText.h"

namespace {

std::mutex& Mutex() {
    static std::mutex* mutex = new std::mutex();  // lives as long as the process
    return *mutex;
}

com::DebugOutput& Output() {
    static com::DebugOutput* output = new com::DebugOutput();
    return *output;
}

}  // namespace

const char16_t* _wgetenv(const char16_t* name) {
    if (name == nullptr) {
        return nullptr;
    }
    const char* value = std::getenv(com::ToUtf8(name).c_str());
    if (value == nullptr) {
        return nullptr;
    }
    std::optional<std::u16string> wide = com::FromUtf8(value);
    if (!wide) {
        return nullptr;
    }
    // Earlier answers stay valid: each distinct text is kept once.
    static std::set<std::u16string>* texts = new std::set<std::u16string>();
    std::lock_guard lock(Mutex());
    // Inserting into a std::set does not move its existing elements, so pointers returned earlier
    // remain usable.
    return texts->insert(std::move(*wide)).first->c_str();
}

namespace {

std::atomic<com::DebuggerClaim> gDebuggerClaim{com::DebuggerClaim::kAsTraced};
std::atomic<ULONG> gDebugBreaks{0};

bool Traced() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("TracerPid:", 0) == 0) {
            // The prefix is 10 characters long and atoi skips the tab after it: "TracerPid:\t1234"
            // gives 1234, thus traced, and 0 means no tracer.
            return std::atoi(line.c_str() + 10) != 0;
        }
    }
    return false;
}

}  // namespace

BOOL IsDebuggerPresent() {
    switch (gDebuggerClaim.load()) {
        case com::DebuggerClaim::kPresent:
            return TRUE;
        case com::DebuggerClaim::kAbsent:
            return FALSE;
        case com::DebuggerClaim::kAsTraced:
            break;
    }
    return Traced() ? TRUE : FALSE;
}

void OutputDebugStringW(LPCWSTR text) {
    std::u16string_view view = com::TextOf(text);
    com::DebugOutput output;
    {
        std::lock_guard lock(Mutex());
        // The function is copied under the lock and called after it is released; an output that
        // itself calls SetDebugOutput would otherwise deadlock.
        output = Output();
    }
    if (output) {
        output(view);
    } else {
        std::fputs(com::ToUtf8(view).c_str(), stderr);
    }
}

void DebugBreak() {
    ++gDebugBreaks;
    if (Traced()) {
        // Untraced, the default action of SIGTRAP would end the process.
        std::raise(SIGTRAP);
    }
}

namespace com {

void SetDebugOutput(DebugOutput output) {
    std::lock_guard lock(Mutex());
    Output() = std::move(output);
}

void SetDebuggerPresentForTesting(DebuggerClaim claim) {
    gDebuggerClaim = claim;
}

ULONG DebugBreaks() {
    return gDebugBreaks.load();
}

}  // namespace com
