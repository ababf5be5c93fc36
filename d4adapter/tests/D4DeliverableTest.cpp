// The second deliverable as a host meets it: one export, the framework's
// and the COM stand-in's libraries as its only dependencies of ours, its
// version information, and a library that loads, makes its adapter and
// unloads again without a trace.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ComClasses.h"
#include "ComRegistry.h"
#include "ZTXAdapter.h"
#include "ZTXAdapterLibrary.h"
#include "ZTXCollection.h"
#include "ZTXLibraryImage.h"
#include "ZTXProperty.h"
#include "ZTXVersionInfo.h"

namespace {

constexpr char kDeliverable[] = TIVANO_DELIVERABLE_PATH;

class TivanoFile : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(image_.Open(kDeliverable, &error)) << error;
    }

    ZTXLibraryImage image_;
};

TEST_F(TivanoFile, ExportsDllNewAdapterAlone) {
    EXPECT_EQ(image_.ExportedSymbols(), std::vector<std::string>{"DllNewAdapter"});
}

TEST_F(TivanoFile, NeedsTheFrameworkTheComLibraryAndExpatOnly) {
    const std::vector<std::string> needed = image_.NeededLibraries();
    for (const char* ours : {"libztx.so", "libztxcom.so"}) {
        EXPECT_NE(std::find(needed.begin(), needed.end(), ours), needed.end()) << ours;
    }
    for (const std::string& library : needed) {
        // expat reads the managers' metadata documents.
        EXPECT_TRUE(library == "libztx.so" || library == "libztxcom.so" ||
                    library.starts_with("libexpat.") || ZTXLibraryImage::IsSystemLibrary(library))
            << library;
    }
}

TEST_F(TivanoFile, CarriesItsVersionInformation) {
    ZTXVersionInfo info;
    std::string error;
    ASSERT_TRUE(info.Read(kDeliverable, &error)) << error;
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"ZTXAdapterName", "Tivano"}, {"DllDependencies", ""}, {"String100", "ZTXTivano"}};
    for (const auto& [key, value] : expected) {
        ASSERT_NE(info.Find(key), nullptr) << key;
        EXPECT_EQ(*info.Find(key), value) << key;
    }
    ASSERT_NE(info.Find("FileVersion"), nullptr);
    EXPECT_FALSE(info.Find("FileVersion")->empty());
}

// The host's road: the registry file names the integration layer's server
// library and the system folder, and COM is initialised on the thread.
// Under the sanitizers a leak of any of these rounds fails the program.
TEST(TivanoDeliverable, LoadsMakesItsAdapterUnloadsAndLoadsAgain) {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    unsetenv("ZTX_SYSTEM_DIRECTORY");
    std::string error;
    ASSERT_TRUE(com::LoadRegistryFile(TIVANO_STANDIN_REGISTRY, &error)) << error;
    for (int round = 0; round < 3; ++round) {
        ZTXAdapterLibrary library;
        ASSERT_TRUE(library.Load(kDeliverable, &error)) << error;
        {
            std::unique_ptr<ZTXAdapter> adapter(library.NewAdapter());
            ASSERT_NE(adapter, nullptr);
            EXPECT_EQ(adapter->GetName(), u"Tivano");
            EXPECT_EQ(ZTXAdapter::gGetInstance(u"Tivano"), adapter.get());
            EXPECT_TRUE(ZTXAdapter::gGetError(true).IsSuccess());
            const ZTXCollection<ZTXProperty> properties = adapter->vGetConnectProperties();
            ASSERT_EQ(properties.GetNbElement(), 5u);
            EXPECT_EQ(adapter->vGetConnectProperty(u"Host").Value().AsString(), u"TivanoBackEnd");
            // The entry routine opened the adapter's message file.
            EXPECT_EQ(adapter->vGetConnectProperty(u"Password").GetDescription(),
                      u"Password of the user.");
            EXPECT_EQ(adapter->vGetDeltaProperties().GetNbElement(), 2u);
        }
        EXPECT_EQ(ZTXAdapter::gGetInstance(u"Tivano"), nullptr);
        library.Unload();
        EXPECT_EQ(dlopen(kDeliverable, RTLD_NOW | RTLD_NOLOAD), nullptr)
            << "the library stays loaded after it was closed";
    }
    com::ClearRegistry();
    CoUninitialize();
}

// Without the layer's installation the adapter exists, offers nothing and
// says why.
TEST(TivanoDeliverable, WithoutTheLayerOffersNoProperty) {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    unsetenv("ZTX_SYSTEM_DIRECTORY");
    com::ClearRegistry();
    ZTXAdapterLibrary library;
    std::string error;
    ASSERT_TRUE(library.Load(kDeliverable, &error)) << error;
    {
        std::unique_ptr<ZTXAdapter> adapter(library.NewAdapter());
        ASSERT_NE(adapter, nullptr);
        EXPECT_EQ(adapter->vGetConnectProperties().GetNbElement(), 0u);
        EXPECT_TRUE(ZTXAdapter::gGetError(true).IsError());
    }
    library.Unload();
    CoUninitialize();
}

}  // namespace
