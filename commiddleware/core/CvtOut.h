// The result converters: what a COM entry point hands its caller, in the
// string form the API runs in.
//
// Wide mode hands texts and records out as the client objects keep them.
// Narrow mode gives every text in the system code page (UTF-8 here), copied
// into the entry point's pool, and copies arrays of records there before
// converting each copy, so that nothing the objects keep is changed.
#ifndef COMMIDDLEWARE_CORE_CVTOUT_H_
#define COMMIDDLEWARE_CORE_CVTOUT_H_

#include <cstddef>
#include <type_traits>

#include "NXApiTypes.h"
#include "core/TempMemoryPool.h"

// Whether API strings are wide now.
bool ComIsWide();

// Wide mode: a copy in the pool when `copy` is true, else the text itself.
// Narrow mode: the text's bytes in the pool; a null text gives "".
const NXChar* CvtOut_CSTR(TempMemoryPool& pool, const NXChar* text, bool copy);

// Narrow mode: each record's texts in place (wide mode leaves it as it is).
void CvtOut(TempMemoryPool& pool, NXPlugInInfo& record);
void CvtOut(TempMemoryPool& pool, FieldInfo& record);
// The value taken as a text: only arrays of string values use it.
void CvtOut(TempMemoryPool& pool, FieldValue& value);
void CvtOut(TempMemoryPool& pool, RecordField& record);
void CvtOut(TempMemoryPool& pool, RecordInfo& record);
void CvtOut(TempMemoryPool& pool, ErrorInfo& record);
void CvtOut(TempMemoryPool& pool, SvcArgInfo& record);
void CvtOut(TempMemoryPool& pool, SvcArgVal& record);
void CvtOut(TempMemoryPool& pool, DeltaOperInfo& record);
void CvtOut(TempMemoryPool& pool, DeltaFieldInfo& record);
void CvtOut(TempMemoryPool& pool, DeltaLObjInfo& record);

namespace comcvt {

// The number of entries a count pointer names; none for a null pointer or a
// negative count.
template <class Count>
std::size_t EntriesOf(const Count* count) {
    if (count == nullptr || *count <= 0) {
        return 0;
    }
    return static_cast<std::size_t>(*count);
}

const NXChar** CopyTexts(TempMemoryPool& pool, const NXChar* const* array, std::size_t count,
                         bool terminated);

}  // namespace comcvt

// An array of texts.  Wide mode: the array itself.  Narrow mode: a copy in
// the pool of *count entries, or, without a count, of the entries up to the
// first null one with that null terminator; each entry converted.
template <class Array, class Count>
Array CvtOutN_CSTR(TempMemoryPool& pool, Array array, const Count* count) {
    if (ComIsWide() || array == nullptr) {
        return array;
    }
    if (count == nullptr) {
        std::size_t entries = 0;
        while (array[entries] != nullptr) {
            ++entries;
        }
        return comcvt::CopyTexts(pool, array, entries, true);
    }
    const std::size_t entries = comcvt::EntriesOf(count);
    return entries == 0 ? array : comcvt::CopyTexts(pool, array, entries, false);
}

// An array of records.  Wide mode, a null array or no entries: the array
// itself.  Narrow mode: a copy of *count records in the pool, each converted.
template <class T, class Count>
const T* CvtOutN(TempMemoryPool& pool, const T* array, const Count* count) {
    const std::size_t entries = comcvt::EntriesOf(count);
    if (ComIsWide() || array == nullptr || entries == 0) {
        return array;
    }
    T* copy = pool.AllocateCopy(array, entries);
    for (std::size_t i = 0; i < entries; ++i) {
        CvtOut(pool, copy[i]);
    }
    return copy;
}

#endif  // COMMIDDLEWARE_CORE_CVTOUT_H_
