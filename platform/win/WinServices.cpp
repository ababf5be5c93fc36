/*
 * Provides clocks, sleep, process and path queries and string resources through POSIX and the
 * standard library. Most calls are independent of each other. Two pieces of state are shared: a
 * replaceable tick source, held in an atomic, and a map from module to string table, guarded by
 * one mutex. LoadStringW finds texts only after RegisterStringTable has been called for the same
 * module handle.
 */
#include "WinServices.h"

#include <dlfcn.h>
#include <limits.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

namespace {

std::atomic<win::TickSource> tickSource{nullptr};

// The mutex and the map are created on first use, so a library may register its table from a
// load-time constructor, before this file's other globals would be ready.
std::mutex& StringTablesMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<HMODULE, std::span<const win::StringResource>>& StringTables() {
    static std::map<HMODULE, std::span<const win::StringResource>> tables;
    return tables;
}

}  // namespace

DWORD GetTickCount() {
    if (win::TickSource source = tickSource.load(std::memory_order_acquire)) {
        return source();
    }
    auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(sinceStart).count();
    // The cast keeps the low 32 bits, which gives the wrap-around after 2^32 ms.
    return static_cast<DWORD>(ms);
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The count is in nanoseconds and must stay in step with the frequency reported below: 2 s and
    // 5 ns give 2,000,000,005.
    count->QuadPart = static_cast<LONGLONG>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    frequency->QuadPart = 1'000'000'000LL;
    return TRUE;
}

void Sleep(DWORD milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }

// Once the buffer is found usable, each path ends it with a zero, even when the module or the id
// is unknown.
int LoadStringW(HMODULE module, UINT id, WCHAR* buffer, int bufferUnits) {
    if (buffer == nullptr || bufferUnits <= 0) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(StringTablesMutex());
    auto table = StringTables().find(module);
    if (table == StringTables().end()) {
        buffer[0] = 0;
        return 0;
    }
    for (const win::StringResource& entry : table->second) {
        if (entry.id != id) {
            continue;
        }
        std::u16string_view text(entry.text);
        // One unit is reserved for the terminator: with 4 units, a text of 14 is cut to 3. A
        // buffer of 1 unit receives just the zero.
        auto units = std::min<std::size_t>(text.size(), static_cast<std::size_t>(bufferUnits - 1));
        std::copy_n(text.data(), units, buffer);
        buffer[units] = 0;
        return static_cast<int>(units);
    }
    buffer[0] = 0;
    return 0;
}

namespace win {

void SetTickSourceForTesting(TickSource source) {
    tickSource.store(source, std::memory_order_release);
}

HMODULE ModuleOf(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0) {
        return nullptr;
    }
    return info.dli_fbase;
}

std::string ModulePath(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    // The main executable reports its name as given on the command line.
    char resolved[PATH_MAX];
    if (realpath(info.dli_fname, resolved) != nullptr) {
        return resolved;
    }
    return info.dli_fname;
}

std::string ExecutablePath() {
    char path[PATH_MAX];
    // readlink writes no terminator, so the string is built from the returned length.
    ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0) {
        return {};
    }
    return std::string(path, static_cast<std::size_t>(length));
}

std::string HostName() {
    // The array starts as zeros and its last byte is withheld from gethostname, so the name is
    // terminated even if it is cut.
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof(name) - 1) != 0) {
        return "localhost";
    }
    return name;
}

void RegisterStringTable(HMODULE module, std::span<const StringResource> table) {
    std::lock_guard<std::mutex> lock(StringTablesMutex());
    // Only the span is stored, not the entries. A second call for the same module replaces its
    // table.
    StringTables()[module] = table;
}

}  // namespace win
