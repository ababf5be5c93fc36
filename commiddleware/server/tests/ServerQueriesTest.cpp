// A connected server's queries, metas and database administration against
// the face, and the results the entry points keep for the caller.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "FaceTesting.h"
#include "FaceValues.h"
#include "InProcessServer.h"
#include "KCCondition.h"
#include "NXApi.h"
#include "NXMiddlewareRows.h"
#include "ServerTesting.h"
#include "registry/Shared.h"
#include "server/APIServer.h"

namespace servertest {
namespace {

using standin::dcom::InProcessServer;

// Reads a result as single-byte text: with narrow strings switched on, the entry points return
// char data behind an NXChar pointer. A null result becomes "<null>", so a comparison fails with
// readable text instead of building a string from a null pointer.
std::string Narrow(const NXChar* text) {
    return text == nullptr ? "<null>" : reinterpret_cast<const char*>(text);
}

// The reverse cast, for arguments passed while narrow strings are on. Nothing is converted or
// copied, so the text must outlive the call.
const NXChar* NarrowArg(const char* text) {
    return reinterpret_cast<const NXChar*>(text);
}

// Copies the texts out, so that the comparison does not depend on an array that the next entry
// point call may drop. With a count of 0 the array is not touched and may be null.
std::vector<std::u16string> Texts(const NXChar* const* texts, UINT count) {
    std::vector<std::u16string> out;
    for (UINT i = 0; i < count; ++i) {
        out.emplace_back(texts[i]);
    }
    return out;
}

// The texts of an entry point's array, with the count it wrote.
template <class Get>
std::vector<std::u16string> TextsOf(Get get) {
    // Starts at 0, so an entry point that returns without writing its count gives an empty list
    // rather than a read of unknown length.
    UINT count = 0;
    const NXChar* const* texts = get(&count);
    return Texts(texts, count);
}

// Connected in process to a face whose schema adds services and components.
class QueriesTest : public ServerTest {
  protected:
    // kExtra can be appended here, before the members of this class exist, because it is a static
    // constant.
    QueriesTest() : ServerTest(std::string(facetest::kSchema) + kExtra) {}

    void SetUp() override {
        // Comes before the connect, so that an error event raised while connecting is kept in
        // Received() and not thrown.
        CatchEvents();
        server_ = NXConnectServer_COM(u"", u"Vantrel");
        ASSERT_NE(server_, nullptr);
    }

    // The names test sorting and privacy: capitals sort before small letters, so "alpha" comes
    // last although it would lead a dictionary, and it is the one private service. Audit needs two
    // components and Mail none, which covers both a filled and an empty dependants list.
    static constexpr char kExtra[] = R"(
service Zeta
end
service alpha private
end
service Mid
end
component Audit status 2 threaded needs Mail Log
component Mail
)";

    // Built on the base's face_, which is complete by then, and in place before SetUp connects
    // under the same name. It is destroyed before the base's destructor runs.
    InProcessServer inProcess_{face_, u"Vantrel"};
    NXSERVER_HDLS* server_ = nullptr;
};

TEST_F(QueriesTest, MetasAreCachedUntilAMetaIsReleased) {
    UINT count = 0;
    NXMETA_HDLS** first = NXGetAvailableMetas(server_, &count);
    ASSERT_EQ(count, 1u);
    // The handles are copied because the returned array is the cache itself: the second call below
    // must return the same pointer, and the release may change what it holds.
    const std::vector<NXMETA_HDLS*> handles(first, first + count);
    EXPECT_EQ(std::u16string(NXGetMetaName(handles[0])), u"People");
    EXPECT_EQ(std::u16string(NXGetMetaVersion(handles[0])), u"2.1");
    UINT again = 0;
    EXPECT_EQ(NXGetAvailableMetas(server_, &again), first);
    EXPECT_EQ(again, 1u);
    EXPECT_EQ(first[0], handles[0]);
    // The name is matched without regard to case, while a version that differs finds nothing.
    EXPECT_EQ(NXSearchMeta(server_, u"PEOPLE", u"2.1"), handles[0]);
    EXPECT_EQ(NXSearchMeta(server_, u"People", u"9.9"), nullptr);

    // Releasing the handle kills it at once, so its name reads as null, and it also drops the
    // cached array. The next query must therefore make a new handle for the same meta, which is
    // why the handles are compared as well as the names.
    NXReleaseMeta(handles[0]);
    EXPECT_EQ(NXGetMetaName(handles[0]), nullptr);
    NXMETA_HDLS** renewed = NXGetAvailableMetas(server_, &again);
    ASSERT_EQ(again, 1u);
    EXPECT_NE(renewed[0], handles[0]);
    EXPECT_EQ(std::u16string(NXGetMetaName(renewed[0])), u"People");
}

// One thread releases metas of one server while another asks a second
// server for its metas: the release touches every server's cache.
TEST_F(QueriesTest, AMetaReleasedOnOneThreadLeavesAnotherServersCacheWhole) {
    NXSERVER_HDLS* other = NXConnectServer_COM(u"", u"Vantrel");
    ASSERT_NE(other, nullptr);
    // Both threads count their failures here, hence the atomic. The total is checked on the test's
    // own thread once both have ended.
    std::atomic<int> wrong{0};
    std::thread releaser([&] {
        // COM is initialised per thread, so each of the two threads does it for itself and undoes
        // it before it ends.
        CoInitialize(nullptr);
        for (int i = 0; i < 100; ++i) {
            UINT count = 0;
            // Each round releases the meta it was given, so the next round has to load the list
            // afresh while the other thread is reading its own.
            NXMETA_HDLS** metas = NXGetAvailableMetas(server_, &count);
            if (count != 1) {
                ++wrong;
                continue;
            }
            NXReleaseMeta(metas[0]);
        }
        CoUninitialize();
    });
    std::thread asker([&] {
        CoInitialize(nullptr);
        for (int i = 0; i < 100; ++i) {
            UINT count = 0;
            NXMETA_HDLS** metas = NXGetAvailableMetas(other, &count);
            // The order of the tests matters: the first element is read only when the count and
            // the array allow it.
            if (count != 1 || metas == nullptr || metas[0] == nullptr) {
                ++wrong;
            }
        }
        CoUninitialize();
    });
    // Both threads must have ended before the count is read and before `other`, which the asker
    // uses, is disconnected.
    releaser.join();
    asker.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(NXDisconnectServer_COM(other), NXRC_OK);
}

TEST_F(QueriesTest, ServicesAreSortedDistinctAndLoadedOnce) {
    UINT count = 0;
    const NXChar** all = NXGetAvailableServices(server_, nullptr, &count, 0);
    // The order is that of the character codes, M (77), Z (90), a (97), and not that of the
    // schema, which lists Zeta, alpha, Mid.
    EXPECT_EQ(Texts(all, count), (std::vector<std::u16string>{u"Mid", u"Zeta", u"alpha"}));
    // A last argument of 1 leaves out the private service, so alpha goes and the other two keep
    // their order.
    const NXChar** open = NXGetAvailableServices(server_, nullptr, &count, 1);
    EXPECT_EQ(Texts(open, count), (std::vector<std::u16string>{u"Mid", u"Zeta"}));

    // A server that lists a name twice, unsorted: only a new server asks.
    face_.Hooks().Script<&IKvsDatabaseManager::GetServiceNames>(
        [](const VS_MetaModel*, BYTE, VS_StringVector* names) {
            names->count = 3;
            names->data = standin::dcom::TaskArray<OLECHAR*>(3);
            names->data[0] = standin::dcom::TaskText(KCString(u"b"));
            names->data[1] = standin::dcom::TaskText(KCString(u"a"));
            names->data[2] = standin::dcom::TaskText(KCString(u"b"));
            return S_OK;
        });
    UINT metas = 0;
    NXMETA_HDLS** meta = NXGetAvailableMetas(server_, &metas);
    ASSERT_EQ(metas, 1u);
    // The script is already in place, yet server_ still answers Mid and Zeta: its list was loaded
    // by the calls above, and naming a meta does not load it again.
    EXPECT_EQ(TextsOf([&](UINT* n) { return NXGetAvailableServices(server_, meta[0], n, 1); }),
              (std::vector<std::u16string>{u"Mid", u"Zeta"}));
    // This server connects after the script was set and has no list yet, so its first query gets
    // b, a, b and must return a, b.
    NXSERVER_HDLS* other = NXConnectServer_COM(u"", u"Vantrel");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(TextsOf([&](UINT* n) { return NXGetAvailableServices(other, meta[0], n, 1); }),
              (std::vector<std::u16string>{u"a", u"b"}));
    EXPECT_EQ(NXDisconnectServer_COM(other), NXRC_OK);
}

TEST_F(QueriesTest, DatabasesAndTheirAnswers) {
    EXPECT_EQ(TextsOf([&](UINT* n) { return NXGetAvailableDatabases(server_, nullptr, n); }),
              (std::vector<std::u16string>{u"Main"}));
    EXPECT_EQ(std::u16string(NXGetDBLanguage(server_, u"Main")), u"ENU");
    // An unknown database is told by the value alone: an empty language here, and -1 for the
    // memory used, where a known one gives more than 0.
    EXPECT_EQ(std::u16string(NXGetDBLanguage(server_, u"Nowhere")), u"");
    EXPECT_GT(NXGetDBMemoryUsage(server_, u"Main"), 0);
    EXPECT_EQ(NXGetDBMemoryUsage(server_, u"Nowhere"), -1);
    // For an integrity check, empty text means that nothing was found wrong; an unknown name gives
    // an error text instead.
    EXPECT_EQ(std::u16string(NXCheckDatabaseIntegrity(server_, u"", 0)), u"");
    EXPECT_EQ(std::u16string(NXCheckDatabaseIntegrity(server_, u"Nowhere", 1)),
              u"Error: Database not found.");
    // The server's own code for the unknown database raises no event.
    EXPECT_EQ(NXDestroyDB(server_, u"Nowhere"), -9);
    EXPECT_TRUE(Received().empty());
}

TEST_F(QueriesTest, AdministrationReachesTheServerAsAsked) {
    // One record serves all three scripts; the fields that a call does not carry stay empty or 0.
    struct Call {
        std::u16string file;
        LONG timeout = 0;
        BYTE force = 0;
    };
    // Declared ahead of the scripts, which capture it by reference and append in the order the
    // calls arrive, so the indices below follow the order of the requests.
    std::vector<Call> calls;
    face_.Hooks().Script<&IKvsDatabase::Clone>([&](LPCOLESTR file) {
        calls.push_back({file, 0, 0});
        return S_OK;
    });
    face_.Hooks().Script<&IKvsDatabase::Shutdown>([&](LONG timeout, BYTE force) {
        calls.push_back({u"", timeout, force});
        return S_OK;
    });
    face_.Hooks().Script<&IKvsDatabase3::KillSession>([&](LPCOLESTR, LONG timeout, BYTE force) {
        calls.push_back({u"kill", timeout, force});
        return S_OK;
    });
    // A save reaches the server as a Clone with an empty file name, which is what calls[0] checks;
    // a clone passes its file on.
    EXPECT_EQ(NXSaveDB(server_, u"Main"), 0);
    EXPECT_EQ(NXCloneDB(server_, u"", u"copy.db"), 0);
    EXPECT_EQ(NXShutdownDB(server_, u"Main"), 0);
    EXPECT_EQ(NXShutdownDBEx(server_, u"Main", 5, 2), 0);
    EXPECT_EQ(NXKillSession(server_, u"Main", u"s", 7, 2), 0);
    EXPECT_EQ(NXKillSession(server_, u"Main", u"s", 7, 1), 0);
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[0].file, u"");
    EXPECT_EQ(calls[1].file, u"copy.db");
    // The plain shutdown takes no timeout from its caller, so the entry point supplies this fixed
    // one and does not force.
    EXPECT_EQ(calls[2].timeout, 1640995200);
    EXPECT_EQ(calls[2].force, 0);
    // The last argument is translated differently by the two entry points: 2 reaches the server as
    // force 1 for a shutdown but as 0 for a kill, where 1 arrives as 1.
    EXPECT_EQ(calls[3].force, 1);
    EXPECT_EQ(calls[4].force, 0);
    EXPECT_EQ(calls[5].force, 1);

    // Without the scripts the store refuses, with its own code.
    face_.Hooks().Clear<&IKvsDatabase::Clone>();
    EXPECT_EQ(NXSaveDB(server_, u"Main"), 9017);
    EXPECT_EQ(NXCreateEmptyDB(server_, nullptr, u"x.db", u"ENU"), 9017);
    // Codes that the server itself answers, such as 9017, come back as the return value and raise
    // no event.
    EXPECT_TRUE(Received().empty());
}

TEST_F(QueriesTest, SessionsAndDeltasOfADatabase) {
    // Starts at 7 so that the 0 expected below must have been written by the call.
    UINT count = 7;
    const NXSessionInfo* sessions = nullptr;
    EXPECT_EQ(NXGetSessionInfoV(server_, u"Main", &count, &sessions), 0);
    EXPECT_EQ(count, 0u);
    com::Ptr<IKvsSession> session = LogIn();
    // An empty database name is accepted and finds the session that was logged in to Main.
    EXPECT_EQ(NXGetSessionInfoV(server_, u"", &count, &sessions), 0);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(std::u16string(sessions[0].userName), u"ann");
    EXPECT_EQ(std::u16string(sessions[0].hostName), u"here");
    // The record leaves the database name empty, although the login went to Main.
    EXPECT_EQ(std::u16string(sessions[0].databaseName), u"");
    EXPECT_GT(sessions[0].logonTime, 0u);

    // Starts at -1 to tell the two outcomes apart: the failing call leaves the count alone, while
    // the successful one writes 0.
    int deltas = -1;
    const DeltaInfo* infos = nullptr;
    EXPECT_EQ(NXGetDeltaInfoV(server_, u"Nowhere", &deltas, &infos), -9);
    EXPECT_EQ(deltas, -1);
    EXPECT_EQ(NXGetDeltaInfoV(server_, u"Main", &deltas, &infos), 0);
    EXPECT_EQ(deltas, 0);
}

TEST_F(QueriesTest, ServersWithoutTheLaterInterfacesSaySo) {
    // Withheld before the connect, so that `older` meets a server that lacks both interfaces from
    // the start. The calls that need them then answer -7, the code for a server version that does
    // not match.
    face_.Hooks().Withhold(IKvsDatabaseManager2::Iid);
    face_.Hooks().Withhold(IKvsDatabase3::Iid);
    NXSERVER_HDLS* older = NXConnectServer_COM(u"", u"Vantrel");
    ASSERT_NE(older, nullptr);
    EXPECT_EQ(NXCreateEmptyDB2(older, nullptr, u"x.db"), -7);
    EXPECT_EQ(NXKillSession(older, u"Main", u"s", 0, 1), -7);
    UINT count = 0;
    const NXSessionInfo* sessions = nullptr;
    EXPECT_EQ(NXGetSessionInfoV(older, u"Main", &count, &sessions), -7);
    EXPECT_EQ(NXDisconnectServer_COM(older), NXRC_OK);
}

TEST_F(QueriesTest, NarrowResultsAreCopiesThatLastUntilTheNextCall) {
    // The switch covers arguments as well as results, so names are passed through NarrowArg from
    // here on. The fixture's constructor turns wide strings on again for the next test.
    NXUseWideStrings(0);
    UINT count = 0;
    const NXChar** first = NXGetAvailableDatabases(server_, nullptr, &count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(Narrow(first[0]), "Main");
    // A failing call with an unknown handle empties the pool too: the next
    // result is a new copy.
    EXPECT_EQ(NXGetAvailableDatabases(nullptr, nullptr, &count), nullptr);
    // `first` must not be read any more, since its copies went with the pool. The new result is
    // checked by its text, as an address may be reused.
    const NXChar** second = NXGetAvailableDatabases(server_, nullptr, &count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(Narrow(second[0]), "Main");

    const NXChar** transactions = NXGetAvailableTransactions(server_, NarrowArg("Main"), 0, &count);
    for (UINT i = 0; i < count; ++i) {
        EXPECT_FALSE(Narrow(transactions[i]).empty());
    }

    int components = 0;
    const NXPlugInInfo* records = NXGetLoadedComponents(server_, &components);
    ASSERT_EQ(components, 2);
    EXPECT_EQ(Narrow(records[0].name), "Audit");
    EXPECT_EQ(records[0].status, 2);
    EXPECT_EQ(records[0].threaded, 1);
    ASSERT_NE(records[0].dependants, nullptr);
    EXPECT_EQ(Narrow(records[0].dependants[0]), "Mail");
    EXPECT_EQ(Narrow(records[0].dependants[1]), "Log");
    // The dependants carry no count; a null entry ends them. Audit's two names are thus followed
    // by null at index 2, and Mail, which needs none, still has a list whose first entry is null.
    EXPECT_EQ(records[0].dependants[2], nullptr);
    EXPECT_EQ(Narrow(records[1].name), "Mail");
    EXPECT_EQ(records[1].dependants[0], nullptr);

    // The records of sessions and deltas are narrow too: a reader of narrow
    // strings would otherwise stop at the first unit's zero byte.
    com::Ptr<IKvsTransaction> root;
    com::Ptr<IKvsSession> session = LogIn(&root);
    ASSERT_TRUE(root);
    const NXSessionInfo* sessions = nullptr;
    UINT sessionCount = 0;
    EXPECT_EQ(NXGetSessionInfoV(server_, NarrowArg("Main"), &sessionCount, &sessions), 0);
    ASSERT_EQ(sessionCount, 1u);
    EXPECT_EQ(Narrow(sessions[0].userName), "ann");
    EXPECT_EQ(Narrow(sessions[0].hostName), "here");
    EXPECT_EQ(Narrow(sessions[0].databaseName), "");

    com::Ptr<IKvsDelta> delta;
    ASSERT_EQ(root->CreateDelta(u"dc", delta.Out()), S_OK);
    // A writable array, because the vector takes pointers to non-const characters, which a string
    // literal does not give.
    OLECHAR member[] = u"name";
    OLECHAR* members[] = {member};
    const VS_StringVector memberVector{1, members};
    const KCCondition filter(u"age", KCCondition::kGreaterOrEqual, 40);
    ASSERT_EQ(delta->AddClass(u"Person", filter.ToString(true).c_str(), &memberVector), S_OK);
    ASSERT_EQ(delta->AddOperation(u"Mid"), S_OK);
    int deltaCount = 0;
    const DeltaInfo* deltas = nullptr;
    // The same delta is read wide first, to learn the base transaction's name and the filter text
    // as the server gives them; the narrow reading must then equal their UTF-8 form.
    NXUseWideStrings(1);
    ASSERT_EQ(NXGetDeltaInfoV(server_, u"Main", &deltaCount, &deltas), 0);
    ASSERT_EQ(deltaCount, 1);
    ASSERT_EQ(deltas[0].classCount, 1);
    // Copied into strings of their own, since the records last only until the next call.
    const std::u16string baseTransaction = deltas[0].baseTrnName;
    const std::u16string filterText = deltas[0].classes[0].filterCondition;
    // An empty filter would make the narrow comparison below pass without proving anything.
    ASSERT_FALSE(filterText.empty());
    NXUseWideStrings(0);
    ASSERT_EQ(NXGetDeltaInfoV(server_, NarrowArg("Main"), &deltaCount, &deltas), 0);
    ASSERT_EQ(deltaCount, 1);
    EXPECT_EQ(Narrow(deltas[0].deltaName), "dc");
    EXPECT_EQ(Narrow(deltas[0].baseTrnName), KCString(baseTransaction).AsUTF8());
    ASSERT_EQ(deltas[0].operCount, 1);
    EXPECT_EQ(Narrow(deltas[0].opers[0].operName), "Mid");
    ASSERT_EQ(deltas[0].classCount, 1);
    EXPECT_EQ(Narrow(deltas[0].classes[0].className), "Person");
    EXPECT_EQ(Narrow(deltas[0].classes[0].filterCondition), KCString(filterText).AsUTF8());
    ASSERT_EQ(deltas[0].classes[0].memberCount, 1);
    EXPECT_EQ(Narrow(deltas[0].classes[0].memberNames[0]), "name");
}

TEST(FormatGlobalMessage, EveryCodeHasItsText) {
    struct Case {
        int code;
        const char16_t* text;
    };
    // The last two entries are codes without a text: they give an empty string, not a null pointer
    // or a general message.
    const Case cases[] = {
        {0, u"Successful completion."},
        {2089, u"Unknown user."},
        {2090, u"Incorrect password."},
        {2125, u"Logins are not allowed."},
        {2126, u"A database cannot be created or saved when in NoSave mode."},
        {-1, u"Not implemented."},
        {-2, u"Undefined error."},
        {-3, u"Invalid handle."},
        {-7, u"Incorrect server version. The Client library doesn't match the Server's API."},
        {-8, u"Invalid Host or COM server name."},
        {-9, u"Invalid database name or there is no default database in the server."},
        {-10, u"Commit already in progress."},
        {-4, u""},
        {12345, u""},
    };
    for (const Case& c : cases) {
        // The left side is a string object, so the texts are compared by content and not by
        // address. The code is printed because a bare text mismatch would not tell which case
        // failed.
        EXPECT_EQ(std::u16string(APIServer::FormatGlobalMessage(c.code, KCString(u"enu"))), c.text)
            << c.code;
    }
}

}  // namespace
}  // namespace servertest
