// The object store's reading of a batch-insert stream, as a client's save
// brings it: its header, then the entries of its kind up to its count.
// Whatever the bytes, the reader refuses them or reads them whole, and
// never reads past their end.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "BatchStream.h"
#include "FuzzFrame.h"
#include "StoreFailure.h"

using standin::store::BatchKind;
using standin::store::BatchStreamReader;
using standin::store::BatchValue;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        BatchStreamReader reader(data, size);
        const BatchKind kind = reader.Header().kind;
        bool updateIfExists = false;
        std::vector<BatchValue> values;
        LONG left = 0;
        LONG right = 0;
        KCString leftCondition;
        KCString rightCondition;
        while (!reader.AtEnd()) {
            switch (kind) {
                case BatchKind::kObjects:
                    reader.NextObject(updateIfExists, values);
                    fuzzframe::Check(values.size() == reader.Header().fields.size());
                    for (const BatchValue& value : values) {
                        fuzzframe::Check(SQLValueI::IsValidKind(value.value.GetKind()));
                        value.value.AsString(nullptr);
                    }
                    break;
                case BatchKind::kLinksById:
                    reader.NextIdLink(left, right);
                    break;
                case BatchKind::kLinksByCondition:
                    reader.NextConditionLink(leftCondition, rightCondition);
                    break;
            }
        }
        fuzzframe::Check(reader.Read() == reader.Header().count);
    } catch (const standin::store::StoreFailure&) {
    }
    return 0;
}
