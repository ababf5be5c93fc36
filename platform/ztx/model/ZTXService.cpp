/*
 * Refuses start and stop with 3011 unless an adapter overrides them, and keeps the last progress.
 * One mutex covers percent and text together, so a reader never gets the number of one report with
 * the text of another.
 */
#include "ZTXService.h"

#include "ZTXStatusHelpers.h"

ZTXService::ZTXService(const ZTXString& name, ZTXConnection* connection)
    : name_(name), connection_(connection) {}

ZTXStatus ZTXService::vStart(bool, ZTXCollection<ZTXParameter>&) {
    return ZTXError(3011);
}

ZTXStatus ZTXService::vStop() {
    return ZTXError(3011);
}

ZTXService::~ZTXService() = default;

ZTXService::Progress ZTXService::GetProgress() const {
    std::lock_guard<std::mutex> lock(progressLock_);
    return progress_;
}

void ZTXService::SetProgress(int percent, const ZTXString& text) {
    std::lock_guard<std::mutex> lock(progressLock_);
    progress_ = {percent, text};
}
