/*
 * Gathers what an open-cursor call needs and lends it out as the server's request structures. The
 * constructor copies the field names and the sort handle's settings into members and builds
 * pointer arrays over those copies. ForClass and ForChild copy no text: the structures they return
 * point into this object and into the name argument, so both must outlive the server call.
 */
#include "cursor/CursorRequest.h"

#include "core/ComInArrays.h"
#include "sort/APICursorProperty.h"

namespace {

VS_StringVector VectorOf(const std::vector<OLECHAR*>& texts) {
    return {static_cast<ULONG>(texts.size()),
            texts.empty() ? nullptr : const_cast<OLECHAR**>(texts.data())};
}

}  // namespace

// The pointers are taken from the member copy, not from the argument; this relies on fieldNames_
// being declared, and so initialised, before fieldTexts_.
CursorRequest::CursorRequest(const std::vector<KCString>& fieldNames, NXSORTHDL_HDLS* sort)
    : fieldNames_(fieldNames), fieldTexts_(PointersTo(fieldNames_)) {
    const KCSmartPtr<APICursorProperty> property = APICursorProperty::GetAPIObject(sort);
    if (!property) {
        return;
    }
    sorted_ = true;
    filter_ = property->BuildFilterString();
    distinct_ = property->GetDistinctFields();
    distinctTexts_ = PointersTo(distinct_);
    const std::vector<APICursorProperty::SortField> fields = property->GetSortFields();
    for (const APICursorProperty::SortField& field : fields) {
        sortNames_.push_back(field.name);
    }
    // The names are all in place, so their texts no longer move.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        sortFields_.push_back(VS_SortField{const_cast<OLECHAR*>(sortNames_[i].c_str()),
                                           fields[i].direction != 0 ? 1 : 0});
    }
    indexDescending_ = property->GetIndexSortDirection() != 0;
}

OLECHAR* CursorRequest::Filter() const {
    // An empty filter from a sort handle still goes out as a pointer to an empty text, not as
    // null.
    return sorted_ ? const_cast<OLECHAR*>(filter_.c_str()) : nullptr;
}

VS_CursorSpec CursorRequest::ForClass(const KCString& indexName) const {
    VS_CursorSpec request{};
    request.fieldNames = VectorOf(fieldTexts_);
    request.filter = Filter();
    request.distinctFields = VectorOf(distinctTexts_);
    // Two sort fields give orderKind 1 and a count of 2, and indexName stays null from the zeroed
    // structure; with no sort fields the sort members stay zero instead.
    if (!sortFields_.empty()) {
        request.orderKind = 1;
        request.sortFieldCount = static_cast<ULONG>(sortFields_.size());
        request.sortFields = const_cast<VS_SortField*>(sortFields_.data());
    } else {
        request.orderKind = 0;
        request.indexName = const_cast<OLECHAR*>(indexName.c_str());
        request.indexDescending = indexDescending_ ? 1 : 0;
    }
    return request;
}

VS_ChildCursorSpec CursorRequest::ForChild(const KCString& tableName) const {
    VS_ChildCursorSpec request{};
    request.fieldNames = VectorOf(fieldTexts_);
    request.filter = Filter();
    request.distinctFields = VectorOf(distinctTexts_);
    request.tableName = tableName.empty() ? nullptr : const_cast<OLECHAR*>(tableName.c_str());
    request.sortFieldCount = static_cast<ULONG>(sortFields_.size());
    request.sortFields =
        sortFields_.empty() ? nullptr : const_cast<VS_SortField*>(sortFields_.data());
    return request;
}
