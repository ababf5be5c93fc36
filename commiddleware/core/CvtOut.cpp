/*
 * Converts the texts in results to the string form of the current mode. In wide mode records pass
 * through unchanged; in narrow mode each text is re-encoded into the pool and the record's pointer
 * is redirected there. This happens in place, so a record must be converted only once: a second
 * pass would read narrow bytes as 16-bit units.
 */
#include "core/CvtOut.h"

#include <cstring>
#include <string>

#include "KCString.h"
#include "NXDispatch.h"

bool ComIsWide() {
    return glbIsWide.load(std::memory_order_acquire);
}

namespace {

// The text in the system code page, in the pool; a null text gives "".
const NXChar* NarrowCopy(TempMemoryPool& pool, const NXChar* text) {
    const std::string bytes = KCString(text).AsMbString(0);
    // The extra byte holds the terminator and keeps the size above 0, for which Allocate would
    // return null.
    auto* copy = static_cast<char*>(pool.Allocate(bytes.size() + 1));
    std::memcpy(copy, bytes.c_str(), bytes.size() + 1);
    // A narrow API string travels in the same pointer type as a wide one.
    return reinterpret_cast<const NXChar*>(copy);
}

void Narrow(TempMemoryPool& pool, const NXChar*& text) {
    text = NarrowCopy(pool, text);
}

}  // namespace

const NXChar* CvtOut_CSTR(TempMemoryPool& pool, const NXChar* text, bool copy) {
    if (!ComIsWide()) {
        return NarrowCopy(pool, text);
    }
    return copy ? pool.AllocateString(text) : text;
}

const NXChar** comcvt::CopyTexts(TempMemoryPool& pool, const NXChar* const* array,
                                 std::size_t count, bool terminated) {
    // With a count of 2 and `terminated`, 3 slots are allocated and copy[2] becomes null. A null
    // entry within the count becomes an empty text.
    const std::size_t slots = count + (terminated ? 1 : 0);
    auto* copy = static_cast<const NXChar**>(pool.Allocate(slots * sizeof(const NXChar*)));
    for (std::size_t i = 0; i < count; ++i) {
        copy[i] = NarrowCopy(pool, array[i]);
    }
    if (terminated) {
        copy[count] = nullptr;
    }
    return copy;
}

void CvtOut(TempMemoryPool& pool, NXPlugInInfo& record) {
    if (ComIsWide()) {
        return;
    }
    Narrow(pool, record.name);
    // The null count selects the form that ends at the first null entry; the cast is needed
    // because Count cannot be deduced from a bare nullptr.
    record.dependants = CvtOutN_CSTR(pool, record.dependants, static_cast<const int*>(nullptr));
}

void CvtOut(TempMemoryPool& pool, FieldInfo& record) {
    if (ComIsWide()) {
        return;
    }
    Narrow(pool, record.name);
    Narrow(pool, record.refTable);
    Narrow(pool, record.refField);
    Narrow(pool, record.linkName);
}

void CvtOut(TempMemoryPool& pool, FieldValue& value) {
    if (!ComIsWide()) {
        Narrow(pool, value.text);
    }
}

void CvtOut(TempMemoryPool& pool, RecordField& record) {
    // The type is checked first because only a string field's value may be followed as a text.
    if (!ComIsWide() && record.type == NXFT_STRING) {
        Narrow(pool, record.value.text);
    }
}

void CvtOut(TempMemoryPool& pool, RecordInfo& record) {
    // CvtOutN tests the mode itself and converts copies, leaving the original fields untouched.
    record.fields = CvtOutN(pool, record.fields, &record.fieldCount);
}

void CvtOut(TempMemoryPool& pool, ErrorInfo& record) {
    if (!ComIsWide()) {
        Narrow(pool, record.uniqueCode);
    }
}

void CvtOut(TempMemoryPool& pool, SvcArgInfo& record) {
    if (!ComIsWide()) {
        Narrow(pool, record.name);
    }
}

void CvtOut(TempMemoryPool& pool, SvcArgVal& record) {
    if (record.isArray == 0) {
        CvtOut(pool, record.scalar);
    } else if (record.arrayType == NXFT_STRING) {
        // The elements are converted as texts on the strength of arrayType; arrays of other types
        // keep their pointer.
        record.arrayValues = CvtOutN(pool, record.arrayValues, &record.arrayCount);
    }
}

void CvtOut(TempMemoryPool& pool, DeltaOperInfo& record) {
    if (!ComIsWide()) {
        Narrow(pool, record.operName);
    }
}

void CvtOut(TempMemoryPool& pool, DeltaFieldInfo& record) {
    if (ComIsWide()) {
        return;
    }
    Narrow(pool, record.fieldName);
    CvtOut(pool, record.oldValue);
    CvtOut(pool, record.newValue);
}

void CvtOut(TempMemoryPool& pool, DeltaLObjInfo& record) {
    if (!ComIsWide()) {
        Narrow(pool, record.className);
    }
}
