/*
 * Turns the caller's service arguments into the records the server takes. Scalars and arrays pass
 * the same two steps: narrow strings are decoded into the pool, then the general value conversion
 * fills the record. An array has its shape checked before either step, so a malformed one is told
 * apart from a value that cannot be sent.
 */
#include "service/ComServiceArguments.h"

#include "core/ComInText.h"
#include "core/CvtOut.h"

namespace {

// The value with its text decoded into the pool when the API is narrow.
FieldValue Decoded(NXFieldType type, const FieldValue& value, TempMemoryPool& pool) {
    if (type != NXFT_STRING || ComIsWide() || value.text == nullptr) {
        return value;
    }
    const ComInText text(value.text);
    FieldValue decoded{};
    decoded.text = pool.AllocateString(text.get());
    return decoded;
}

}  // namespace

bool ConvertScalarArgIntoCOM(_VS_FieldValue& out, const SvcArgVal& in, ComConditionList& conditions,
                             TempMemoryPool& pool) {
    const FieldValue value = Decoded(in.scalar.type, in.scalar.value, pool);
    return ConvertValueIntoCOM(out, in.scalar.type, value, &conditions, nullptr, pool);
}

int ConvertArgIntoCOM(VS_SvcArgValue& out, const SvcArgVal& in, ComConditionList& conditions,
                      TempMemoryPool& pool) {
    out = VS_SvcArgValue{};
    if (in.isArray == 0) {
        return ConvertScalarArgIntoCOM(out.value.scalar, in, conditions, pool)
                   ? NXRC_OK
                   : NXRC_INVALID_ARGUMENT;
    }
    // A negative count must be refused before the cast to ULONG, which would make 4294967295 of
    // -1. A count of 0 passes even when the values are null.
    if (in.arrayCount < 0 || (in.arrayCount > 0 && in.arrayValues == nullptr)) {
        return NXRC_UNDEFINED_ERROR;
    }
    out.isArray = 1;
    const auto count = static_cast<ULONG>(in.arrayCount);
    const FieldValue* values = in.arrayValues;
    if (in.arrayType == NXFT_STRING && !ComIsWide() && count > 0) {
        // The caller's elements are const, so the decoded ones go into an array of their own in
        // the pool.
        auto* decoded = static_cast<FieldValue*>(pool.Allocate(sizeof(FieldValue) * count));
        for (ULONG i = 0; i < count; ++i) {
            decoded[i] = Decoded(NXFT_STRING, values[i], pool);
        }
        values = decoded;
    }
    return ConvertValueIntoCOM(out.value.array, in.arrayType, values, count, conditions, pool)
               ? NXRC_OK
               : NXRC_INVALID_ARGUMENT;
}
