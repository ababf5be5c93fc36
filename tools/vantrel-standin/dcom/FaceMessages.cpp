#include "FaceMessages.h"

namespace standin::dcom {

void MessageTexts::Keep(const Error& error) {
    std::lock_guard<std::mutex> guard(mutex_);
    KeepLocked(error);
}

void MessageTexts::Keep(const ListedError& error) {
    std::lock_guard<std::mutex> guard(mutex_);
    listed_[RecordKey{error.code, error.number, error.uniqueCode.str()}] = error.text;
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

KCString MessageTexts::Of(LONG code, LONG number, const KCString& uniqueCode) const {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        const auto found = listed_.find(RecordKey{code, number, uniqueCode.str()});
        if (found != listed_.end()) {
            return found->second;
        }
    }
    return Of(code);
}

}  // namespace standin::dcom
