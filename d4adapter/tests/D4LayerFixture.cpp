/*
 * Gives each test the same process-wide state and takes it down afterwards. COM comes up before
 * the layer registers and goes down after it leaves. The error list is emptied last at both ends,
 * so neither setup nor teardown leaves errors for a test to find.
 */
#include "D4LayerFixture.h"

#include <stdlib.h>
#include <time.h>

#include "ComClasses.h"
#include "ComRegistry.h"
#include "D4Adapter.h"
#include "D4Util.h"
#include "KCDateTime.h"
#include "Layer.h"
#include "ZTXAdapter.h"

void D4LayerTest::SetUp() {
    ASSERT_FALSE(folder_.Path().empty());
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    // POSIX offsets count westwards, so "CET-1" is one hour east of UTC. tzset must run before
    // FromSystem for the new zone to take effect.
    setenv("TZ", "CET-1", 1);
    tzset();
    savedZone_ = KCDateTime::localTimeZone;
    KCDateTime::localTimeZone = KCTimeZone::FromSystem(0);
    if (D4Adapter::messageFileP_ == nullptr) {
        D4Adapter::InitMessageFile();
    }
    com::ClearRegistry();
    tivano::Layer::Instance().Reset();
    tivano::RegisterInProcess();
    setenv("ZTX_SYSTEM_DIRECTORY", folder_.Path().c_str(), 1);
    InstallJava(tivano::JavaMachine());
    ZTXAdapter::gGetError(true);
}

void D4LayerTest::TearDown() {
    ExitDateConverter();
    tivano::UnregisterInProcess();
    com::ClearRegistry();
    unsetenv("ZTX_SYSTEM_DIRECTORY");
    KCDateTime::localTimeZone = savedZone_;
    CoUninitialize();
    ZTXAdapter::gGetError(true);
}

void D4LayerTest::InstallJava(const tivano::JavaMachine& machine) {
    // The key "java" is the only entry the tests' registry holds.
    com::ClearRegistry();
    std::string error;
    ASSERT_TRUE(tivano::InstallJavaMachine(folder_.Path(), machine, &error)) << error;
}

ZTXStatus D4LayerTest::TakeErrors() {
    return ZTXAdapter::gGetError(true);
}

std::u16string ContextText(const ZTXStatus& status, unsigned condition, const ZTXString& name) {
    // An index past the last condition gives its own text, which tells it from a missing context.
    if (condition >= status.GetNbStatus()) {
        return u"<no condition>";
    }
    const ZTXData* value = status.GetVal(condition).FindContext(name);
    return value == nullptr ? u"<none>" : value->AsString();
}
