#include "D4Attribute.h"

#include <ostream>
#include <string>

#include "D4Class.h"
#include "D4Util.h"
#include "KCString.h"

namespace {

// The accessor methods' names around the attribute's name, in the order
// of D4Attribute::Accessor.
struct AccessorForm {
    const char16_t* prefix;
    const char16_t* suffix;
};
constexpr AccessorForm kAccessorForms[D4Attribute::kAccessorCount] = {
    {u"get", u""},   {u"set", u""},      {u"size", u""},      {u"get", u"At"},    {u"add", u""},
    {u"set", u"At"}, {u"insert", u"At"}, {u"removeAll", u""}, {u"remove", u"At"}, {u"remove", u""},
};

}  // namespace

D4Attribute::D4Attribute(D4Class& owner, unsigned index, const ZTXString& name)
    : ZTXAttribute(owner, name, ZTXDatatype(ZTX::kEmpty), 0, 0), index_(index) {
    dispIds_.fill(-1);
}

D4Attribute::~D4Attribute() = default;

ZTXClass* D4Attribute::vGetVectorClassP() const {
    return type_.GetClass();
}

const ZTXValueList& D4Attribute::vGetValueList() const {
    return EmptyValueList();
}

bool D4Attribute::vIsWritable() const {
    return GetClassP()->vIsWritable() && !readOnly_;
}

void D4Attribute::vSetIsStripped(bool stripped) {
    if (type_.GetType() == ZTX::kString) {
        stripped_ = stripped;
    }
}

void D4Attribute::vDump(std::ostream& out) const {
    // The field is counted in characters, not in the bytes they take.
    constexpr std::size_t kNativeNameField = 13;
    out << KCString(nativeName_).AsUTF8();
    if (nativeName_.size() < kNativeNameField) {
        out << std::string(kNativeNameField - nativeName_.size(), ' ');
    }
    out << " ";
    ZTXAttribute::vDump(out);
}

void D4Attribute::SetFrameworkLength(USHORT length) {
    ZTXAttribute::operator=(
        ZTXAttribute(*GetClassP(), GetName(), ZTXDatatype(GetType()), length, GetPrecision()));
}

void D4Attribute::SetFrameworkType(ZTX::DataType type) {
    ZTXAttribute::operator=(
        ZTXAttribute(*GetClassP(), GetName(), ZTXDatatype(type), GetLength(), GetPrecision()));
}

bool D4Attribute::IsVector() const {
    return type_.GetType() == ZTX::kVector;
}

void D4Attribute::GetDispatchInfo(IDispatch* sample) {
    const bool writable = vIsWritable();
    int first = kGet;
    int last = writable ? kSet : kGet;
    if (IsVector()) {
        first = kSize;
        last = writable ? kRemove : kGetAt;
    }
    for (int row = first; row <= last; ++row) {
        dispIds_[row] = GetIDsOfNames(sample, AccessorName(static_cast<Accessor>(row)), false);
    }
}

// However long the attribute's name, the accessor's name is formed and
// looked up whole: a name cut to fit a buffer would find another method, or
// none.
ZTXString D4Attribute::AccessorName(Accessor accessor) const {
    const AccessorForm& form = kAccessorForms[accessor];
    return form.prefix + GetName() + form.suffix;
}
