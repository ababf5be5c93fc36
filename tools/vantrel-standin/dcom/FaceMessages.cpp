#include "FaceMessages.h"

namespace standin::dcom {

void MessageTexts::Keep(const Error& error) {
    std::lock_guard<std::mutex> guard(mutex_);
    KeepLocked(error);
}

// What an error nests came before it: an error that nests one of its own
// code keeps its own text.
void MessageTexts::KeepLocked(const Error& error) {
    for (const Error& nested : error.nested) {
        KeepLocked(nested);
    }
    if (error.IsSet() && !error.text.empty()) {
        texts_[error.code] = error.text;
    }
}

KCString MessageTexts::Of(LONG code) const {
    std::lock_guard<std::mutex> guard(mutex_);
    const auto found = texts_.find(code);
    return found != texts_.end() ? found->second : KCString();
}

}  // namespace standin::dcom
