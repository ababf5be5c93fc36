// DeepStack: work that recurses as deep as a client's text nests (reading
// and translating the dialect) runs on a thread of its own whose stack
// holds the deepest nesting the store allows, whatever the stack of the
// thread that asks (the server's workers have the system's default, and a
// sanitizer's frames are several times larger).
#ifndef TOOLS_VANTREL_STANDIN_STORE_DEEPSTACK_H_
#define TOOLS_VANTREL_STANDIN_STORE_DEEPSTACK_H_

#include <cstddef>
#include <functional>
#include <string_view>

namespace standin::store {

// At least how deep a text of the dialect can nest: every level of its
// parentheses, signs, NOTs, CASEs and operators of arithmetic has a
// character or word of its own.
std::size_t NestingBound(std::u16string_view text);

// Runs `work` to its end on a thread with a stack of many megabytes; what
// it throws is thrown again here.  Throws StoreFailure when no thread can
// be had.
void RunOnDeepStack(const std::function<void()>& work);

}  // namespace standin::store

#endif  // TOOLS_VANTREL_STANDIN_STORE_DEEPSTACK_H_
