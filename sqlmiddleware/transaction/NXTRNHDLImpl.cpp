#include "transaction/NXTRNHDLImpl.h"

#include <algorithm>

#include "session/NXSESSIONImpl.h"

NXTRNHDLImpl::NXTRNHDLImpl(NXSESSIONImpl& session, NXAbstractImpl* parent, const KCString& name,
                           bool errorsPushed, bool notBegunHere)
    : NXAbstractImpl(kKind, parent),
      session_(session),
      name_(name),
      notBegunHere_(notBegunHere),
      errorsPushed_(errorsPushed) {
    session_.AddTransaction(*this);
}

NXTRNHDLImpl::~NXTRNHDLImpl() {
    DeleteChildren();
    session_.RemoveTransaction(*this);
}

void NXTRNHDLImpl::AddUse() {
    useCount_.fetch_add(1);
}

LONG NXTRNHDLImpl::UseCount() const {
    return useCount_.load();
}

void NXTRNHDLImpl::OnProgression(SHORT percent, const KCString& text) {
    KCSemLock<KCCriticalSection> lock(lock_);
    progressPercent_ = percent;
    progressText_ = text;
}

void NXTRNHDLImpl::OnLockStatus(NXSvcLockStatus /*status*/, const KCString& /*text*/) {}

void NXTRNHDLImpl::OnRunStatus(NXSvcStatus /*status*/) {}

void NXTRNHDLImpl::OnErrorAddedInTrn(LONG code, INT number, const KCString& message,
                                     SQLErrorI::Severity severity, const KCString& uniqueCode,
                                     LONG objectId) {
    KCSemLock<KCCriticalSection> lock(lock_);
    errorsPushed_ = true;
    errors_.push_back(NXTrnError{number, code, message, severity, uniqueCode, objectId});
}

void NXTRNHDLImpl::OnErrorDeletedFromTrn(INT number) {
    KCSemLock<KCCriticalSection> lock(lock_);
    errorsPushed_ = true;
    auto found = std::find_if(errors_.begin(), errors_.end(),
                              [number](const NXTrnError& error) { return error.number == number; });
    if (found != errors_.end()) {
        errors_.erase(found);
    }
}

std::vector<NXTrnError> NXTRNHDLImpl::Errors() const {
    KCSemLock<KCCriticalSection> lock(lock_);
    return errors_;
}

bool NXTRNHDLImpl::ErrorsPushed() const {
    KCSemLock<KCCriticalSection> lock(lock_);
    return errorsPushed_;
}

SHORT NXTRNHDLImpl::ProgressPercent() const {
    KCSemLock<KCCriticalSection> lock(lock_);
    return progressPercent_;
}

KCString NXTRNHDLImpl::ProgressText() const {
    KCSemLock<KCCriticalSection> lock(lock_);
    return progressText_;
}
