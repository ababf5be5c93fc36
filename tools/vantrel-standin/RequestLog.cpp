/*
 * Keeps the requests in one vector under a mutex and hands out copies, so a caller can inspect a
 * result while other threads go on adding. Add wakes those in WaitFor, which test the live vector.
 */
#include "RequestLog.h"

#include <chrono>

#include "StandinProtocol.h"

namespace standin {

void RequestLog::Add(Request request) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        requests_.push_back(std::move(request));
    }
    changed_.notify_all();
}

void RequestLog::Clear() {
    std::lock_guard<std::mutex> guard(mutex_);
    requests_.clear();
}

std::vector<Request> RequestLog::Requests() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return requests_;
}

std::vector<Request> RequestLog::Requests(int code) const {
    std::vector<Request> result;
    std::lock_guard<std::mutex> guard(mutex_);
    for (const Request& request : requests_) {
        if (request.code == code) {
            result.push_back(request);
        }
    }
    return result;
}

std::vector<KCString> RequestLog::StatementTexts() const {
    std::vector<KCString> texts;
    std::lock_guard<std::mutex> guard(mutex_);
    for (const Request& request : requests_) {
        if (request.code == MsgPrepareOnly || request.code == MsgPrepare ||
            request.code == MsgExecute) {
            texts.push_back(request.text);
        }
    }
    return texts;
}

bool RequestLog::WaitFor(const Predicate& done, DWORD limitMs) const {
    // The predicate runs with mutex_ held, so it must not call back into this log, whose methods
    // lock the same mutex. It is tested once before any waiting, so a condition already met
    // returns at once.
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(limitMs),
                             [&] { return done(requests_); });
}

}  // namespace standin
