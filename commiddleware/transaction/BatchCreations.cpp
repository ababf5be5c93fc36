// The batch creations of the transaction proxy: what a batch hands over at
// its save, sent in one server call with the transaction's report machinery.
#include <cstddef>

#include "condition/APICondition.h"
#include "core/ComInArrays.h"
#include "core/TempMemoryPool.h"
#include "object/ComValueConversion.h"
#include "object/RegisteredConditions.h"
#include "transaction/APITransaction_COM.h"

namespace {

// Both creation codes are negative and come back before the server is called. This one means the
// transaction is no longer alive, the other that the lists do not fit together.
constexpr int kCreationNotAlive = -3;
constexpr int kCreationRefused = -2;

// Gives one text per condition in the same order. A null entry becomes an empty text instead of
// being skipped, so position i on the left still matches position i on the right.
std::vector<KCString> NativeTexts(const std::vector<KCSmartPtr<APICondition>>& conditions) {
    std::vector<KCString> texts;
    texts.reserve(conditions.size());
    for (const KCSmartPtr<APICondition>& condition : conditions) {
        texts.push_back(condition ? condition->GetKCCondition().ToString(true) : KCString());
    }
    return texts;
}

// A view, not a copy: the result holds the item count and a pointer into the vector. The vector
// must outlive the view and must not grow after this call, or the pointer dangles.
template <class T>
VS_Vector<T> CountedOf(std::vector<T>& items) {
    return VS_Vector<T>{static_cast<ULONG>(items.size()), items.data()};
}

}  // namespace

// Checks the shape of the batch, converts every value to its COM form, then sends all rows in one
// call. Nothing is sent unless every value converts.
int APITransaction_COM::CreateNewObjects(const KCString& className,
                                         const std::vector<KCString>& fields,
                                         const std::vector<std::vector<RecordField>>& rows,
                                         const std::vector<bool>& rowFlags,
                                         NXProgressCallback callback, ULONG& created) {
    if (!IsAlive()) {
        return kCreationNotAlive;
    }
    // Rows are read one value per field: a shorter row would be read past
    // its end.
    if (rowFlags.size() != rows.size()) {
        return kCreationRefused;
    }
    // All rows are checked before any is converted. With three fields, a row of two values refuses
    // the whole batch with -2.
    for (const std::vector<RecordField>& row : rows) {
        if (row.size() != fields.size()) {
            return kCreationRefused;
        }
    }
    std::vector<OLECHAR*> names = PointersTo(fields);
    // Shared by all conversions and declared outside the loops, so it lasts until the server call
    // is over.
    TempMemoryPool pool;
    ComConditionList conditions(RegisteredConditions::Instance(),
                                ComConditionList::Release::AfterCall);
    // Owns the converted values, while rowVectors only points into them. Each inner vector gets
    // its full size before its address is taken and is not resized afterwards.
    std::vector<std::vector<_VS_FieldValue>> values(rows.size());
    std::vector<VS_FieldValueVector> rowVectors;
    rowVectors.reserve(rows.size());
    bool sendable = true;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        values[i].resize(fields.size());
        for (std::size_t j = 0; j < fields.size(); ++j) {
            const RecordField& field = rows[i][j];
            // The &= does not short-circuit: after a failed value the remaining ones are still
            // converted, and the failure is kept until the check below the loops.
            sendable &= ConvertValueIntoCOM(values[i][j], field.type, field.value, &conditions,
                                            &field.length, pool);
        }
        rowVectors.push_back(CountedOf(values[i]));
    }
    if (!sendable) {
        return NXRC_INVALID_ARGUMENT;
    }
    // std::vector<bool> packs its bits and has no byte array to point to, so each flag is spread
    // into its own byte: true, false, true becomes 1, 0, 1.
    std::vector<BYTE> flags;
    flags.reserve(rowFlags.size());
    for (bool flag : rowFlags) {
        flags.push_back(flag ? 1 : 0);
    }
    const VS_StringVector nameVector = CountedOf(names);
    const VS_RowValuesVector rowVector = CountedOf(rowVectors);
    const VS_OctetVector flagVector{static_cast<ULONG>(flags.size()), flags.data()};
    return RunReported(callback, [&](LONG reportHandle) {
        ULONG count = 0;
        const HRESULT hr = OnTransaction([&](IKvsTransaction& t) {
            return t.CreateObjects(className.c_str(), &nameVector, &rowVector, &flagVector,
                                   reportHandle, &count);
        });
        // Copied whether or not the call succeeded; count starts at 0, so a call that never writes
        // it reports 0.
        created = count;
        // Conditions registered during conversion have to stay until the server call has returned,
        // so they are released here and not before it.
        conditions.ReleaseAll();
        return hr;
    });
}

// Links records by id. The two lists are parallel, so their lengths must agree: two left ids with
// one right id give -2, with created already set to 0.
int APITransaction_COM::CreateNewLinks(ULONG& created, const KCString& index,
                                       const std::vector<LONG>& left,
                                       const std::vector<LONG>& right, bool searchIfExists,
                                       NXProgressCallback callback) {
    if (!IsAlive()) {
        return kCreationNotAlive;
    }
    created = 0;
    if (right.size() != left.size()) {
        return kCreationRefused;
    }
    // The parameters are const; the copies supply writable data pointers for the counted vectors
    // and live until the call is done.
    std::vector<LONG> leftIds = left;
    std::vector<LONG> rightIds = right;
    const VS_LongVector leftVector{static_cast<ULONG>(leftIds.size()), leftIds.data()};
    const VS_LongVector rightVector{static_cast<ULONG>(rightIds.size()), rightIds.data()};
    return RunReported(callback, [&](LONG reportHandle) {
        ULONG count = 0;
        const HRESULT hr = OnTransaction([&](IKvsTransaction& t) {
            return t.CreateLinksById(&leftVector, index.c_str(), &rightVector,
                                     searchIfExists ? 1 : 0, reportHandle, &count);
        });
        created = count;
        return hr;
    });
}

// The same steps as the overload by id, but each end is named by a class and a condition, sent as
// text.
int APITransaction_COM::CreateNewLinks(ULONG& created, const KCString& leftClass,
                                       const KCString& index, const KCString& rightClass,
                                       const std::vector<KCSmartPtr<APICondition>>& left,
                                       const std::vector<KCSmartPtr<APICondition>>& right,
                                       bool searchIfExists, NXProgressCallback callback) {
    if (!IsAlive()) {
        return kCreationNotAlive;
    }
    created = 0;
    if (right.size() != left.size()) {
        return kCreationRefused;
    }
    // The texts stay in named locals because the pointer lists below are built from them and are
    // used during the server call.
    const std::vector<KCString> leftTexts = NativeTexts(left);
    const std::vector<KCString> rightTexts = NativeTexts(right);
    std::vector<OLECHAR*> leftPointers = PointersTo(leftTexts);
    std::vector<OLECHAR*> rightPointers = PointersTo(rightTexts);
    const VS_StringVector leftVector = CountedOf(leftPointers);
    const VS_StringVector rightVector = CountedOf(rightPointers);
    return RunReported(callback, [&](LONG reportHandle) {
        ULONG count = 0;
        const HRESULT hr = OnTransaction([&](IKvsTransaction& t) {
            return t.CreateLinksByCondition(&leftVector, leftClass.c_str(), index.c_str(),
                                            rightClass.c_str(), &rightVector,
                                            searchIfExists ? 1 : 0, reportHandle, &count);
        });
        created = count;
        return hr;
    });
}
