#include "SessionState.h"

namespace standin::store {

bool SessionState::PushesErrors() const {
    const auto found = pragmas.find(u"PushTrnErrors");
    return found != pragmas.end() &&
           (found->second.Compare(u"TRUE", KCString::kNoCase) == 0 || found->second == u"1");
}

}  // namespace standin::store
