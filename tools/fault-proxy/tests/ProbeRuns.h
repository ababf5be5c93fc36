// What the allocation probes share: the scope in which the memory pool
// fails one allocation, the end of a run that opened a connection, and the
// report of a run for the test.
#ifndef TOOLS_FAULT_PROXY_TESTS_PROBERUNS_H_
#define TOOLS_FAULT_PROXY_TESTS_PROBERUNS_H_

#include <cstddef>
#include <cstring>
#include <string>

#include <vector>

#include "KMMemoryPool.h"
#include "ZTXAdapter.h"
#include "ZTXConnection.h"

namespace probe {

// Makes the n-th allocation from here to the end of the scope fail.
class FailingScope {
  public:
    explicit FailingScope(unsigned long n) { KMMemoryPool::FailAllocationForTesting(n); }
    ~FailingScope() { KMMemoryPool::FailAllocationForTesting(0); }
    FailingScope(const FailingScope&) = delete;
    FailingScope& operator=(const FailingScope&) = delete;
    static bool Failed() { return !KMMemoryPool::FailurePendingForTesting(); }
};

// " -1 3042": the codes of the statuses on the framework's error list,
// which is emptied.
inline std::string ListedCodes() {
    const ZTXStatus listed = ZTXAdapter::gGetError(true);
    std::string codes;
    for (unsigned i = 0; i < listed.GetNbStatus(); ++i) {
        codes += " " + std::to_string(listed.GetVal(i).code);
    }
    return codes;
}

// The text into the test's buffer of `size` bytes, ended by a 0.
inline void Report(const std::string& text, char* report, std::size_t size) {
    std::strncpy(report, text.c_str(), size);
    report[size - 1] = '\0';
}

// Lists the classes of a connection that opened, closes it and gives the
// maker's reference back: "connected, closed", or the step that failed
// with the codes on the error list.
inline std::string ListClassesAndClose(ZTXConnection& connection) {
    ZTXAdapter::gGetError(true);
    std::vector<ZTXString> names;
    const ZTXStatus listed = connection.vGetClassList(names);
    std::string text =
        listed.IsSuccess() && !names.empty() ? "connected" : "no classes:" + ListedCodes();
    const ZTXStatus closed = connection.vClose();
    text += closed.IsSuccess() ? ", closed" : ", close failed";
    connection.Release();
    return text;
}

}  // namespace probe

#endif  // TOOLS_FAULT_PROXY_TESTS_PROBERUNS_H_
