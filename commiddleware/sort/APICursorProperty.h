// APICursorProperty: a sort handle, how a cursor is to be ordered and
// filtered, collected on the client's side: sort fields with their
// directions, the direction of the cursor's index, distinct fields and a
// filter.  Nothing reaches the server until a cursor is made with it; a
// cursor reads it while it is made and leaves it registered, so one sort
// handle can serve several cursors.
//
// Fields accumulate, duplicates included; a new filter replaces the last.
// A sort handle's content has its own lock, so that a cursor made on one
// thread reads whole what another thread fills.
#ifndef COMMIDDLEWARE_SORT_APICURSORPROPERTY_H_
#define COMMIDDLEWARE_SORT_APICURSORPROPERTY_H_

#include <mutex>
#include <vector>

#include "KCCondition.h"
#include "KCSmartPtr.h"
#include "KCString.h"
#include "NXApiTypes.h"
#include "registry/APIBase.h"

class APICondition;

class APICursorProperty final : public APIBase {
  public:
    struct SortField {
        KCString name;
        NXSortDirection direction;
    };

    // A new sort handle, registered under a handle never given before.
    static KCSmartPtr<APICursorProperty> GetNew();
    // Null for a handle that names no registered sort handle.
    static KCSmartPtr<APICursorProperty> GetAPIObject(NXSORTHDL_HDLS* handle);

    NXSORTHDL_HDLS* GetHandle() const { return handle_; }
    // Unregisters the handle; the object goes with its last reference.
    void FreeHandle();

    void SetIndexSortDirection(NXSortDirection direction);
    void AddSortField(const KCString& name, NXSortDirection direction);
    void AddDistinctField(const KCString& name);
    // The filter becomes a copy of the condition, whose handle is consumed.
    void AddFilter(const KCSmartPtr<APICondition>& condition);

    // 0 ascending, any other value descending.
    NXSortDirection GetIndexSortDirection() const;
    std::vector<SortField> GetSortFields() const;
    std::vector<KCString> GetDistinctFields() const;
    // The filter's native text; empty for a filter never set.
    KCString BuildFilterString() const;

  private:
    explicit APICursorProperty(NXSORTHDL_HDLS* handle) : handle_(handle) {}

    NXSORTHDL_HDLS* const handle_;
    mutable std::mutex lock_;
    NXSortDirection indexDirection_{};
    std::vector<KCString> distinctFields_;
    std::vector<SortField> sortFields_;
    KCCondition filter_;
};

#endif  // COMMIDDLEWARE_SORT_APICURSORPROPERTY_H_
