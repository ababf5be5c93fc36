// Connecting to the face and disconnecting, by the roads that the host and
// server names select.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ComRegistry.h"
#include "InProcessServer.h"
#include "NXMiddlewareRows.h"
#include "NXOptions.h"
#include "ServerTesting.h"
#include "apartment/KCComApartment.h"
#include "events/NotificationDispatcher.h"
#include "events/tests/ServerBatch.h"
#include "registry/Shared.h"
#include "server/APIServer_COM.h"

namespace servertest {
namespace {

using standin::dcom::FaceHooks;
using standin::dcom::InProcessServer;

class ConnectTest : public ServerTest {
  protected:
    // The face belongs to the base class, so it exists before this member is built and is
    // destroyed after it. The server in this process therefore never outlives the face that it was
    // given.
    InProcessServer inProcess_{face_, u"Vantrel"};
};

TEST_F(ConnectTest, NamesSelectTheServerRunningInThisProcess) {
    // Some of the names below fail to connect, and an event raised on the way would be thrown if
    // no callback were registered.
    CatchEvents();
    struct Case {
        const char16_t* host;
        const char16_t* server;
        bool connects;
    };
    const Case cases[] = {
        {u"", u"Vantrel", true},
        // A prefix before ":" leaves the machine name, here none.
        {u"pfx:", u"Vantrel", true},
        {u"", u"pfx:Vantrel", true},
        // Only the host loses its prefix when both have one.
        {u"pfx:", u"pfx:Vantrel", false},
        // Launcher mode on the local machine, which runs the server itself.
        {u"&", u"Vantrel", true},
        {u"", u"Other", false},
        {u"", u"", false},
    };
    for (const Case& c : cases) {
        // Copying unit by unit narrows char16_t to char, which works because all these names are
        // plain ASCII. The second case reads "pfx:|Vantrel" in a failure message.
        SCOPED_TRACE(
            std::string(c.host, c.host + std::char_traits<char16_t>::length(c.host)) + "|" +
            std::string(c.server, c.server + std::char_traits<char16_t>::length(c.server)));
        // Reset for each case, or the -8 of an earlier failure could pass for the result of this
        // one.
        Shared::Instance().SetLastError(ComLastError::Connect, 0);
        NXSERVER_HDLS* server = NXConnectServer_COM(c.host, c.server);
        EXPECT_EQ(server != nullptr, c.connects);
        if (server != nullptr) {
            EXPECT_EQ(LastConnectError(), 0);
            EXPECT_EQ(NXDisconnectServer_COM(server), NXRC_OK);
        } else {
            EXPECT_EQ(LastConnectError(), -8);
        }
    }
}

TEST_F(ConnectTest, ADisconnectedHandleIsUnknown) {
    NXSERVER_HDLS* server = NXConnectServer_COM(u"", u"Vantrel");
    ASSERT_NE(server, nullptr);
    // The first disconnect ends the handle. The second must be told that it is invalid rather than
    // reach an object that is gone, and null gets the same answer.
    EXPECT_EQ(NXDisconnectServer_COM(server), NXRC_OK);
    EXPECT_EQ(NXDisconnectServer_COM(server), NXRC_INVALID_HANDLE);
    EXPECT_EQ(NXDisconnectServer_COM(nullptr), NXRC_INVALID_HANDLE);

    // A server connected after another was disconnected may take its memory:
    // a handle that were its address would then reach the new server
    // through the old one's handle.
    std::set<NXSERVER_HDLS*> given{server};
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        NXSERVER_HDLS* next = NXConnectServer_COM(u"", u"Vantrel");
        ASSERT_NE(next, nullptr);
        // The insert reports false if the set already holds the handle, so nine connections in all
        // must give nine different handles.
        EXPECT_TRUE(given.insert(next).second) << "a handle given twice";
        // The old handle is tried while the new server is connected, the only moment at which it
        // could wrongly reach that server.
        EXPECT_EQ(NXDisconnectServer_COM(server), NXRC_INVALID_HANDLE);
        EXPECT_EQ(NXDisconnectServer_COM(next), NXRC_OK);
        // The handle just closed becomes the stale one of the next round, so each round tests the
        // most recently freed connection.
        server = next;
    }
}

TEST_F(ConnectTest, AnotherInterfaceVersionRefusesEveryAttempt) {
    face_.SetInterfaceVersion(4.2);
    // The second attempt shows that a refusal leaves nothing behind that would let a later connect
    // skip the version check or its message.
    for (int attempt = 0; attempt < 2; ++attempt) {
        Shared::Instance().SetLastError(ComLastError::Connect, 0);
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(NXConnectServer_COM(u"", u"Vantrel"), nullptr);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  "NXAPI MSG: IDL Versions doesn't match. SVR:4.2  NXAPI:4.15\n");
        // A mismatch has its own code, -7, apart from the -8 of a server that could not be
        // reached.
        EXPECT_EQ(LastConnectError(), -7);
    }
}

TEST_F(ConnectTest, AManagerThatFailsEveryCallIsNotConnected) {
    CatchEvents();
    // The version is the first thing asked of the manager, so this failure strikes before there is
    // any number to compare. The result is therefore -8 with an event, and not the -7 of a
    // mismatch.
    face_.Hooks().Inject<&IKvsDatabaseManager::GetInterfaceVersion>(E_UNEXPECTED);
    EXPECT_EQ(NXConnectServer_COM(u"", u"Vantrel"), nullptr);
    EXPECT_EQ(LastConnectError(), -8);
    ASSERT_EQ(Received().size(), 1u);
    EXPECT_EQ(Received()[0].type, NXEV_COM_CALL_FAILED);
    EXPECT_EQ(Received()[0].text, u"Error: 8000FFFF");
}

TEST_F(ConnectTest, TheClientApiReachesThisRoadByPrefixAndByOption) {
    // Both spellings must work, so the prefix is matched without regard to case.
    for (const char16_t* host : {u"com:", u"COM:"}) {
        NXSERVER_HDLS* server = NXConnectServer(host, u"Vantrel");
        ASSERT_NE(server, nullptr);
        EXPECT_EQ(NXGetMiddlewareInUse(), NXMW_COM);
        EXPECT_EQ(NXDisconnectServer(server), NXRC_OK);
    }
    // The prefix selects COM just as well when it stands before the server's name instead of the
    // host's.
    NXSERVER_HDLS* server = NXConnectServer(u"", u"com:Vantrel");
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(NXDisconnectServer(server), NXRC_OK);

    glbUseCOM = true;
    server = NXConnectServer(u"", u"Vantrel");
    // The option is global, so it is switched off right after the connect. Behind the ASSERT below
    // it could stay on for later tests, since a failed ASSERT leaves the test at once.
    glbUseCOM = false;
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(NXGetMiddlewareInUse(), NXMW_COM);
    EXPECT_EQ(NXDisconnectServer(server), NXRC_OK);
}

// ---- The daemon's and the launcher's roads -------------------------------------

// The face's classes on the machine "far", whose registry names the
// launcher of "Vantrel" and of a server with a long name.
class RoadTest : public ServerTest {
  protected:
    RoadTest() {
        face_.RegisterClasses(u"far");
        NameLauncher(u"Vantrel", kLauncherClassText);
        // Only the first fifty characters are registered, so a lookup with the full sixty would
        // find no launcher.
        NameLauncher(std::u16string(kLongName).substr(0, 50), kLauncherClassText);
    }
    // The classes, the delay, the time limit and the registry are set through static or free
    // functions and would outlast the fixture. Undoing them in the destructor also covers tests
    // that a failed ASSERT ends early.
    ~RoadTest() override {
        standin::dcom::DcomFace::UnregisterClasses(u"far");
        com::SetMachineDelay(u"far", 0);
        APIServer_COM::SetCreationTimeLimit(KCComApartment::kWaitLimitMs);
        com::ClearRegistry();
    }
    static void NameLauncher(std::u16string_view server, std::u16string_view classText) {
        // For "Vantrel" the key is SOFTWARE\Classes\VSLauncher.Vantrel\CLSID on the machine "far".
        com::SetRegistryValue(
            u"far", u"SOFTWARE\\Classes\\VSLauncher." + std::u16string(server) + u"\\CLSID", u"",
            classText);
    }

    // The launcher's class as the registry writes it.
    static constexpr char16_t kLauncherClassText[] = u"{6B765302-5653-4B56-8A20-565300000002}";
    // Sixty characters; the registry's key holds the first fifty.
    static constexpr char16_t kLongName[] =
        u"Vantrel-with-a-name-of-sixty-characters-0123456789-abcdefghi";
};

TEST_F(RoadTest, EachRoadReachesTheServer) {
    CatchEvents();
    static_assert(std::char_traits<char16_t>::length(kLongName) == 60);
    struct Case {
        const char16_t* host;
        const char16_t* server;
        const char* road;
    };
    const Case cases[] = {
        {u"far", u"Vantrel", "daemon"},
        {u"pfx:far", u"Vantrel", "daemon, the machine after a prefix"},
        {u"far", u"pfx:Vantrel", "daemon, the server after a prefix"},
        {u"&far", u"Vantrel", "launcher"},
        {u"&far", kLongName, "launcher, the key of fifty characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.road);
        // Emptied so that the journal holds the calls of this connect alone.
        face_.Hooks().ClearJournal();
        NXSERVER_HDLS* server = NXConnectServer_COM(c.host, c.server);
        ASSERT_NE(server, nullptr);
        const std::vector<std::string> journal = face_.Hooks().JournalTexts();
        // Must be an ASSERT: the checks below index back from the end and would run off the front
        // of a shorter journal.
        ASSERT_GE(journal.size(), 3u);
        // Daemon and launcher end in the same three calls, so only the tail is compared. Whatever
        // a road does before them is left open.
        EXPECT_EQ(journal[journal.size() - 3], "IVSServer2.Login");
        EXPECT_EQ(journal[journal.size() - 2], "IVSServer2.CreateObject");
        EXPECT_EQ(journal.back(), "IKvsDatabaseManager.GetInterfaceVersion");
        EXPECT_EQ(NXDisconnectServer_COM(server), NXRC_OK);
    }
    EXPECT_TRUE(Received().empty());
}

TEST_F(RoadTest, FailuresGiveTheirCodesAndEvents) {
    CatchEvents();
    // A launcher that the registry does name, but with text that is no class id. It differs from a
    // missing entry, yet must end in the same way.
    NameLauncher(u"Garbled", u"not a class");
    struct Case {
        const char* what;
        const char16_t* host;
        const char16_t* server;
        // The text of the one event, or none.
        const char16_t* event;
    };
    // The table keeps only the pointer from c_str(), so this string has to live as long as the
    // cases do.
    const std::u16string longHost(300, u'h');
    const Case cases[] = {
        {"an unknown machine", u"nowhere", u"Vantrel", u"RPC error: 800106BA"},
        {"a machine name of 300 characters", longHost.c_str(), u"Vantrel", u"RPC error: 800106BA"},
        {"no daemon on this machine", u"", u"Vantrel", u"Win32 error: 80040154"},
        {"a server the daemon does not know", u"far", u"Other", u"Win32 error: 80040154"},
        {"a launcher the registry does not name", u"&far", u"Other", nullptr},
        {"a launcher class that does not parse", u"&far", u"Garbled", nullptr},
        {"a machine without a registry", u"&nowhere", u"Vantrel", nullptr},
        {"several prefixes", u"a:b:far", u"Vantrel", u"RPC error: 800106BA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Received().clear();
        Shared::Instance().SetLastError(ComLastError::Connect, 0);
        EXPECT_EQ(NXConnectServer_COM(c.host, c.server), nullptr);
        // Every failure here has the same code, so the event or its absence is what tells them
        // apart. With "a:b:far" the event is that of an unknown machine: what remains after the
        // prefix is not "far".
        EXPECT_EQ(LastConnectError(), -8);
        if (c.event == nullptr) {
            EXPECT_TRUE(Received().empty());
        } else {
            ASSERT_EQ(Received().size(), 1u);
            EXPECT_EQ(Received()[0].type, NXEV_ERROR);
            EXPECT_EQ(Received()[0].text, c.event);
        }
    }
}

TEST_F(RoadTest, AFaceThatRefusesEachStepEndsTheConnectThere) {
    CatchEvents();
    face_.Hooks().Inject<&IVSServer2::Login>(E_ACCESSDENIED);
    EXPECT_EQ(NXConnectServer_COM(u"far", u"Vantrel"), nullptr);
    EXPECT_EQ(LastConnectError(), -8);
    ASSERT_EQ(Received().size(), 1u);
    EXPECT_EQ(Received()[0].text, u"Win32 error: 80070005");
    // Cleared before the second part, which would otherwise stop at the login and never get to
    // CreateObject.
    face_.Hooks().Clear<&IVSServer2::Login>();

    // A server's own code passes through without an event.
    Received().clear();
    // Facility 61 marks a code of the server's own, so the connect reports 2125 itself and not -8.
    face_.Hooks().Inject<&IVSServer2::CreateObject>(MAKE_HRESULT(1, 61, 2125));
    EXPECT_EQ(NXConnectServer_COM(u"&far", u"Vantrel"), nullptr);
    EXPECT_EQ(LastConnectError(), 2125);
    EXPECT_TRUE(Received().empty());
}

// A creation or a step that succeeds without handing the caller its object
// fails the connect with -8 and the event of an object that cannot be
// reached, whether the face left the object out or the calling thread,
// which never entered COM, cannot have the one that was made.
TEST_F(RoadTest, AStepThatLeavesTheCallerNoObjectFailsTheConnect) {
    CatchEvents();
    struct Case {
        const char* what;
        const char16_t* host;
        bool outsideCom;
        std::function<void()> withhold;
    };
    FaceHooks& hooks = face_.Hooks();
    // Reports success but sets the out-parameter to null. The generic first parameter lets one
    // lambda serve both methods that the cases script.
    const auto noObject = [](auto, IUnknown** object) {
        *object = nullptr;
        return S_OK;
    };
    const Case cases[] = {
        {"the daemon, from a thread outside COM", u"far", true, [] {}},
        {"the launcher, from a thread outside COM", u"&far", true, [] {}},
        {"the daemon names no server object", u"far", false,
         [&] { hooks.Script<&IVantrelService::GetServerObject>(noObject); }},
        {"the launcher makes no database manager", u"&far", false,
         [&] { hooks.Script<&IVSServer2::CreateObject>(noObject); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Received().clear();
        Shared::Instance().SetLastError(ComLastError::Connect, 0);
        c.withhold();
        NXSERVER_HDLS* server = nullptr;
        if (c.outsideCom) {
            // A new thread has not entered COM, which is the condition under test. The join makes
            // its write to `server` visible before the checks read it.
            std::thread([&] { server = NXConnectServer_COM(c.host, u"Vantrel"); }).join();
        } else {
            server = NXConnectServer_COM(c.host, u"Vantrel");
        }
        // Both hooks are cleared whichever case ran, and before the ASSERT, so that none reaches
        // the next case.
        hooks.Clear<&IVantrelService::GetServerObject>();
        hooks.Clear<&IVSServer2::CreateObject>();
        EXPECT_EQ(server, nullptr);
        EXPECT_EQ(LastConnectError(), -8);
        ASSERT_EQ(Received().size(), 1u);
        // 800401FD is CO_E_OBJNOTCONNECTED, and it is the same for both causes: no object from the
        // face, or one that the thread cannot have.
        EXPECT_EQ(Received()[0].text, u"Win32 error: 800401FD");
    }
}

TEST_F(RoadTest, AnUnreachableMachineThrowsItsEventWithoutACallback) {
    try {
        // No callback is registered, so the event comes out of the public call itself as an
        // exception, and the connect returns no handle.
        NXConnectServer(u"com:nowhere", u"Vantrel");
        ADD_FAILURE() << "no event was thrown";
    } catch (const NXEvent& event) {
        EXPECT_EQ(event.type, NXEV_ERROR);
        EXPECT_EQ(event.nativeNumber, static_cast<INT>(RPC_E_UNKNOWN_MACHINE));
        ASSERT_EQ(event.argCount, 1);
        EXPECT_EQ(std::u16string(event.args[0].value.text), u"RPC error: 800106BA");
    }
}

TEST_F(RoadTest, AMachineThatAnswersTooLateTimesOut) {
    CatchEvents();
    // Taken before the connect, so that the creator's apartment shows up as a difference later.
    const long apartments = KCComApartment::LiveApartments();
    // The limit of 20 ms lies well under the delay of 150 ms set next, so the wait gives up while
    // the creation is still running.
    APIServer_COM::SetCreationTimeLimit(20);
    com::SetMachineDelay(u"far", 150);
    EXPECT_EQ(NXConnectServer_COM(u"far", u"Vantrel"), nullptr);
    EXPECT_EQ(LastConnectError(), -8);
    ASSERT_EQ(Received().size(), 1u);
    EXPECT_EQ(Received()[0].text, u"RPC error: 8001011F");
    // The creator's thread ends once the late creation returns, as late as
    // a loaded machine lets it; only a hang takes longer.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The loop ends on the count or on the deadline without telling which, so the check after it
    // decides.
    while (KCComApartment::LiveApartments() != apartments &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(KCComApartment::LiveApartments(), apartments);
}

// A transaction as the dispatcher sees it: records its reports and the
// thread they came on.
class ReportRecorder final : public APIBase, public VSReportTarget {
  public:
    void OnReport(const VS_TransactionReport& report) override {
        // Reports arrive on a thread other than the one that waits for them, so the list is
        // touched only under this lock.
        std::lock_guard hold(lock_);
        // Records the id of the thread that makes the call, which the test later compares with its
        // own.
        reports_.emplace_back(GetCurrentThreadId(), report.percent);
        arrived_.notify_all();
    }
    // The reports (thread, percent) once `count` arrived; what there is
    // after a generous limit otherwise.
    std::vector<std::pair<DWORD, SHORT>> WaitFor(std::size_t count) {
        std::unique_lock hold(lock_);
        // The wait gives up the lock while it sleeps, or OnReport could never add a report. The
        // predicate also covers reports that came before the wait began and wake-ups without a new
        // one.
        arrived_.wait_for(hold, std::chrono::seconds(5), [&] { return reports_.size() >= count; });
        // The copy is made while the lock is still held, so a report that arrives late cannot
        // change the list during it.
        return reports_;
    }

  private:
    std::mutex lock_;
    std::condition_variable arrived_;
    std::vector<std::pair<DWORD, SHORT>> reports_;
};

TEST_F(ConnectTest, TheReceiverIsMadeOnceAndDeliversOnAThreadOfItsOwn) {
    CatchEvents();
    // Taken before the connect, as the last check expects the count to return to this value.
    const long apartmentsBefore = KCComApartment::LiveApartments();
    NXSERVER_HDLS* server = NXConnectServer_COM(u"", u"Vantrel");
    ASSERT_NE(server, nullptr);
    {
        // This block ends before the disconnect, so the test's own pointers to the connection and
        // the receiver are gone by the time the apartments are counted.
        KCSmartPtr<APIServer_COM> connected = GetAPIObject<APIServer_COM>(server);
        ASSERT_NE(connected.get(), nullptr);
        com::Ptr<IKvsNotification> receiver = connected->GetNotificationReceiverP();
        ASSERT_NE(receiver.Get(), nullptr);
        // Asking again must give the same receiver and not make a second one.
        EXPECT_EQ(connected->GetNotificationReceiverP().Get(), receiver.Get());

        // An invented handle: its value only has to equal the 0x70 that the reports below name,
        // and the test never follows it as a pointer.
        auto* const transaction = reinterpret_cast<NXTRNHDL_HDLS*>(std::uintptr_t{0x70});
        KCSmartPtr<ReportRecorder> recorder(new ReportRecorder);
        // Registered before the batch is delivered, since this entry is what links the handle in a
        // report to the recorder.
        Shared::Instance().Register(ComHandleKind::Transaction, transaction, recorder);
        comtest::ServerBatch built;
        built.Report(0x70, 40, u"half").Report(0x70, 100, u"done", true);
        VS_NotificationBatch batch = built.Take();
        EXPECT_EQ(receiver->OnNotifications(&batch), S_OK);
        // The batch stays the test's to free, and it is freed while the reports may still be on
        // their way. Delivery therefore cannot depend on its memory once OnNotifications has
        // returned.
        ComFree(batch);
        const auto reports = recorder->WaitFor(2);
        // Taken out before the first ASSERT, so that a failure does not leave the recorder
        // registered for later tests.
        Shared::Instance().Unregister(ComHandleKind::Transaction, transaction);
        ASSERT_EQ(reports.size(), 2u);
        EXPECT_EQ(reports[0].second, 40);
        EXPECT_EQ(reports[1].second, 100);
        // The reports must not run on the thread that called OnNotifications. Both come on one and
        // the same other thread, in the order of the batch: 40 and then 100.
        EXPECT_NE(reports[0].first, GetCurrentThreadId());
        EXPECT_EQ(reports[1].first, reports[0].first);
    }
    // The receiver's apartment and its dispatch thread go with the
    // connection.
    EXPECT_EQ(NXDisconnectServer_COM(server), 0);
    // The threads may still be winding down when the disconnect returns, so the count is compared
    // only after this wait.
    KCComApartment::WaitForEndedThreads(5000);
    EXPECT_EQ(KCComApartment::LiveApartments(), apartmentsBefore);
}

}  // namespace
}  // namespace servertest
