// A test's view of the integration layer: COM initialised on the test's
// thread, the layer's stand-in registered in the process with its answers
// as installed, the Java machine in a system folder of the test's own, the
// registry holding nothing else, the global error list empty, and the time
// zone pinned to one hour east of UTC without daylight-saving time.
#ifndef D4ADAPTER_TESTS_D4LAYERFIXTURE_H_
#define D4ADAPTER_TESTS_D4LAYERFIXTURE_H_

#include <gtest/gtest.h>

#include <string>

#include "JavaMachine.h"
#include "KCTimeZone.h"
#include "ZTXCOMExceptionWithStack.h"
#include "ZTXStatus.h"
#include "ZTXTempFolder.h"

class D4LayerTest : public ::testing::Test {
  public:
    void SetUp() override;
    void TearDown() override;

    // Replaces the Java machine of the system folder.
    void InstallJava(const tivano::JavaMachine& machine);
    std::string JavaLibraryPath() const { return folder_.Path() + "/msjava.dll"; }
    // The global error list, taken off it.
    static ZTXStatus TakeErrors();

  private:
    ztxtest::TempFolder folder_;
    KCTimeZone savedZone_;
};

// The HRESULT of the ZTXCOMExceptionWithStack that a call raises; S_OK
// when it raises none.
template <class Call>
HRESULT FailureOf(Call call) {
    try {
        call();
    } catch (const ZTXCOMExceptionWithStack& error) {
        return error.GetResult();
    }
    return S_OK;
}

// The text of a status's context, or "<none>".
std::u16string ContextText(const ZTXStatus& status, unsigned condition, const ZTXString& name);

#endif  // D4ADAPTER_TESTS_D4LAYERFIXTURE_H_
