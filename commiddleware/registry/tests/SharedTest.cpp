/*
 * Checks that the registry and the manager are each made once under concurrent first calls, that a
 * handle is found only under the kind it was registered with, and that a looked-up reference keeps
 * its object alive after the entry is gone. The tests share one process-wide registry, so those
 * that register a handle also unregister it, and a probe's flag shows when the object really dies.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "registry/APIManager.h"
#include "registry/Shared.h"

namespace {

// The flag lies outside the probe, so a test can still read it after the last reference has
// destroyed the object.
class Probe : public APIBase {
  public:
    explicit Probe(bool& alive) : alive_(alive) { alive_ = true; }
    ~Probe() override { alive_ = false; }

  private:
    bool& alive_;
};

const void* HandleOf(std::uintptr_t value) {
    return reinterpret_cast<const void*>(value);
}

// First in this program: neither the registry nor the manager exists
// before these calls.
TEST(Shared, ConcurrentFirstCallsMakeOneRegistryAndOneManager) {
    std::vector<Shared*> seen(8, nullptr);
    std::vector<APIManager_COM*> managers(8, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&, i] {
            // Of the eight threads, 0, 2, 4 and 6 ask for the manager before the registry and the
            // others for the registry alone, so first calls to both compete.
            if (i % 2 == 0) {
                managers[i] = &APIManager_COM::Instance();
            }
            seen[i] = &Shared::Instance();
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i], &Shared::Instance());
        if (i % 2 == 0) {
            EXPECT_EQ(managers[i], &APIManager_COM::Instance());
        }
    }
}

TEST(Shared, AHandleOfOneKindIsUnknownToEveryOtherKind) {
    bool alive = false;
    Shared& registry = Shared::Instance();
    registry.Register(ComHandleKind::Session, HandleOf(4), KCSmartPtr<APIBase>(new Probe(alive)));
    EXPECT_TRUE(registry.Find(ComHandleKind::Session, HandleOf(4)));
    for (std::size_t kind = 0; kind < kComHandleKinds; ++kind) {
        if (static_cast<ComHandleKind>(kind) != ComHandleKind::Session) {
            EXPECT_FALSE(registry.Find(static_cast<ComHandleKind>(kind), HandleOf(4))) << kind;
        }
    }
    EXPECT_FALSE(registry.Find(ComHandleKind::Session, nullptr));
    EXPECT_FALSE(registry.Find(ComHandleKind::Session, HandleOf(0xDEADBEEF)));
    EXPECT_TRUE(registry.Unregister(ComHandleKind::Session, HandleOf(4)));
    EXPECT_FALSE(alive);
}

TEST(Shared, AReferenceFromALookupOutlivesTheRelease) {
    bool first = false;
    bool second = false;
    Shared& registry = Shared::Instance();
    registry.Register(ComHandleKind::Transaction, HandleOf(8),
                      KCSmartPtr<APIBase>(new Probe(first)));
    // A handle already present keeps its entry.
    registry.Register(ComHandleKind::Transaction, HandleOf(8),
                      KCSmartPtr<APIBase>(new Probe(second)));
    EXPECT_FALSE(second);

    KCSmartPtr<APIBase> held = registry.Find(ComHandleKind::Transaction, HandleOf(8));
    // The first call removes the entry, so the second finds nothing to remove, while the held
    // reference still keeps the probe alive.
    EXPECT_TRUE(registry.Unregister(ComHandleKind::Transaction, HandleOf(8)));
    EXPECT_FALSE(registry.Unregister(ComHandleKind::Transaction, HandleOf(8)));
    EXPECT_FALSE(registry.Find(ComHandleKind::Transaction, HandleOf(8)));
    EXPECT_TRUE(first);
    held = nullptr;
    EXPECT_FALSE(first);
}

}  // namespace
