/*
 * Collects a cursor's ordering and filter in memory and hands them back as copies. GetNew makes
 * the object and registers it under its handle, by which GetAPIObject finds it until FreeHandle
 * unregisters it. The setters and getters share one mutex held for a single call, so two getters
 * called in turn can see different states if another thread writes between them.
 */
#include "sort/APICursorProperty.h"

#include <cstdint>

#include "condition/APICondition.h"
#include "registry/Shared.h"

KCSmartPtr<APICursorProperty> APICursorProperty::GetNew() {
    KCSmartPtr<APICursorProperty> made(new APICursorProperty(NewComHandle<NXSORTHDL_HDLS>()));
    Shared::Instance().Register(ComHandleKind::Sort, made->handle_, made);
    return made;
}

KCSmartPtr<APICursorProperty> APICursorProperty::GetAPIObject(NXSORTHDL_HDLS* handle) {
    return ::GetAPIObject<APICursorProperty>(handle);
}

void APICursorProperty::FreeHandle() {
    Shared::Instance().Unregister(ComHandleKind::Sort, handle_);
}

void APICursorProperty::SetIndexSortDirection(NXSortDirection direction) {
    std::lock_guard<std::mutex> hold(lock_);
    indexDirection_ = direction;
}

void APICursorProperty::AddSortField(const KCString& name, NXSortDirection direction) {
    std::lock_guard<std::mutex> hold(lock_);
    sortFields_.push_back(SortField{name, direction});
}

void APICursorProperty::AddDistinctField(const KCString& name) {
    std::lock_guard<std::mutex> hold(lock_);
    distinctFields_.push_back(name);
}

void APICursorProperty::AddFilter(const KCSmartPtr<APICondition>& condition) {
    if (!condition) {
        return;
    }
    // The copy is taken before the condition's handle is freed, and both happen before lock_ is
    // held, so the lock covers just the move and is not held while the condition's code runs.
    KCCondition copy = condition->GetKCCondition();
    condition->FreeHandle();
    std::lock_guard<std::mutex> hold(lock_);
    filter_ = std::move(copy);
}

NXSortDirection APICursorProperty::GetIndexSortDirection() const {
    std::lock_guard<std::mutex> hold(lock_);
    return indexDirection_;
}

std::vector<APICursorProperty::SortField> APICursorProperty::GetSortFields() const {
    std::lock_guard<std::mutex> hold(lock_);
    return sortFields_;
}

std::vector<KCString> APICursorProperty::GetDistinctFields() const {
    std::lock_guard<std::mutex> hold(lock_);
    return distinctFields_;
}

KCString APICursorProperty::BuildFilterString() const {
    std::lock_guard<std::mutex> hold(lock_);
    return filter_.ToString(true);
}
