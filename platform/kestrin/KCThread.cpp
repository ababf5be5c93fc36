#include "KCThread.h"

#include <system_error>
#include <utility>

KCThread::KCThread(Body body) : body_(std::move(body)) {}

KCThread::~KCThread() {
    Join();
}

bool KCThread::Start() {
    if (started_ || !body_) {
        return false;
    }
    running_.store(true, std::memory_order_release);
    try {
        thread_ = std::thread(&KCThread::RunBody, this);
    } catch (const std::system_error&) {
        running_.store(false, std::memory_order_release);
        return false;
    }
    started_ = true;
    return true;
}

void KCThread::Join() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

void KCThread::RunBody() {
    try {
        body_();
    } catch (...) {
        endedByException_.store(true, std::memory_order_release);
    }
    running_.store(false, std::memory_order_release);
}

DWORD KCThread::CurrentId() {
    static std::atomic<DWORD> lastId{0};
    thread_local DWORD id = lastId.fetch_add(1) + 1;
    return id;
}
