// The values the batch tests give to NXBatchNewObject.
#ifndef SQLMIDDLEWARE_BATCH_TESTS_BATCHVALUES_H_
#define SQLMIDDLEWARE_BATCH_TESTS_BATCHVALUES_H_

#include "NXApiTypes.h"

namespace batchtest {

inline RecordField Int(INT value) {
    RecordField field{};
    field.type = NXFT_INT;
    field.value.intValue = value;
    return field;
}

// A field given without a value.
inline RecordField Any() {
    RecordField field{};
    field.type = NXFT_ANY;
    return field;
}

// A reference to the object the condition finds; the batch takes the
// handle over.
inline RecordField Found(NXCONDITION_HDLS* condition) {
    RecordField field{};
    field.type = NXFT_CONDITION;
    field.value.condition = condition;
    return field;
}

}  // namespace batchtest

#endif  // SQLMIDDLEWARE_BATCH_TESTS_BATCHVALUES_H_
