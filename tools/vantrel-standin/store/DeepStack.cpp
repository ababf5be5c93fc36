/*
 * Estimates how deep a text can nest and runs recursive work on a POSIX thread with its own stack
 * size. The caller passes a closure, RunWork calls it on the new thread, and the caller waits in
 * pthread_join, so to the caller it is an ordinary blocking call. An exception crosses back
 * through the Run record.
 */
#include "DeepStack.h"

#include <pthread.h>

#include <exception>

#include "StoreFailure.h"

namespace standin::store {

namespace {

// Reserved, not used: only the pages a run touches are ever made.
constexpr std::size_t kStackBytes = std::size_t{64} << 20;

bool IsNamePart(char16_t unit) {
    return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z') ||
           (unit >= u'0' && unit <= u'9') || unit == u'_';
}

// Whether the word at `at` is `word`, letter case aside.
bool WordAt(std::u16string_view text, std::size_t at, std::u16string_view word) {
    if (text.size() - at < word.size() ||
        (at + word.size() < text.size() && IsNamePart(text[at + word.size()]))) {
        return false;
    }
    for (std::size_t i = 0; i < word.size(); ++i) {
        if ((text[at + i] | 0x20) != (word[i] | 0x20)) {
            return false;
        }
    }
    return true;
}

struct Run {
    const std::function<void()>* work;
    std::exception_ptr thrown;
};

void* RunWork(void* argument) {
    auto* run = static_cast<Run*>(argument);
    try {
        (*run->work)();
    } catch (...) {
        // An exception that left a thread's start function would end the process, so it is kept
        // here for RunOnDeepStack to throw again.
        run->thrown = std::current_exception();
    }
    return nullptr;
}

}  // namespace

std::size_t NestingBound(std::u16string_view text) {
    // Counts too many rather than too few, since a sign inside a string counts as well. The text
    // NOT (a = -1) gives 4: the starting 1, the NOT, the parenthesis and the minus.
    std::size_t bound = 1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit == u'(' || unit == u'-' || unit == u'+' || unit == u'*' || unit == u'/') {
            ++bound;
        } else if ((i == 0 || !IsNamePart(text[i - 1])) &&
                   (WordAt(text, i, u"NOT") || WordAt(text, i, u"CASE"))) {
            ++bound;
        }
    }
    return bound;
}

void RunOnDeepStack(const std::function<void()>& work) {
    Run run{&work, nullptr};
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        Fail(kErrorStorage, std::string("The store has no thread to read the text on"));
    }
    pthread_t thread;
    const bool started = pthread_attr_setstacksize(&attributes, kStackBytes) == 0 &&
                         pthread_create(&thread, &attributes, RunWork, &run) == 0;
    pthread_attr_destroy(&attributes);
    if (!started) {
        Fail(kErrorStorage, std::string("The store has no thread to read the text on"));
    }
    // `run` lives in this stack frame, so the join has to come before `thrown` is read and before
    // the function is left.
    pthread_join(thread, nullptr);
    if (run.thrown) {
        std::rethrow_exception(run.thrown);
    }
}

}  // namespace standin::store
