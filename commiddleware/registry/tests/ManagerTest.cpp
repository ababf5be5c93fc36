/*
 * Checks what APIManager does for its derived managers: claiming an object, and the unloading that
 * its destructor runs. TestManager answers the factory operations with null, so a manager can be
 * made without initialising COM. Noted objects write their names into a log as they die, which
 * turns the order of destruction into something a test can compare. The registry is the process's
 * own and outlives each test, so entries that unloading leaves behind have to be unregistered by
 * hand.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cursor/APICursor.h"
#include "registry/APIManager.h"
#include "registry/ComEventCallback.h"
#include "registry/Shared.h"
#include "server/APIServer.h"
#include "transaction/APITransaction.h"

namespace {

// Notes its name in a log when it dies.
class Noted : public APIBaseSpecific {
  public:
    // The log is held by reference and written to in the destructor, so it must outlive the
    // object.
    Noted(std::vector<std::string>& log, std::string name) : log_(log), name_(std::move(name)) {}
    ~Noted() override { log_.push_back(name_); }

  private:
    std::vector<std::string>& log_;
    std::string name_;
};

// A manager that makes no servers, no transactions, no cursors and no
// sessions.
class TestManager : public APIManager {
  public:
    KCSmartPtr<APIServer> NewServer(const KCString&, const KCString&) override { return nullptr; }
    KCSmartPtr<APITransaction> NewTransaction(const KCSmartPtr<APITransaction>&, LONG,
                                              const KCString&) override {
        return nullptr;
    }
    KCSmartPtr<APICursor> NewCursor(const KCSmartPtr<APITransaction>&, const KCString&,
                                    std::vector<KCString>, const KCString&,
                                    NXSORTHDL_HDLS*) override {
        return nullptr;
    }
    KCSmartPtr<APISession> NewSession(NXSERVER_HDLS*, const KCString&, const KCString&,
                                      const KCString&, NXMETA_HDLS*, const KCString&,
                                      bool) override {
        return nullptr;
    }
};

// The registry compares handles without following them, so a made-up number will do.
const void* ManagedHandleOf(std::uintptr_t value) {
    return reinterpret_cast<const void*>(value);
}

TEST(APIManager, AnObjectKnowsTheManagerThatClaimedIt) {
    // Locals die in reverse order: the object goes first, while its manager and the log still
    // exist.
    std::vector<std::string> log;
    TestManager manager;
    KCSmartPtr<Noted> object(new Noted(log, "object"));
    EXPECT_EQ(object->GetApiMgrP(), nullptr);
    manager.SetApiMgrP(*object);
    EXPECT_EQ(object->GetApiMgrP(), &manager);
}

TEST(APIManager, UnloadingDropsTheCallbackAndEmptiesTheLiveKindsInOrder) {
    std::vector<std::string> log;
    Shared& shared = Shared::Instance();
    // Listed in another order than the expected one, so that a log that merely followed
    // registration would fail: delta is registered first and must die last.
    const std::pair<ComHandleKind, const char*> registered[] = {
        {ComHandleKind::Delta, "delta"},         {ComHandleKind::Server, "server"},
        {ComHandleKind::Session, "session"},     {ComHandleKind::Transaction, "transaction"},
        {ComHandleKind::Service, "service"},     {ComHandleKind::Cursor, "cursor"},
        {ComHandleKind::Object, "object"},       {ComHandleKind::Sort, "sort"},
        {ComHandleKind::Condition, "condition"},
    };
    for (const auto& [kind, name] : registered) {
        // One value serves all nine entries because each kind has its own map. The registry ends
        // up with the only reference, so emptying a map destroys its object at once.
        shared.Register(kind, ManagedHandleOf(0xAA01), KCSmartPtr<APIBase>(new Noted(log, name)));
    }
    // Even a null function gives a wrapper, so the slot is filled before the manager goes.
    shared.RegisterGlobalEventCallBack(NewComEventCallback(nullptr), 9);
    { TestManager manager; }
    EXPECT_EQ(log, (std::vector<std::string>{"object", "cursor", "service", "transaction",
                                             "session", "server", "delta"}));
    EXPECT_FALSE(shared.GetGlobalEventCallBack().callback);
    EXPECT_EQ(shared.GetGlobalEventCallBack().userData, 0u);
    // Sorts and conditions are left to their owners.
    EXPECT_TRUE(shared.Unregister(ComHandleKind::Sort, ManagedHandleOf(0xAA01)));
    // Unregister returns true only for an entry still present. It also lets the object die while
    // `log` exists; left registered, it would later write to a log that is gone.
    EXPECT_TRUE(shared.Unregister(ComHandleKind::Condition, ManagedHandleOf(0xAA01)));
}

}  // namespace
