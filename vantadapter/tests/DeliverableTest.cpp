// The deliverable as a host meets it: a file with version information, one
// export, the framework library as its one dependency of ours, and a
// library that loads, makes its adapter, and unloads again without a trace.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ZTXAdapter.h"
#include "ZTXAdapterLibrary.h"
#include "ZTXCollection.h"
#include "ZTXConnection.h"
#include "ZTXLibraryImage.h"
#include "ZTXVersionInfo.h"

namespace {

constexpr char kDeliverable[] = VANT_DELIVERABLE_PATH;

class DeliverableFile : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(image_.Open(kDeliverable, &error)) << error;
    }

    ZTXLibraryImage image_;
};

TEST_F(DeliverableFile, ExportsDllNewAdapterAlone) {
    EXPECT_EQ(image_.ExportedSymbols(), std::vector<std::string>{"DllNewAdapter"});
}

TEST_F(DeliverableFile, NeedsTheFrameworkTheComRuntimeAndTheSystemsLibrariesOnly) {
    const std::vector<std::string> needed = image_.NeededLibraries();
    EXPECT_NE(std::find(needed.begin(), needed.end(), "libztx.so"), needed.end());
    for (const std::string& library : needed) {
        // The COM middleware calls the COM runtime; a build whose linker drops
        // what nothing reaches yet leaves it out.
        EXPECT_TRUE(library == "libztx.so" || library == "libztxcom.so" ||
                    ZTXLibraryImage::IsSystemLibrary(library))
            << library;
    }
}

TEST_F(DeliverableFile, CarriesItsVersionInformation) {
    ZTXVersionInfo info;
    std::string error;
    ASSERT_TRUE(info.Read(kDeliverable, &error)) << error;
    ASSERT_NE(info.Find("ZTXAdapterName"), nullptr);
    EXPECT_EQ(*info.Find("ZTXAdapterName"), "Vantrel211");
    ASSERT_NE(info.Find("DllDependencies"), nullptr);
    EXPECT_EQ(*info.Find("DllDependencies"), "");
    ASSERT_NE(info.Find("FileVersion"), nullptr);
    EXPECT_FALSE(info.Find("FileVersion")->empty());
}

// Under the sanitizers a leak of any of these rounds fails the program.
TEST(Deliverable, LoadsMakesItsAdapterUnloadsAndLoadsAgain) {
    for (int round = 0; round < 3; ++round) {
        ZTXAdapterLibrary library;
        std::string error;
        ASSERT_TRUE(library.Load(kDeliverable, &error)) << error;
        {
            std::unique_ptr<ZTXAdapter> adapter(library.NewAdapter());
            ASSERT_NE(adapter, nullptr);
            EXPECT_EQ(adapter->GetName(), u"Vantrel211");
            EXPECT_EQ(ZTXAdapter::gGetInstance(u"Vantrel211"), adapter.get());
            // The entry routine opened the adapter's message file.
            EXPECT_EQ(adapter->vGetConnectProperty(u"User").GetDescription(),
                      u"User to log on as.");
            ZTXAdapter::gGetError(true);
            EXPECT_EQ(adapter->vNewConnection(u"c", u"/Host:nowhere"), nullptr);
            EXPECT_EQ(adapter->vNewConnection(u"c", u"/Hots:nowhere"), nullptr);
            // The host that SQL cannot reach is tried by COM too, whose error
            // event the adapter reports before the connect's failure.
            EXPECT_EQ(ZTXAdapter::gGetError(true).GetNbStatus(), 3u);
        }
        EXPECT_EQ(ZTXAdapter::gGetInstance(u"Vantrel211"), nullptr);
        library.Unload();
        EXPECT_EQ(dlopen(kDeliverable, RTLD_NOW | RTLD_NOLOAD), nullptr)
            << "the library stays loaded after it was closed";
    }
}

}  // namespace
