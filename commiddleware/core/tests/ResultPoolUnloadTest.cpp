// Result pools of a library that the host loads and unloads: neither the
// thread that unloads it nor any other thread that took a result keeps it
// loaded, and the sanitizer build sees every block freed.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace {

using Take = void* (*)(unsigned);

TEST(ResultPoolUnload, ThreadsThatTookResultsLetTheLibraryGo) {
    void* library = dlopen(ZTX_POOL_PROBE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto take = reinterpret_cast<Take>(dlsym(library, "PoolProbeTake"));
    ASSERT_NE(take, nullptr);
    EXPECT_NE(take(64), nullptr);

    // A thread that took a result and lives on past the unload.
    std::promise<void> took;
    std::promise<void> end;
    std::thread other([&, ended = end.get_future()] {
        take(32);
        took.set_value();
        ended.wait();
    });
    took.get_future().wait();

    ASSERT_EQ(dlclose(library), 0);
    EXPECT_EQ(dlopen(ZTX_POOL_PROBE, RTLD_NOW | RTLD_NOLOAD), nullptr)
        << "the library stayed loaded";
    // The thread ends after the library went: nothing of it runs then.
    end.set_value();
    other.join();
}

}  // namespace
