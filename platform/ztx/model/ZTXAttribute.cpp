/*
 * Holds the name, type and limits of one class attribute and gives the default answers of the
 * virtual queries. The base describes a plain value: readable, writable, aggregate, with no vector
 * class and no enumeration texts. Derived attributes override what differs.
 */
#include "ZTXAttribute.h"

#include <ostream>

#include "KCString.h"

// Stores the owner without adding the attribute to it.
ZTXAttribute::ZTXAttribute(ZTXClass& owner, const ZTXString& name, const ZTXDatatype& type,
                           USHORT length, USHORT precision)
    : owner_(&owner), name_(name), type_(type), length_(length), precision_(precision) {}

ZTXAttribute::~ZTXAttribute() = default;

// A copy has no position until a class takes it.
ZTXAttribute::ZTXAttribute(const ZTXAttribute& other)
    : owner_(other.owner_),
      name_(other.name_),
      type_(other.type_),
      length_(other.length_),
      precision_(other.precision_),
      stripped_(other.stripped_) {}

ZTXAttribute& ZTXAttribute::operator=(const ZTXAttribute& other) {
    if (this != &other) {
        owner_ = other.owner_;
        name_ = other.name_;
        type_ = other.type_;
        length_ = other.length_;
        precision_ = other.precision_;
        stripped_ = other.stripped_;
        // A position counts within one class's list, so it is not taken over from the other
        // attribute.
        order_ = -1;
    }
    return *this;
}

ZTXClass* ZTXAttribute::vGetVectorClassP() const {
    return nullptr;
}

const ZTXValueList& ZTXAttribute::vGetValueList() const {
    return EmptyValueList();
}

bool ZTXAttribute::vIsReadable() const {
    return true;
}

bool ZTXAttribute::vIsWritable() const {
    return true;
}

bool ZTXAttribute::vIsAggregate() const {
    return true;
}

bool ZTXAttribute::vIsStripped() const {
    return stripped_;
}

void ZTXAttribute::vSetIsStripped(bool stripped) {
    stripped_ = stripped;
}

void ZTXAttribute::vDump(std::ostream& out) const {
    out << KCString(name_).AsUTF8() << " (type " << static_cast<int>(GetType()) << ')';
}

// One shared static list, so the reference from vGetValueList stays valid after the attribute is
// gone.
const ZTXValueList& ZTXAttribute::EmptyValueList() {
    static const ZTXValueList empty;
    return empty;
}
