/*
 * Puts the process into the state that a transaction test needs and makes sessions and roots for
 * it. The constructor selects the COM implementation and wide strings before it registers the
 * first session; the destructor switches back and clears the registry. NewDispatchedRoot ends in
 * NewRoot, so both kinds of root are logged in, built and given their server pointer in the same
 * way.
 */
#include "TransactionTesting.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <string>

#include "NXDispatch.h"
#include "registry/APIManager.h"
#include "registry/Shared.h"

namespace transactiontest {

namespace {

// Session handles of the tests, apart from the transactions' multiples of 4.
std::atomic<std::uintptr_t> lastSession{0x5E55001};

}  // namespace

void DispatchingSession::ProcessWaitingNotifications() {
    ++flushes;
    dispatcher_->FlushQueue();
}

OLECHAR* TaskCopy(const char16_t* text) {
    const std::size_t units = std::char_traits<char16_t>::length(text) + 1;
    // The units count the terminator, so "abc" takes four. Whoever receives the copy frees it with
    // CoTaskMemFree.
    auto* copy = static_cast<OLECHAR*>(CoTaskMemAlloc(units * sizeof(OLECHAR)));
    std::char_traits<char16_t>::copy(copy, text, units);
    return copy;
}

int CommitOnItsOwnThread(const std::function<int()>& commit, const std::function<void()>& end,
                         bool& ended) {
    std::future<int> running = std::async(std::launch::async, [&commit] {
        CoInitialize(nullptr);
        const int code = commit();
        CoUninitialize();
        return code;
    });
    ended = running.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!ended) {
        // The get below waits without a bound, so a commit that is stuck has to be ended first.
        end();
    }
    return running.get();
}

TransactionTest::TransactionTest(const std::string& schema) : FaceTest(schema) {
    APIManager_COM::Instance();
    NXUseWideStrings(1);
    glbImplIndex.store(NXMW_COM);
    session_ = NewSession();
}

TransactionTest::~TransactionTest() {
    glbImplIndex.store(NXMW_SQL);
    // The callback and the registry are process-wide and would otherwise carry over into the next
    // test.
    Shared::Instance().RegisterGlobalEventCallBack(nullptr, 0);
    Shared::Instance().Clear({ComHandleKind::Transaction, ComHandleKind::Session});
}

KCSmartPtr<TestSession> TransactionTest::NewSession() {
    // fetch_add answers the old value: the first session gets 0x5E55001, the next 0x5E55003.
    auto* handle = reinterpret_cast<NXSESSION_HDLS*>(lastSession.fetch_add(2));
    KCSmartPtr<TestSession> session(new TestSession(handle));
    Shared::Instance().Register(ComHandleKind::Session, handle, KCSmartPtr<APIBase>(session.get()));
    return session;
}

NXTRNHDL_HDLS* TransactionTest::NewDispatchedRoot(IKvsNotification* sink) {
    auto* handle = reinterpret_cast<NXSESSION_HDLS*>(lastSession.fetch_add(2));
    dispatching_ = KCSmartPtr<DispatchingSession>(new DispatchingSession(handle, dispatcher_));
    Shared::Instance().Register(ComHandleKind::Session, handle,
                                KCSmartPtr<APIBase>(dispatching_.get()));
    return NewRoot(nullptr, dispatching_.get(), sink);
}

NXTRNHDL_HDLS* TransactionTest::NewRoot(const OLECHAR* name, const TestSession* session,
                                        IKvsNotification* sink) {
    com::Ptr<IKvsTransaction> root;
    // The login is kept in logins_, so it lasts as long as the fixture.
    logins_.push_back(LogIn(&root, u"ann", u"pw", sink));
    KCSmartPtr<APITransaction_COM> made(new APITransaction_COM(
        session != nullptr ? *session : *session_, APITransaction_COM::GetNewTrnHdl(), name));
    made->SetPtr(APIManager_COM::Instance(), root.Get());
    // Null tells the test that the root was not valid even with its server pointer set.
    return made->IsValid() ? made->GetHandle() : nullptr;
}

std::size_t TransactionTest::Calls(const std::string& text) {
    const std::vector<std::string> journal = face_.Hooks().JournalTexts();
    return static_cast<std::size_t>(std::count(journal.begin(), journal.end(), text));
}

KCSmartPtr<APITransaction_COM> TransactionTest::Object(NXTRNHDL_HDLS* handle) {
    return GetAPIObject<APITransaction_COM>(handle);
}

}  // namespace transactiontest
