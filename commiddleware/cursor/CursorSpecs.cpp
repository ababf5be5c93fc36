/*
 * Gathers the parts of a request to open a cursor from field names and an optional sort object,
 * and lays them out as the server's structures. The constructor copies every text it needs into
 * members; ForClass and ForChild then only point into those members. A spec is therefore usable
 * only while this object and the index or table name passed in are alive and unchanged.
 */
#include "cursor/CursorSpecs.h"

#include "core/ComInArrays.h"
#include "sort/APICursorProperty.h"

namespace {

VS_StringVector VectorOf(const std::vector<OLECHAR*>& texts) {
    return {static_cast<ULONG>(texts.size()),
            texts.empty() ? nullptr : const_cast<OLECHAR**>(texts.data())};
}

}  // namespace

CursorSpecs::CursorSpecs(const std::vector<KCString>& fieldNames, NXSORTHDL_HDLS* sort)
    : fieldNames_(fieldNames), fieldTexts_(PointersTo(fieldNames_)) {
    const KCSmartPtr<APICursorProperty> property = APICursorProperty::GetAPIObject(sort);
    // Without a sort object the filter stays null and the sort and distinct lists stay empty.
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
        // Any direction but 0 is sent as 1, so a direction of 2 becomes 1.
        sortFields_.push_back(VS_SortField{const_cast<OLECHAR*>(sortNames_[i].c_str()),
                                           fields[i].direction != 0 ? 1 : 0});
    }
    indexDescending_ = property->GetIndexSortDirection() != 0;
}

OLECHAR* CursorSpecs::Filter() const {
    return sorted_ ? const_cast<OLECHAR*>(filter_.c_str()) : nullptr;
}

VS_CursorSpec CursorSpecs::ForClass(const KCString& indexName) const {
    VS_CursorSpec spec{};
    spec.fieldNames = VectorOf(fieldTexts_);
    spec.filter = Filter();
    spec.distinctFields = VectorOf(distinctTexts_);
    // Sort fields win over the index: with at least one of them, the index name and direction are
    // left zeroed.
    if (!sortFields_.empty()) {
        spec.orderKind = 1;
        spec.sortFieldCount = static_cast<ULONG>(sortFields_.size());
        spec.sortFields = const_cast<VS_SortField*>(sortFields_.data());
    } else {
        spec.orderKind = 0;
        spec.indexName = const_cast<OLECHAR*>(indexName.c_str());
        spec.indexDescending = indexDescending_ ? 1 : 0;
    }
    return spec;
}

VS_ChildCursorSpec CursorSpecs::ForChild(const KCString& tableName) const {
    VS_ChildCursorSpec spec{};
    spec.fieldNames = VectorOf(fieldTexts_);
    spec.filter = Filter();
    spec.distinctFields = VectorOf(distinctTexts_);
    // An empty table name goes out as null, not as empty text.
    spec.tableName = tableName.empty() ? nullptr : const_cast<OLECHAR*>(tableName.c_str());
    spec.sortFieldCount = static_cast<ULONG>(sortFields_.size());
    spec.sortFields = sortFields_.empty() ? nullptr : const_cast<VS_SortField*>(sortFields_.data());
    return spec;
}
