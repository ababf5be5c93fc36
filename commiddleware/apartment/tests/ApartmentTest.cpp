// Apartments started, stopped, released from other threads, creating for
// other threads; creators with a time limit; interface cookies.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ComObjectBase.h"
#include "KCConsole.h"
#include "KCSmartPtr.h"
#include "apartment/KCComApartment.h"
#include "apartment/KCComCreator.h"
#include "apartment/KCComGitPtr.h"

namespace {

// An object that knows the thread that made it; counts the live ones.
class Probe final : public com::Implements<IUnknown> {
  public:
    Probe() : madeOn(GetCurrentThreadId()) { ++live; }
    ~Probe() override { --live; }
    const DWORD madeOn;
    static std::atomic<int> live;
};
std::atomic<int> Probe::live{0};

HRESULT MakeProbe(IUnknown* outer, REFIID iid, void** object) {
    if (outer != nullptr) {
        return CLASS_E_NOAGGREGATION;
    }
    Probe* probe = new Probe;
    const HRESULT hr = probe->QueryInterface(iid, object);
    // Gives up the reference that came with `new`. After a successful QueryInterface the one in
    // *object remains; after a failed one the probe is deleted here and `live` drops again.
    probe->Release();
    return hr;
}

// Polls `done` until it holds, or until a time that only a hang reaches.
template <class Done>
bool Eventually(Done done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The condition is tested before the clock, so one that already holds returns true without a
    // sleep.
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A gate that a factory waits at until the test opens it.
class Gate {
  public:
    void Open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void Wait() {
        std::unique_lock lock(mutex_);
        // open_ is never set back, so a Wait that comes after Open returns at once; the predicate
        // also covers wake-ups without a notification.
        changed_.wait(lock, [this] { return open_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// Puts the test's thread into COM, captures the console text, and checks after each test that no
// apartment or probe is left behind.
class ApartmentTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CoInitialize(nullptr);
        KCSetConsoleSinkForTesting(&console_);
        // Later counts are compared with this number instead of zero, so apartments that were
        // there before the test do no harm.
        baseline_ = KCComApartment::LiveApartments();
    }
    void TearDown() override {
        // Taken away before anything else, because console_ dies with the fixture and the sink
        // must not point to it afterwards.
        KCSetConsoleSinkForTesting(nullptr);
        // Polled, since an apartment whose last reference is gone deletes itself on its own
        // thread, some time after Release has returned.
        EXPECT_TRUE(Eventually([&] { return KCComApartment::LiveApartments() == baseline_; }));
        EXPECT_TRUE(Eventually([] { return Probe::live == 0; }));
        CoUninitialize();
    }

    std::ostringstream console_;
    long baseline_ = 0;
};

TEST_F(ApartmentTest, CreatesOnItsOwnThreadOnlyWhileRunning) {
    KCSmartPtr<KCComApartment> apartment(new KCComApartment);
    com::Ptr<IUnknown> made;
    IUnknown* inside = nullptr;
    EXPECT_EQ(apartment->CreateInstance(&MakeProbe, IID_IUnknown, made.OutVoid(), &inside), E_FAIL);

    ASSERT_TRUE(apartment->Start());
    EXPECT_TRUE(apartment->IsRunning());
    // A second start of a running apartment is no error: it returns true at once.
    EXPECT_TRUE(apartment->Start());
    ASSERT_EQ(apartment->CreateInstance(&MakeProbe, IID_IUnknown, made.OutVoid(), &inside), S_OK);
    ASSERT_TRUE(made);
    // `inside` is the object itself and not a proxy, which is what makes the cast valid. It is not
    // counted for this thread; `made` keeps the object alive while madeOn is read.
    EXPECT_NE(static_cast<Probe*>(inside)->madeOn, GetCurrentThreadId());

    EXPECT_TRUE(apartment->Stop());
    EXPECT_FALSE(apartment->IsRunning());
    made.Reset();
    EXPECT_EQ(apartment->CreateInstance(&MakeProbe, IID_IUnknown, made.OutVoid(), &inside), E_FAIL);
    // It starts again after a stop.
    ASSERT_TRUE(apartment->Start());
    EXPECT_EQ(apartment->CreateInstance(&MakeProbe, IID_IUnknown, made.OutVoid(), &inside), S_OK);
}

// A factory that answers S_OK and makes nothing has made no object.
HRESULT MakeNothing(IUnknown*, REFIID, void** object) {
    *object = nullptr;
    return S_OK;
}

TEST_F(ApartmentTest, AFactoryThatSucceedsWithoutAnObjectFailsTheCreation) {
    KCSmartPtr<KCComApartment> apartment(new KCComApartment);
    ASSERT_TRUE(apartment->Start());
    com::Ptr<IUnknown> made;
    IUnknown* inside = nullptr;
    // The factory's S_OK comes back as a failure, so a caller that tests the result alone never
    // goes on with a null interface.
    EXPECT_EQ(apartment->CreateInstance(&MakeNothing, IID_IUnknown, made.OutVoid(), &inside),
              CO_E_OBJNOTCONNECTED);
    EXPECT_FALSE(made);
    // The apartment goes on creating.
    EXPECT_EQ(apartment->CreateInstance(&MakeProbe, IID_IUnknown, made.OutVoid(), &inside), S_OK);
    EXPECT_TRUE(made);
}

TEST_F(ApartmentTest, ThreadsCreateInOneApartmentAtOnce) {
    KCSmartPtr<KCComApartment> apartment(new KCComApartment);
    ASSERT_TRUE(apartment->Start());
    std::vector<std::thread> threads;
    std::atomic<int> made{0};
    DWORD apartmentThread = 0;
    std::mutex seen;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            // Every thread enters COM for itself, because the created interface is handed over for
            // the calling thread's use.
            CoInitialize(nullptr);
            for (int round = 0; round < 10; ++round) {
                // Declared inside the round, so its reference is gone before the thread leaves COM
                // below.
                com::Ptr<IUnknown> object;
                IUnknown* inside = nullptr;
                if (apartment->CreateInstance(&MakeProbe, IID_IUnknown, object.OutVoid(),
                                              &inside) == S_OK) {
                    ++made;
                    // Four threads write apartmentThread, so the write needs the lock; `made` is
                    // atomic and does not.
                    std::lock_guard lock(seen);
                    apartmentThread = static_cast<Probe*>(inside)->madeOn;
                }
            }
            CoUninitialize();
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // 4 threads times 10 rounds: a request that got lost or failed would leave the count below 40.
    EXPECT_EQ(made, 40);
    EXPECT_NE(apartmentThread, 0u);
}

TEST_F(ApartmentTest, TheLastReleaseFromAnotherThreadReturnsAndTheThreadDeletesIt) {
    KCComApartment* apartment = new KCComApartment;
    // The count starts at 0, so this raises it to 1 and the single Release below brings it back to
    // 0.
    apartment->AddRef();
    ASSERT_TRUE(apartment->Start());
    EXPECT_EQ(KCComApartment::LiveApartments(), baseline_ + 1);
    // The join shows that the last Release returns on a foreign thread. The pointer must not be
    // used after it, as the apartment's thread may delete the object at any moment.
    std::thread([apartment] { EXPECT_EQ(apartment->Release(), 0u); }).join();
    EXPECT_TRUE(Eventually([&] { return KCComApartment::LiveApartments() == baseline_; }));
}

TEST_F(ApartmentTest, ACreationThatOutlivesItsRequesterIsReleasedInTheApartment) {
    KCSmartPtr<KCComApartment> apartment(new KCComApartment);
    ASSERT_TRUE(apartment->Start());
    // Only the creation, which the gate holds, is to run out of time: a
    // start under the short limit fails whenever its thread is slow to run.
    apartment->SetWaitLimit(30);
    Gate gate;
    // Holds the gate by reference and runs on after its requester has given up, so the gate has to
    // outlive the factory's wait.
    auto slow = [&gate](IUnknown* outer, REFIID iid, void** object) {
        gate.Wait();
        return MakeProbe(outer, iid, object);
    };
    {
        com::Ptr<IUnknown> made;
        IUnknown* inside = nullptr;
        // The gate is still shut, so the factory cannot answer and the 30 ms run out.
        EXPECT_EQ(apartment->CreateInstance(slow, IID_IUnknown, made.OutVoid(), &inside),
                  RPC_E_TIMEOUT);
        EXPECT_FALSE(made);
    }
    EXPECT_NE(console_.str().find("KCComApartment::CreateInstance() timed out\n"),
              std::string::npos);
    // Lets the factory finish. Nobody waits for its probe any more, so the apartment has to
    // release it.
    gate.Open();
    EXPECT_TRUE(Eventually([] { return Probe::live == 0; }));
    // The apartment goes on serving.
    apartment->SetWaitLimit(KCComApartment::kWaitLimitMs);
    com::Ptr<IUnknown> made;
    IUnknown* inside = nullptr;
    EXPECT_EQ(apartment->CreateInstance(&MakeProbe, IID_IUnknown, made.OutVoid(), &inside), S_OK);
}

// Throws out of its message handling.
class ThrowingApartment : public KCComApartment {
  protected:
    bool HandleMessage(MSG&) override { throw std::runtime_error("boom"); }
};

TEST_F(ApartmentTest, AnExceptionInAHandlerEndsTheLoopForGood) {
    KCSmartPtr<KCComApartment> apartment(new ThrowingApartment);
    ASSERT_TRUE(apartment->Start());
    // WM_USER is no creation request, so the loop passes it to HandleMessage, which throws.
    ASSERT_TRUE(apartment->PostMessageW(WM_USER, 0, 0));
    // The post returns before the message is handled, so the end of the loop has to be polled for.
    EXPECT_TRUE(Eventually([&] { return !apartment->IsRunning(); }));
    EXPECT_TRUE(Eventually([&] {
        return console_.str() == "std::exception: boom\nunhandled exception in KCComApartment\n";
    })) << console_.str();
    com::Ptr<IUnknown> made;
    IUnknown* inside = nullptr;
    // CreateInstance does not start the thread again; only Start could.
    EXPECT_EQ(apartment->CreateInstance(&MakeProbe, IID_IUnknown, made.OutVoid(), &inside), E_FAIL);
}

class CreatorTest : public ApartmentTest {
  protected:
    void SetUp() override {
        ApartmentTest::SetUp();
        // Registers the probe's class for the machine `far`. No registration names `nowhere`,
        // which the failing case of CreatesOnTheNamedMachine relies on.
        com::RegisterClass(
            {kProbeClass, u"", CLSCTX_INPROC_SERVER | CLSCTX_REMOTE_SERVER, &MakeProbe}, u"far");
    }
    void TearDown() override {
        // The delay belongs to the machine's name and not to the fixture, so it would slow later
        // tests if it stayed.
        com::SetMachineDelay(u"far", 0);
        com::UnregisterClass(kProbeClass, u"far");
        ApartmentTest::TearDown();
    }
    static constexpr CLSID kProbeClass{0x12345678, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
};

TEST_F(CreatorTest, CreatesOnTheNamedMachine) {
    struct Case {
        const char16_t* host;
        HRESULT result;
    };
    const Case cases[] = {{u"far", S_OK}, {u"nowhere", RPC_E_UNKNOWN_MACHINE}};
    for (const Case& c : cases) {
        // Empties the record for each case, so that exactly one activation is expected below. The
        // failed one on `nowhere` counts as well.
        com::ClearRemoteActivations();
        KCSmartPtr<KCComCreator> creator(new KCComCreator(kProbeClass, IID_IUnknown, c.host));
        com::Ptr<IUnknown> made;
        EXPECT_EQ(creator->CreateInstance(made), c.result);
        EXPECT_EQ(static_cast<bool>(made), c.result == S_OK);
        const auto activations = com::RemoteActivations();
        ASSERT_EQ(activations.size(), 1u);
        EXPECT_EQ(activations[0].machine, c.host);
        // These are the values the creator's constructor put into its COAUTHINFO, seen here as
        // they arrived with the activation.
        EXPECT_EQ(activations[0].authenticationLevel, RPC_C_AUTHN_LEVEL_NONE);
        EXPECT_EQ(activations[0].impersonationLevel, RPC_C_IMP_LEVEL_IDENTIFY);
    }
}

// A creation that succeeded leaves a thread that never entered COM no
// object it could call: for that thread the creation failed.
TEST_F(CreatorTest, ACallerOutsideComIsGivenAFailureInsteadOfAMissingObject) {
    KCSmartPtr<KCComCreator> creator(new KCComCreator(kProbeClass, IID_IUnknown, u"far"));
    com::Ptr<IUnknown> made;
    HRESULT hr = S_OK;
    // This thread never calls CoInitialize. The creation succeeds on the creator's thread, but
    // GetPtr yields null here, and ObjectResult turns S_OK with a null pointer into
    // CO_E_OBJNOTCONNECTED.
    std::thread([&] { hr = creator->CreateInstance(made); }).join();
    EXPECT_EQ(hr, CO_E_OBJNOTCONNECTED);
    EXPECT_FALSE(made);
}

TEST_F(CreatorTest, AMachineThatDoesNotAnswerInTimeGivesATimeOutAndTheThreadEndsLater) {
    com::SetMachineDelay(u"far", 150);
    // The caller gives up after 20 ms, while the activation needs about 150. The 20 ms limit only
    // the wait for the answer; the start of the thread keeps the apartment's own limit.
    KCSmartPtr<KCComCreator> creator(new KCComCreator(kProbeClass, IID_IUnknown, u"far", 20));
    com::Ptr<IUnknown> made;
    EXPECT_EQ(creator->CreateInstance(made), RPC_E_TIMEOUT);
    EXPECT_FALSE(made);
    EXPECT_EQ(KCComApartment::LiveApartments(), baseline_ + 1);
    // Drops the last reference while the activation may still be running; the count above shows
    // that the time-out alone did not end the creator.
    creator = nullptr;
    // The creation returns after the machine's delay, then the thread ends
    // and takes the creator with it (TearDown waits for both).
}

TEST(KCComGitPtr, ACopyHoldsACookieOfItsOwn) {
    CoInitialize(nullptr);
    {
        // The inner block ends the pointers before CoUninitialize, so their cookies are revoked
        // while the thread is still in COM.
        com::Ptr<IUnknown> object;
        ASSERT_EQ(MakeProbe(nullptr, IID_IUnknown, object.OutVoid()), S_OK);
        KCComGitPtr<IUnknown> first;
        EXPECT_EQ(first.GetCookie(), KCComGitPtrBase::kNoCookie);
        EXPECT_FALSE(first.GetPtr());
        first = object.Get();
        // The copy fetches the interface through the first cookie and registers it again, so
        // revoking the first leaves the second usable.
        KCComGitPtr<IUnknown> second(first);
        EXPECT_NE(second.GetCookie(), first.GetCookie());
        first.Unlink();
        EXPECT_EQ(first.GetCookie(), KCComGitPtrBase::kNoCookie);
        EXPECT_FALSE(first.GetPtr());
        // In the apartment that registered the object the table gives the object itself, not a
        // proxy, so the raw pointers are equal.
        EXPECT_EQ(second.GetPtr().Get(), object.Get());
        // Assigning null revokes the cookie and registers nothing.
        second = nullptr;
        EXPECT_FALSE(second.HasInterface());
    }
    EXPECT_EQ(Probe::live, 0);
    CoUninitialize();
}

TEST(KCComGitPtr, ThreadsThatFirstNeedTheTableAtOnceShareOne) {
    std::vector<IGlobalInterfaceTable*> tables(8, nullptr);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < tables.size(); ++i) {
        threads.emplace_back([&, i] {
            CoInitialize(nullptr);
            // Counted after CoInitialize, so that the time it takes does not spread the threads
            // apart; the loop below then lets all eight go on together.
            ++ready;
            while (ready < 8) {
            }
            // Each thread writes an element of its own and the vector keeps its size, so no lock
            // is needed; the joins come before the reads.
            tables[i] = KCComGitPtrBase::Table();
            CoUninitialize();
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Without this check eight null pointers would pass as one shared table.
    ASSERT_NE(tables[0], nullptr);
    for (IGlobalInterfaceTable* table : tables) {
        EXPECT_EQ(table, tables[0]);
    }
}

}  // namespace
