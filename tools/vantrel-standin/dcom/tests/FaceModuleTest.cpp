// The face as a host reaches it: the in-process server library that the
// registry file names with the schema and the store file, found through the
// daemon service or the launcher's class.
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "ComClasses.h"
#include "ComRegistry.h"
#include "FaceTesting.h"

namespace facetest {
namespace {

// Sets up COM, a registry text and a store file of its own for each test, so that the face is
// reached through class lookup and not built in the test as the other fixtures have it.
class FaceModuleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        // The process id in the names keeps test processes that run side by side off each other's
        // files.
        const std::string stem = ::testing::TempDir() + "dcom-face-" + std::to_string(getpid());
        schemaFile_ = stem + ".schema";
        storeFile_ = stem + ".store";
        std::ofstream(schemaFile_) << kSchema;
        // A store file left under the same name would bring its earlier deletions along, and the
        // count of removed persons below would no longer hold.
        std::remove(storeFile_.c_str());
        std::string registry = "ZTXREG 1\n";
        // Both classes name the same module, schema and store file, so either way in leads to the
        // same data.
        for (const CLSID& clsid : {CLSID_VantrelService, CLSID_VSServer0}) {
            registry += "[HKCR\\CLSID\\" + KCString(com::GuidText(clsid)).AsUTF8() +
                        "\\InprocServer32]\n@ = \"" ZTX_DCOM_FACE_MODULE "\"\n\"Schema\" = \"" +
                        schemaFile_ + "\"\n\"Store\" = \"" + storeFile_ + "\"\n";
        }
        std::string error;
        ASSERT_TRUE(com::LoadRegistryText(registry, &error)) << error;
    }
    void TearDown() override {
        com::ClearRegistry();
        CoUninitialize();
        std::remove(schemaFile_.c_str());
        std::remove(storeFile_.c_str());
    }

    std::string schemaFile_;
    std::string storeFile_;
};

TEST_F(FaceModuleTest, AHostReachesTheFaceThroughTheRegistryAndWritesTheStoreFile) {
    com::Ptr<IVantrelService> service;
    ASSERT_EQ(service.CreateInstance(CLSID_VantrelService, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    com::Ptr<IUnknown> server;
    com::BStr unknownName(u"Elsewhere");
    EXPECT_EQ(service->GetServerObject(unknownName.Get(), server.Out()), REGDB_E_CLASSNOTREG);
    com::BStr serverName(u"Vantrel");
    ASSERT_EQ(service->GetServerObject(serverName.Get(), server.Out()), S_OK);
    // Built from another interface pointer, this asks the object for IVSServer2 and stays null if
    // the object does not have it.
    com::Ptr<IVSServer2> launcher(server);
    ASSERT_TRUE(launcher);

    com::Ptr<IUnknown> made;
    // The order matters: before Login even a valid class number is denied, and after it an unknown
    // number such as 1 is answered as not registered.
    EXPECT_EQ(launcher->CreateObject(kVSDatabaseManagerClass, made.Out()), E_ACCESSDENIED);
    com::BStr word(u"Rerar");
    ASSERT_EQ(launcher->Login(word.Get(), word.Get()), S_OK);
    EXPECT_EQ(launcher->CreateObject(1, made.Out()), REGDB_E_CLASSNOTREG);
    ASSERT_EQ(launcher->CreateObject(kVSDatabaseManagerClass, made.Out()), S_OK);
    com::Ptr<IKvsDatabaseManager> manager(made);
    ASSERT_TRUE(manager);
    double version = 0;
    ASSERT_EQ(manager->GetInterfaceVersion(&version), S_OK);
    EXPECT_EQ(version, kVSInterfaceVersion);

    // The launcher's own class answers as the daemon's server object does.
    com::Ptr<IVSServer2> direct;
    EXPECT_EQ(direct.CreateInstance(CLSID_VSServer0, nullptr, CLSCTX_INPROC_SERVER), S_OK);

    com::Ptr<IKvsDatabase> database;
    ASSERT_EQ(manager->GetDefaultDatabase(database.Out()), S_OK);
    com::Ptr<IKvsSession> session;
    VS_NotificationSetup setup{};
    // Login refuses a password sent as it is; it has to be encrypted under the login's key.
    const KCString secret = LogonForm(u"pw");
    ASSERT_EQ(database->Login(u"ann", secret.c_str(), u"", &setup, u"here", 0, session.Out()),
              S_OK);
    com::Ptr<IKvsTransaction> root;
    OLECHAR* rootName = nullptr;
    ASSERT_EQ(session->GetRootTransaction(root.Out(), &rootName), S_OK);
    EXPECT_EQ(KCString(rootName), u"Root");
    // The name is allocated for the caller, who frees it once the comparison is done.
    CoTaskMemFree(rootName);
    LONG removed = 0;
    // An empty condition selects every Person, and no commit follows because the deletion is made
    // in Root itself.
    ASSERT_EQ(root->DeleteObjects(u"Person", u"", &removed), S_OK);
    EXPECT_EQ(removed, 2);

    // Another connection to the store file sees what Root holds.
    auto reopened = StoreOf(kSchema, storeFile_);
    ASSERT_NE(reopened, nullptr);
    standin::dcom::DcomFace otherFace(reopened);
    // Attach takes over the reference that the new manager comes with; adding another would leak
    // it.
    com::Ptr<IKvsDatabaseManager> otherManager =
        com::Ptr<IKvsDatabaseManager>::Attach(otherFace.NewDatabaseManager());
    com::Ptr<IKvsDatabase> otherDatabase;
    ASSERT_EQ(otherManager->GetDefaultDatabase(otherDatabase.Out()), S_OK);
    com::Ptr<IKvsSession> otherSession;
    ASSERT_EQ(
        otherDatabase->Login(u"ann", secret.c_str(), u"", &setup, u"here", 0, otherSession.Out()),
        S_OK);
    com::Ptr<IKvsTransaction> otherRoot;
    ASSERT_EQ(otherSession->GetRootTransaction(otherRoot.Out(), &rootName), S_OK);
    CoTaskMemFree(rootName);
    com::Ptr<IKvsObject> ada;
    // Severity 1, facility 61 and code 9014 make 0x803D2336: the deletion made through the first
    // connection is seen here while that session is still open.
    EXPECT_EQ(otherRoot->OpenObject(1, ada.Out()), MAKE_HRESULT(1, 61, 9014));
}

}  // namespace
}  // namespace facetest
