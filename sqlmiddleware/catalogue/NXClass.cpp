#include "catalogue/NXClass.h"

#include <algorithm>

namespace {

// Inserts `record` before the first of `records` whose name does not sort
// before its own, so that the list stays ordered and a newer record goes
// before an equal one.
template <class Record>
void InsertByName(std::vector<KCSmartPtr<Record>>& records, const KCSmartPtr<Record>& record) {
    auto position = std::lower_bound(records.begin(), records.end(), record,
                                     [](const KCSmartPtr<Record>& a, const KCSmartPtr<Record>& b) {
                                         return a->name.Compare(b->name, KCString::kNoCase) < 0;
                                     });
    records.insert(position, record);
}

}  // namespace

LONG NXVisibilityOf(bool isNoImport, bool isNoExport) {
    if (isNoImport) {
        return isNoExport ? 3 : 1;
    }
    return isNoExport ? 0 : 2;
}

LONG NXClassAccessOf(LONG serverValue) {
    switch (serverValue) {
        case 0:
            return 3;
        case 1:
            return 0;
        default:
            return 1;
    }
}

LONG NXFieldAccessOf(LONG serverValue) {
    return serverValue == 3 ? 2 : NXClassAccessOf(serverValue);
}

const NXIndex::FieldList& NXIndex::GetFieldVR(const NXClass* cls) const {
    for (; cls != nullptr; cls = cls->parent) {
        auto found = fieldsByClass.find(cls);
        if (found != fieldsByClass.end()) {
            return found->second;
        }
    }
    static const FieldList none;
    return none;
}

NXField* NXClass::FindOwnField(const KCString& fieldName) const {
    auto found = fieldsByName_.find(fieldName);
    return found != fieldsByName_.end() ? found->second : nullptr;
}

NXIndex* NXClass::FindOwnIndex(const KCString& indexName) const {
    auto global = globalIndexesByName_.find(indexName);
    if (global != globalIndexesByName_.end()) {
        return global->second;
    }
    auto local = localIndexesByName_.find(indexName);
    return local != localIndexesByName_.end() ? local->second : nullptr;
}

void NXClass::SetFields(const FieldVector& downloaded) {
    fields.clear();
    fieldsByName_.clear();
    for (const KCSmartPtr<NXField>& field : downloaded) {
        InsertByName(fields, field);
        fieldsByName_[field->name] = field.get();
    }
}

void NXClass::AddIndex(const KCSmartPtr<NXIndex>& index) {
    InsertByName(index->isGlobal ? globalIndexes : localIndexes, index);
    // The newest of equal names stands first in the list, so it is the one
    // a search in list order finds.
    (index->isGlobal ? globalIndexesByName_ : localIndexesByName_)[index->name] = index.get();
}

bool NXClass::IsDescendentOf(const KCString& ancestorName) const {
    for (const NXClass* cls = this; cls != nullptr; cls = cls->parent) {
        if (cls->name.Compare(ancestorName, KCString::kNoCase) == 0) {
            return true;
        }
    }
    return false;
}
