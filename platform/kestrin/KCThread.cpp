/*
 * Runs a body on its own thread, with the body and its flags in a shared Run that both the
 * KCThread and the running thread hold. Start fills the Run, RunBody works on it alone, and Join
 * or Detach settles the thread handle.
 */
#include "KCThread.h"

#include <exception>
#include <utility>

#include "ComClasses.h"

namespace {

std::atomic<int> glbComModel{KCThread::kNoCOM};

}  // namespace

KCThread::KCThread(Body body) : run_(std::make_shared<Run>(std::move(body))) {}

KCThread::~KCThread() {
    Join();
}

bool KCThread::Start() {
    if (started_ || !run_->body) {
        return false;
    }
    // Set before the thread exists: set afterwards, it could overwrite the false that a short body
    // has already stored.
    run_->running.store(true, std::memory_order_release);
    run_->comModel = COMModel();
    try {
        thread_ = std::thread(&KCThread::RunBody, run_);
    } catch (const std::exception&) {
        // No thread to be had, or no memory for one.
        run_->running.store(false, std::memory_order_release);
        return false;
    }
    // Reached only on success, so Start may be tried again after the system refused a thread.
    started_ = true;
    return true;
}

void KCThread::Join() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

void KCThread::Detach() {
    if (thread_.joinable()) {
        thread_.detach();
    }
}

void KCThread::RunBody(const std::shared_ptr<Run>& run) {
    const bool inCOM = run->comModel != kNoCOM &&
                       SUCCEEDED(CoInitializeEx(nullptr, run->comModel == kApartmentThreaded
                                                             ? COINIT_APARTMENTTHREADED
                                                             : COINIT_MULTITHREADED));
    try {
        run->body();
    } catch (...) {
        run->endedByException.store(true, std::memory_order_release);
    }
    // CoUninitialize must balance only a CoInitializeEx that succeeded.
    if (inCOM) {
        CoUninitialize();
    }
    run->running.store(false, std::memory_order_release);
}

int KCThread::InitializeCOM(int model) {
    return glbComModel.exchange(model);
}

int KCThread::COMModel() {
    return glbComModel.load();
}

DWORD KCThread::CurrentId() {
    static std::atomic<DWORD> lastId{0};
    thread_local DWORD id = lastId.fetch_add(1) + 1;
    return id;
}
