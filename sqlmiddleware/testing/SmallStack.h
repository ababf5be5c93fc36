// Running code on a thread with a small stack, to show that it does not
// spend a stack frame on each level of a deep structure.
#ifndef SQLMIDDLEWARE_TESTS_SMALLSTACK_H_
#define SQLMIDDLEWARE_TESTS_SMALLSTACK_H_

#include <pthread.h>

#include <cstddef>
#include <functional>

namespace sqlmwtest {

// Runs `work` to its end on a thread of `stackBytes`; false when the
// thread could not be started.
inline bool RunOnSmallStack(const std::function<void()>& work,
                            std::size_t stackBytes = 256 * 1024) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        return false;
    }
    pthread_t thread;
    const bool started = pthread_attr_setstacksize(&attributes, stackBytes) == 0 &&
                         pthread_create(
                             &thread, &attributes,
                             [](void* argument) -> void* {
                                 (*static_cast<const std::function<void()>*>(argument))();
                                 return nullptr;
                             },
                             const_cast<std::function<void()>*>(&work)) == 0;
    pthread_attr_destroy(&attributes);
    if (started) {
        pthread_join(thread, nullptr);
    }
    return started;
}

}  // namespace sqlmwtest

#endif  // SQLMIDDLEWARE_TESTS_SMALLSTACK_H_
