// The caller's word on each handle kind that exists: kept with the object,
// answered while the handle is registered, all ones once it is not.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "InProcessServer.h"
#include "NXMiddlewareRows.h"
#include "ServerTesting.h"
#include "registry/Shared.h"

namespace {

using standin::dcom::InProcessServer;

// What a getter answers for a null handle or one no longer registered. A caller may also store
// this very value, so the answer alone does not tell an unknown handle from a live one that holds
// it.
constexpr UserWord kUnknown = 0xFFFFFFFF;

class UserDataTest : public servertest::ServerTest {
  protected:
    // Takes what a test left registered out of the process-wide registry, so that the next test
    // does not meet it. Servers are not in the list: the test disconnects them itself.
    void TearDown() override {
        Shared::Instance().Clear({ComHandleKind::Object, ComHandleKind::Cursor,
                                  ComHandleKind::Transaction, ComHandleKind::Session});
    }

    // As a fixture member it is built before SetUp and destroyed after TearDown, so the server
    // name can be reached for the whole test.
    InProcessServer inProcess_{face_, u"Vantrel"};
};

// One handle kind: how a handle of it is made, released, and its word set
// and read through the entry points.
struct HandleKind {
    const char* name;
    // Handles pass as void* so that one loop can drive every kind; each lambda casts back to its
    // own handle type. A null from here stops the test.
    std::function<void*()> make;
    std::function<void(void*)> release;
    std::function<void(void*, UserWord)> set;
    std::function<UserWord(void*)> get;
};

// The server, session and transaction made first are parents: the lambdas below capture them by
// reference and make their handles under them, so they must stay alive until the last use of the
// table.
TEST_F(UserDataTest, AWordLivesWithItsHandle) {
    NXSERVER_HDLS* server = NXConnectServer_COM(u"", u"Vantrel");
    ASSERT_NE(server, nullptr);
    const KCString logonForm = KCString(u"pw").Encrypt(nullptr, nullptr);
    NXSESSION_HDLS* session =
        NXCreateSession_COM(server, u"ann", logonForm.c_str(), u"Main", nullptr, u"");
    ASSERT_NE(session, nullptr);
    NXTRNHDL_HDLS* transaction = NXStartTransaction_COM(NXGetRootTrn_COM(session), 0, u"");
    ASSERT_NE(transaction, nullptr);

    const HandleKind kinds[] = {
        {"server", [] { return static_cast<void*>(NXConnectServer_COM(u"", u"Vantrel")); },
         [](void* h) { NXDisconnectServer_COM(static_cast<NXSERVER_HDLS*>(h)); },
         [](void* h, UserWord w) { NXServerSetUserData_COM(static_cast<NXSERVER_HDLS*>(h), w); },
         [](void* h) { return NXServerGetUserData_COM(static_cast<NXSERVER_HDLS*>(h)); }},
        {"session",
         [&] {
             return static_cast<void*>(
                 NXCreateSession_COM(server, u"ann", logonForm.c_str(), u"Main", nullptr, u""));
         },
         [](void* h) { NXReleaseSession_COM(static_cast<NXSESSION_HDLS*>(h)); },
         [](void* h, UserWord w) { NXSessionSetUserData_COM(static_cast<NXSESSION_HDLS*>(h), w); },
         [](void* h) { return NXSessionGetUserData_COM(static_cast<NXSESSION_HDLS*>(h)); }},
        {"meta",
         [&] {
             UINT count = 0;
             // The first meta of the list stands for the kind. An empty list gives null, which the
             // ASSERT_NE in the loop reports.
             NXMETA_HDLS** metas = NXGetAvailableMetas_COM(server, &count);
             return static_cast<void*>(count > 0 ? metas[0] : nullptr);
         },
         [](void* h) { NXReleaseMeta_COM(static_cast<NXMETA_HDLS*>(h)); },
         [](void* h, UserWord w) { NXMetaSetUserData_COM(static_cast<NXMETA_HDLS*>(h), w); },
         [](void* h) { return NXMetaGetUserData_COM(static_cast<NXMETA_HDLS*>(h)); }},
        {"transaction",
         [&] {
             return static_cast<void*>(NXStartTransaction_COM(NXGetRootTrn_COM(session), 0, u""));
         },
         [](void* h) { NXReleaseTransaction_COM(static_cast<NXTRNHDL_HDLS*>(h)); },
         [](void* h, UserWord w) {
             NXTransactionSetUserData_COM(static_cast<NXTRNHDL_HDLS*>(h), w);
         },
         [](void* h) { return NXTransactionGetUserData_COM(static_cast<NXTRNHDL_HDLS*>(h)); }},
        {"cursor",
         [&] {
             const NXChar* fields[] = {u"name"};
             return static_cast<void*>(
                 NXCreateCursor_COM(transaction, u"Person", fields, 1, u"", nullptr));
         },
         [](void* h) { NXReleaseCursor_COM(static_cast<NXCURHDL_HDLS*>(h)); },
         [](void* h, UserWord w) { NXCursorSetUserData_COM(static_cast<NXCURHDL_HDLS*>(h), w); },
         [](void* h) { return NXCursorGetUserData_COM(static_cast<NXCURHDL_HDLS*>(h)); }},
        {"object", [&] { return static_cast<void*>(NXGetObject_COM(transaction, 1)); },
         [](void* h) { NXReleaseObject_COM(static_cast<NXOBJHDL_HDLS*>(h)); },
         [](void* h, UserWord w) { NXObjectSetUserData_COM(static_cast<NXOBJHDL_HDLS*>(h), w); },
         [](void* h) { return NXObjectGetUserData_COM(static_cast<NXOBJHDL_HDLS*>(h)); }},
    };
    // The word is pointer-sized all the way through.
    const UserWord word = static_cast<UserWord>(0x1234567890ABCDEFull);
    for (const HandleKind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        void* handle = kind.make();
        ASSERT_NE(handle, nullptr);
        // A new handle starts at 0, which differs from the answer for an unknown one.
        EXPECT_EQ(kind.get(handle), UserWord{0});
        kind.set(handle, word);
        EXPECT_EQ(kind.get(handle), word);
        // All ones is a word like any other while the handle lives.
        kind.set(handle, kUnknown);
        EXPECT_EQ(kind.get(handle), kUnknown);
        // Stored so that the handle no longer holds all ones when it is released: the all ones
        // read next can then only mean that the handle is unknown.
        kind.set(handle, 7);
        kind.release(handle);
        EXPECT_EQ(kind.get(handle), kUnknown);
        // Setting a word on a released handle must neither bring the handle back nor keep the
        // word.
        kind.set(handle, word);
        EXPECT_EQ(kind.get(handle), kUnknown);
        EXPECT_EQ(kind.get(nullptr), kUnknown);
        // Nothing to compare here: the call only has to return.
        kind.set(nullptr, word);
    }
    // Words are kept per object: a handle of one kind is unknown to the other.
    void* other = kinds[1].make();
    // Index 1 is the session entry, so the order of the table matters here. The server getter must
    // not find this session's word, 99, under the same pointer value.
    kinds[1].set(other, 99);
    EXPECT_EQ(NXServerGetUserData_COM(reinterpret_cast<NXSERVER_HDLS*>(other)), kUnknown);
    kinds[1].release(other);
    // The session goes before its server, whose disconnect must still answer NXRC_OK.
    NXReleaseSession_COM(session);
    EXPECT_EQ(NXDisconnectServer_COM(server), NXRC_OK);
}

}  // namespace
