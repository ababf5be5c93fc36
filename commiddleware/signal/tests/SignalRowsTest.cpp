// Signal instances through their session's rows against the face: what an
// instantiation is given and sends, and the session's list kept in step
// with the server's instances.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FaceClientTesting.h"
#include "FaceTesting.h"
#include "NXApi.h"
#include "StandinErrors.h"

namespace servertest {
namespace {

using Texts = std::vector<std::string>;

// A null array gives an empty list whatever the count says, so a count left at 99 by a refused
// call is never read as 99 handles.
std::vector<NXSIGNAL_HDLS*> Listed(NXSIGNAL_HDLS** handles, UINT count) {
    return handles == nullptr ? std::vector<NXSIGNAL_HDLS*>()
                              : std::vector<NXSIGNAL_HDLS*>(handles, handles + count);
}

class SignalRowsTest : public facetest::FaceClientTest {
  protected:
    SignalRowsTest() : FaceClientTest(std::string(facetest::kSchema) + facetest::kSignals) {}

    // Sends one integer argument, 3. A null version leaves the choice of transaction to the
    // session.
    NXSIGNAL_HDLS* Instantiate(NXSESSION_HDLS* session, LONG interval,
                               NXTRNHDL_HDLS* version = nullptr) {
        SvcArgVal minimum{};
        minimum.scalar.type = NXFT_INT;
        minimum.scalar.value.intValue = 3;
        return NXInstanciateSignal(session, u"LowStock", &minimum, 1, interval, version);
    }

    // Expects the listing to succeed and reads the session's error straight after it, so a test of
    // a failing listing has to call the row itself.
    std::vector<NXSIGNAL_HDLS*> Instances(NXTRNHDL_HDLS* version = nullptr) {
        UINT count = 99;
        NXSIGNAL_HDLS** handles = NXGetInstanciatedSignals(session_, &count, version);
        EXPECT_EQ(NXGetLastSessionError(), 0);
        return Listed(handles, count);
    }
};

TEST_F(SignalRowsTest, AnInstantiationRunsInItsVersionOrTheSessionsRoot) {
    NXSIGNAL_HDLS* inRoot = Instantiate(session_, 40);
    ASSERT_NE(inRoot, nullptr);
    EXPECT_EQ(NXGetSignalRootTransaction(inRoot), root_);
    EXPECT_EQ(NXGetSignalCheckInterval(inRoot), 40);
    EXPECT_EQ(std::u16string(NXGetSignalName(inRoot)), u"LowStock");

    NXTRNHDL_HDLS* version = NXStartTransaction(root_, 0, u"Plan");
    ASSERT_NE(version, nullptr);
    IKvsTransaction* sent = nullptr;
    // The script notes which transaction was sent and then refuses, so one call shows both the
    // forwarding of the version and the path of a server error into the last instantiation error.
    face_.Hooks().Script<&IKvsSession::CreateSignalInstance>(
        [&](LPCOLESTR, const VS_FieldValueVector*, IKvsTransaction* transaction, LONG,
            IKvsSignalInstance**) {
            sent = transaction;
            return facetest::ServerCode(standin::kErrorBadParameter);
        });
    EXPECT_EQ(Instantiate(session_, 40, version), nullptr);
    EXPECT_EQ(NXGetLastSignalInstanciateError(), standin::kErrorBadParameter);
    EXPECT_NE(sent, nullptr);
    // Without this the script would refuse the next instantiation too, which is meant to reach the
    // server and succeed.
    face_.Hooks().Clear<&IKvsSession::CreateSignalInstance>();

    NXSIGNAL_HDLS* inVersion = Instantiate(session_, 50, version);
    ASSERT_NE(inVersion, nullptr);
    EXPECT_EQ(NXGetLastSignalInstanciateError(), 0);
    // The proxy answers with the very handle the caller passed as version, not with a new one for
    // the same transaction.
    EXPECT_EQ(NXGetSignalRootTransaction(inVersion), version);
}

TEST_F(SignalRowsTest, UnknownSessionsAndVersionsAnswerNullAndSendNothing) {
    NXTRNHDL_HDLS* released = NXStartTransaction(root_, 0, u"Gone");
    ASSERT_NE(released, nullptr);
    NXReleaseTransaction(released);
    // Starting and releasing the transaction reached the server, so the journal is emptied here;
    // whatever it holds later comes from the refused calls.
    face_.Hooks().ClearJournal();
    EXPECT_EQ(Instantiate(reinterpret_cast<NXSESSION_HDLS*>(0x5E5), 30), nullptr);
    EXPECT_EQ(Instantiate(session_, 30, released), nullptr);
    // A number that no handle was given.
    EXPECT_EQ(Instantiate(session_, 30, reinterpret_cast<NXTRNHDL_HDLS*>(0x7FFFFFF1)), nullptr);
    UINT count = 99;
    EXPECT_EQ(NXGetInstanciatedSignals(reinterpret_cast<NXSESSION_HDLS*>(0x5E5), &count, nullptr),
              nullptr);
    // For an unknown session the row leaves the caller's count alone: it is still 99, not 0.
    EXPECT_EQ(count, 99u);
    EXPECT_EQ(facetest::CallsMade(face_.Hooks()), Texts{});

    // Names the server does not know are its to refuse.
    const char16_t* names[] = {u"", u"Nowhere"};
    // Unlike the handles above, an empty or unknown name is sent, and the code that comes back is
    // the server's own.
    for (const char16_t* name : names) {
        EXPECT_EQ(NXInstanciateSignal(session_, name, nullptr, 0, 30, nullptr), nullptr);
        EXPECT_EQ(NXGetLastSignalInstanciateError(), standin::kErrorUnknownName);
    }
    EXPECT_EQ(NXInstanciateSignal(session_, nullptr, nullptr, 0, 30, nullptr), nullptr);
    // For a null name only the failure is fixed here, not which code reports it.
    EXPECT_NE(NXGetLastSignalInstanciateError(), 0);
}

TEST_F(SignalRowsTest, TheSessionsListFollowsTheServersInstances) {
    EXPECT_TRUE(Instances().empty());
    NXSIGNAL_HDLS* mine = Instantiate(session_, 30);
    ASSERT_NE(mine, nullptr);

    // Instances the same user makes in another session are the server's too.
    NXSESSION_HDLS* other = Login();
    ASSERT_NE(other, nullptr);
    NXSIGNAL_HDLS* theirs = Instantiate(other, 60);
    ASSERT_NE(theirs, nullptr);

    const std::vector<NXSIGNAL_HDLS*> listed = Instances();
    ASSERT_EQ(listed.size(), 2u);
    // The session's own signal was registered first; the second entry is the proxy that this
    // listing made for the other session's instance.
    EXPECT_EQ(listed[0], mine);
    NXSIGNAL_HDLS* proxy = listed[1];
    // Handles belong to a session: two different handles stand for the same server instance, which
    // the equal IDs below show.
    EXPECT_NE(proxy, theirs);
    EXPECT_EQ(NXGetSignalID(proxy), NXGetSignalID(theirs));
    EXPECT_EQ(NXGetSignalCheckInterval(proxy), 60);
    // Listing again makes no second proxy for an instance that already has one.
    EXPECT_EQ(Instances(), listed);

    // Both run in the server's root, which the session knows by that name.
    NXTRNHDL_HDLS* rootOfProxy = NXGetSignalRootTransaction(proxy);
    ASSERT_NE(rootOfProxy, nullptr);
    EXPECT_EQ(std::u16string(NXGetTransactionName(rootOfProxy)), u"Root");
    // The restriction compares root handles. The proxy's root was found by name and is another
    // handle than root_, so each filter gives just one of the two signals.
    EXPECT_EQ(Instances(rootOfProxy), std::vector<NXSIGNAL_HDLS*>{proxy});
    EXPECT_EQ(Instances(root_), std::vector<NXSIGNAL_HDLS*>{mine});

    // An instance deleted elsewhere loses its proxy here.
    EXPECT_EQ(NXDeleteSignal(theirs), 0);
    // The proxy goes when the session lists again, not at the moment of the deletion; from then on
    // its handle is unknown and its ID reads as -1.
    EXPECT_EQ(Instances(), std::vector<NXSIGNAL_HDLS*>{mine});
    EXPECT_EQ(NXGetSignalID(proxy), -1);
}

TEST_F(SignalRowsTest, AFailedListingIsTheLastSessionErrorAndKeepsTheList) {
    NXSIGNAL_HDLS* mine = Instantiate(session_, 30);
    ASSERT_NE(mine, nullptr);
    // The refusal is injected for one call only, so the listing at the end of the test succeeds
    // again.
    face_.Hooks().Inject<&IKvsSession::GetSignalInstances>(facetest::ServerCode(4711), 1);
    UINT count = 0;
    NXSIGNAL_HDLS** handles = NXGetInstanciatedSignals(session_, &count, nullptr);
    EXPECT_EQ(NXGetLastSessionError(), 4711);
    // Nothing came back, so nothing is known to be gone.
    EXPECT_EQ(Listed(handles, count), std::vector<NXSIGNAL_HDLS*>{mine});
    EXPECT_EQ(Instances(), std::vector<NXSIGNAL_HDLS*>{mine});
}

TEST_F(SignalRowsTest, ASessionsReleaseReleasesItsSignals) {
    NXSIGNAL_HDLS* signal = Instantiate(session_, 30);
    ASSERT_NE(signal, nullptr);
    EXPECT_EQ(NXReleaseSession(session_), 0);
    // The signal's handle goes with its session: the ID row then answers -1 and a row that returns
    // a code answers -3.
    EXPECT_EQ(NXGetSignalID(signal), -1);
    EXPECT_EQ(NXSuspendSignal(signal), -3);
}

}  // namespace
}  // namespace servertest
