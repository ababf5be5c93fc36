/*
 * Two locked stores of error texts that answer lookups with an empty string when nothing matches.
 * MessageTexts walks an error's nested errors and files texts by code alone, while
 * TransactionErrors files them by code, number and unique code, beside a separate list of
 * refusals.
 */
#include "FaceMessages.h"

namespace standin::dcom {

void MessageTexts::Keep(const Error& error) {
    std::lock_guard<std::mutex> guard(mutex_);
    // The lock is taken once for the whole tree of nested errors; KeepLocked recurses into itself
    // and not into Keep, because the mutex is not recursive.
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

void TransactionErrors::AddRefusals(std::vector<ListedError> refusals) {
    std::lock_guard<std::mutex> guard(mutex_);
    for (ListedError& refusal : refusals) {
        refusals_.push_back(std::move(refusal));
    }
}

std::vector<ListedError> TransactionErrors::Refusals() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return refusals_;
}

void TransactionErrors::ForgetRefusals() {
    std::lock_guard<std::mutex> guard(mutex_);
    // Only the list is emptied; texts filed by Keep remain, so Words still finds them.
    refusals_.clear();
}

void TransactionErrors::Keep(const ListedError& error) {
    std::lock_guard<std::mutex> guard(mutex_);
    // Errors that share a code but differ in number or unique code keep separate texts; a repeat
    // of all three replaces the text.
    words_[RecordKey{error.code, error.number, error.uniqueCode.str()}] = error.text;
}

KCString TransactionErrors::Words(LONG code, LONG number, const KCString& uniqueCode) const {
    std::lock_guard<std::mutex> guard(mutex_);
    const auto found = words_.find(RecordKey{code, number, uniqueCode.str()});
    return found != words_.end() ? found->second : KCString();
}

}  // namespace standin::dcom
