/*
 * Takes in the name and value arrays of a COM call, passing each text through ComInText so that
 * what is kept is wide. ComInNames drops names that are null or empty, while ComHoldsNames reports
 * them. ComInFields works on its own copy of the records, and PointersTo lends pointers into texts
 * it does not own.
 */
#include "core/ComInArrays.h"

#include "core/ComInText.h"

std::vector<KCString> ComInNames(const NXChar* const* names, UINT count) {
    std::vector<KCString> taken;
    for (UINT i = 0; names != nullptr && i < count; ++i) {
        const ComInText name(names[i]);
        if (!ComNamesNothing(name.get())) {
            taken.emplace_back(name.get());
        }
    }
    return taken;
}

bool ComHoldsNames(const NXChar* const* names, UINT count) {
    if (names == nullptr) {
        return count == 0;
    }
    for (UINT i = 0; i < count; ++i) {
        if (ComNamesNothing(ComInText(names[i]).get())) {
            return false;
        }
    }
    return true;
}

ComInFields::ComInFields(const RecordFieldEx* values, UINT count) {
    if (values == nullptr) {
        return;
    }
    fields_.assign(values, values + count);
    const auto decode = [this](const NXChar*& text) {
        const ComInText in(text);
        if (in.get() != text) {
            // `in` ends with this call, so a decoded text is copied into texts_ before the record
            // points at it.
            text = texts_.emplace_back(in.get()).c_str();
        }
    };
    for (RecordFieldEx& field : fields_) {
        decode(field.name);
        if (field.type == NXFT_STRING) {
            decode(field.value.text);
        }
    }
}

std::vector<OLECHAR*> PointersTo(const std::vector<KCString>& texts) {
    std::vector<OLECHAR*> pointers;
    pointers.reserve(texts.size());
    for (const KCString& text : texts) {
        pointers.push_back(const_cast<OLECHAR*>(text.c_str()));
    }
    return pointers;
}
