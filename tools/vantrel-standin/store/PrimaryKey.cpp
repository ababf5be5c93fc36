/*
 * Collects a class's key fields by walking from its root ancestor down to the class itself and
 * gathering the entries of each index that bears the primary index's name.
 */
#include "PrimaryKey.h"

#include <algorithm>

namespace standin::store {

std::vector<const Field*> PrimaryKeyFields(const Class& cls) {
    std::vector<const Class*> line;
    for (const Class* at = &cls; at != nullptr; at = at->parent) {
        line.push_back(at);
    }
    std::reverse(line.begin(), line.end());
    std::vector<const Field*> fields;
    if (cls.primaryIndex.empty()) {
        return fields;
    }
    for (const Class* at : line) {
        for (const GlobalIndex& index : at->globalIndexes) {
            if (!SameName(index.name, cls.primaryIndex)) {
                continue;
            }
            for (const IndexField& entry : index.fields) {
                const Field* field = cls.FindField(entry.name);
                // Skipped and unknown entries are left out, and a repeated field keeps its first
                // place: A, B above and B, C below give A, B, C.
                if (field != nullptr && !entry.skip &&
                    std::find(fields.begin(), fields.end(), field) == fields.end()) {
                    fields.push_back(field);
                }
            }
        }
    }
    return fields;
}

}  // namespace standin::store
