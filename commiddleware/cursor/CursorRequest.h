// What a cursor asks the server for when it is opened: its field names and
// what its sort handle says (filter, distinct fields, sort fields, index
// direction), read once from the sort handle and held for the opening call.
#ifndef COMMIDDLEWARE_CURSOR_CURSORREQUEST_H_
#define COMMIDDLEWARE_CURSOR_CURSORREQUEST_H_

#include <vector>

#include "KCString.h"
#include "NXApiTypes.h"
#include "interfaces/VSCallRecords.h"

class CursorRequest {
  public:
    // A sort handle that is not registered counts as none.
    CursorRequest(const std::vector<KCString>& fieldNames, NXSORTHDL_HDLS* sort);
    CursorRequest(const CursorRequest&) = delete;
    CursorRequest& operator=(const CursorRequest&) = delete;

    // Sort fields, when the sort handle has any, decide the order and the
    // index name is not sent; otherwise the index, in the sort handle's
    // index direction.  Valid as long as this.
    VS_CursorSpec ForClass(const KCString& indexName) const;
    // The table name is sent only when it is not empty; a child cursor
    // follows its index in the server's order, so the index direction plays
    // no part.
    VS_ChildCursorSpec ForChild(const KCString& tableName) const;

  private:
    // The filter's text; null without a sort handle.
    OLECHAR* Filter() const;

    std::vector<KCString> fieldNames_;
    std::vector<OLECHAR*> fieldTexts_;
    bool sorted_ = false;
    KCString filter_;
    std::vector<KCString> distinct_;
    std::vector<OLECHAR*> distinctTexts_;
    std::vector<KCString> sortNames_;
    std::vector<VS_SortField> sortFields_;
    bool indexDescending_ = false;
};

#endif  // COMMIDDLEWARE_CURSOR_CURSORREQUEST_H_
