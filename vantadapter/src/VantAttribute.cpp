/*
 * Describes one field of a server class, or a boolean-style pseudo attribute, to the framework.
 * Both constructors fill a FieldInfo and end in KeepTexts, so that the description points at
 * strings this object owns. The const methods then answer from that description, the positions
 * given at construction and the pseudo flag. Questions about a referenced class or an
 * enumeration's texts go through the owning class to its connection, and give null or an empty
 * list when there is none.
 */
#include "VantAttribute.h"

#include <algorithm>
#include <limits>
#include <ostream>

#include "KCString.h"
#include "VantAdapter.h"
#include "VantClass.h"
#include "VantConnection.h"
#include "VantOutOfMemory.h"

const char16_t VantAttribute::updateIfExists_[] = u"batchUpdateIfExists";
const char16_t VantAttribute::loadAll_[] = u"loadAll_";

namespace {

constexpr char16_t kAttributeSource[] = u"VantAttribute";

ZTXString FieldText(const NXChar* text) {
    return text != nullptr ? ZTXString(text) : ZTXString();
}

// The framework keeps a string's longest length in 16 bits; a longer limit
// is no limit it can state, so it keeps the largest it can.
USHORT LengthOf(const FieldInfo& field) {
    // A length of 70000 becomes 65535 and a negative one becomes 0; a bare cast would wrap 70000
    // to 4464.
    return static_cast<USHORT>(
        std::clamp<INT>(field.length, 0, std::numeric_limits<USHORT>::max()));
}

std::string Utf8(const ZTXString& text) {
    return KCString(text).AsUTF8();
}

}  // namespace

VantAttribute::VantAttribute(VantClass& owner, const FieldInfo& field, int valueOrdinal,
                             int writeOrdinal, int fetchIndex, bool keyField)
    : ZTXAttribute(owner, FieldText(field.name),
                   ZTXDatatype(VantAdapter::NXTypeToZTXType(field.type)), LengthOf(field), 0),
      field_(field),
      name_(FieldText(field.name)),
      refTable_(FieldText(field.refTable)),
      refField_(FieldText(field.refField)),
      linkName_(FieldText(field.linkName)),
      keyField_(keyField),
      fetchIndex_(fetchIndex),
      valueOrdinal_(valueOrdinal),
      writeOrdinal_(writeOrdinal) {
    // Until here field_ points at the caller's texts; the copies are complete by now, so the
    // pointers can move to them.
    KeepTexts();
}

// The three positions stay -1 and the reference texts stay null, so the pseudo flag alone makes
// the attribute readable and writable.
VantAttribute::VantAttribute(VantClass& owner, const ZTXString& name, ZTX::DataType type)
    : ZTXAttribute(owner, name, ZTXDatatype(type), 0, 0), name_(name), pseudo_(true) {
    field_.type = VantAdapter::ZTXTypeToNXType(type);
    field_.rootAccess = static_cast<NXAccess>(1);
    field_.versionAccess = static_cast<NXAccess>(1);
    field_.visibility = static_cast<NXVisibility>(2);
    KeepTexts();
}

VantAttribute::~VantAttribute() = default;

void VantAttribute::KeepTexts() {
    // Texts the field does not have stay null, as the client API gave them.
    field_.name = name_.c_str();
    // The copy of a missing text is an empty string, so the old pointer, not the copy, tells
    // whether there was one.
    field_.refTable = field_.refTable != nullptr ? refTable_.c_str() : nullptr;
    field_.refField = field_.refField != nullptr ? refField_.c_str() : nullptr;
    field_.linkName = field_.linkName != nullptr ? linkName_.c_str() : nullptr;
}

ZTXString VantAttribute::GetReferencedClassName() const {
    return refTable_;
}

ZTXClass* VantAttribute::vGetVectorClassP() const {
    const ZTXConnection* connection = GetClassP()->GetConnection();
    if (refTable_.empty() || connection == nullptr) {
        return nullptr;
    }
    return connection->GetClassP(refTable_, true);
}

const ZTXValueList& VantAttribute::vGetValueList() const {
    // The value list id is used for enumerations only; other types never reach the connection.
    if (pseudo_ || field_.type != NXFT_ENUM) {
        return EmptyValueList();
    }
    const auto* connection = dynamic_cast<const VantConnection*>(GetClassP()->GetConnection());
    if (connection == nullptr) {
        return EmptyValueList();
    }
    // The connection reads a list once and keeps it.
    return *VantResultOr<const ZTXValueList*>(&EmptyValueList(), kAttributeSource, __LINE__, [&] {
        return &connection->GetValueList(field_.valueListId);
    });
}

bool VantAttribute::vIsReadable() const {
    // A link has no value ordinal, so its root access decides: 3 bars reading.
    return valueOrdinal_ != -1 || (field_.type == NXFT_LINK && field_.rootAccess != 3) || pseudo_;
}

bool VantAttribute::vIsWritable() const {
    // For a link without a write ordinal, only root access 1 allows writing, so one of access 2
    // can be read but not written.
    return writeOrdinal_ != -1 || (field_.type == NXFT_LINK && field_.rootAccess == 1) || pseudo_;
}

bool VantAttribute::vIsAggregate() const {
    return field_.type != NXFT_LINK;
}

bool VantAttribute::IsInherited(const VantClass* other) const {
    const auto* owner = static_cast<const VantClass*>(GetClassP());
    if (pseudo_ || owner->GetBaseClass() == nullptr) {
        return false;
    }
    if (other == nullptr) {
        return owner->GetBaseClass()->GetAttributeP(GetName()) != nullptr;
    }
    // The false leaves the class itself out: asking with the attribute's own class gives false,
    // even though that class has the attribute.
    return owner->IsDescendentOf(other, false) && other->GetAttributeP(GetName()) != nullptr;
}

void VantAttribute::vDump(std::ostream& out) const {
    VantRun(kAttributeSource, __LINE__, [&] {
        out << "Name: " << Utf8(name_) << '\n'
            << "Type: " << field_.type << '\n'
            << "Required: " << field_.required << '\n'
            << "Root access: " << field_.rootAccess << '\n'
            << "Other version access: " << field_.versionAccess << '\n'
            << "NN Link: " << field_.nnLink << '\n';
        if (field_.type == NXFT_LINK || field_.type == NXFT_OBJECT_REF) {
            out << "Referenced table: " << Utf8(refTable_) << '\n'
                << "Referenced field: " << Utf8(refField_) << '\n';
        }
        if (field_.type == NXFT_ENUM) {
            out << "Value list ID: " << field_.valueListId << '\n';
        }
        out << "Visibility: " << field_.visibility << '\n';
        if (field_.nnLink == 1) {
            out << "Link name: " << Utf8(linkName_) << '\n';
        }
        if (field_.type == NXFT_STRING) {
            out << "Length: " << field_.length << '\n';
        }
    });
}
