#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

namespace {

// Loads the probe library, which carries the global operators the way a
// deliverable does.
class GlobalOperatorsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        library_ = dlopen(ZTX_ALLOCATOR_PROBE_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library_, nullptr) << dlerror();
        allocate_ = reinterpret_cast<void* (*)(std::size_t)>(dlsym(library_, "ProbeAllocate"));
        newIntOrNull_ = reinterpret_cast<int* (*)()>(dlsym(library_, "ProbeNewIntOrNull"));
        newIntThrows_ = reinterpret_cast<int (*)()>(dlsym(library_, "ProbeNewIntThrows"));
        delete_ = reinterpret_cast<void (*)(void*)>(dlsym(library_, "ProbeDelete"));
        failAllocation_ =
            reinterpret_cast<void (*)(unsigned long)>(dlsym(library_, "ProbeFailAllocation"));
        ASSERT_TRUE(allocate_ && newIntOrNull_ && newIntThrows_ && delete_ && failAllocation_);
    }
    void TearDown() override {
        if (library_ != nullptr) {
            dlclose(library_);
        }
    }

    void* library_ = nullptr;
    void* (*allocate_)(std::size_t) = nullptr;
    int* (*newIntOrNull_)() = nullptr;
    int (*newIntThrows_)() = nullptr;
    void (*delete_)(void*) = nullptr;
    void (*failAllocation_)(unsigned long) = nullptr;
};

// The file that defines `symbol` as seen from the probe library; lookups
// through a library handle also search its dependencies.
std::string DefiningFile(void* library, const char* symbol) {
    void* address = dlsym(library, symbol);
    Dl_info info{};
    if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    return info.dli_fname;
}

TEST_F(GlobalOperatorsTest, OperatorsAreNotExported) {
    for (const char* symbol : {"_Znwm", "_Znam", "_ZdlPv", "_ZdaPv"}) {
        EXPECT_NE(DefiningFile(library_, symbol), ZTX_ALLOCATOR_PROBE_PATH) << symbol;
    }
    EXPECT_EQ(DefiningFile(library_, "ProbeAllocate"), ZTX_ALLOCATOR_PROBE_PATH);
}

TEST_F(GlobalOperatorsTest, LibraryAllocatesFromThePool) {
    failAllocation_(1);
    EXPECT_EQ(allocate_(32), nullptr);
    EXPECT_EQ(allocate_(0), nullptr);
    void* block = allocate_(32);
    ASSERT_NE(block, nullptr);
    delete_(block);
}

TEST_F(GlobalOperatorsTest, NonThrowingNewChecksForNullBeforeConstructing) {
#if defined(__clang__) && __clang_major__ < 15
    GTEST_SKIP() << "this clang accepts -fcheck-new but does not honour it; "
                    "the deliverables are built with g++";
#endif
    failAllocation_(1);
    EXPECT_EQ(newIntOrNull_(), nullptr);
    int* value = newIntOrNull_();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(*value, 7);
    delete_(value);
}

// The standard containers cannot take a null block: the throwing form
// throws, and only for the one allocation that fails.
TEST_F(GlobalOperatorsTest, ThrowingNewThrowsWhenThePoolFails) {
    failAllocation_(1);
    EXPECT_EQ(newIntThrows_(), 1);
    EXPECT_EQ(newIntThrows_(), 0);
}

TEST_F(GlobalOperatorsTest, HostProcessKeepsItsOwnOperators) {
    failAllocation_(1);
    int* value = new int(3);  // the host's operator new, untouched by the library's pool
    EXPECT_EQ(*value, 3);
    delete value;
    failAllocation_(0);
    // Blocks cross between the two allocators safely.
    void* block = allocate_(16);
    ASSERT_NE(block, nullptr);
    std::free(block);
}

}  // namespace
