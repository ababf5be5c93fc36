/*
 * Describes a change as an object that holds the state before and the state after, and gives
 * deltas their default operations. Ordinary attribute reads on such an object pass to one of its
 * two images, while GetDeltaData answers about the change itself. The class that describes those
 * answers is made once per connection and kept by it.
 */
#include "ZTXDelta.h"

#include <array>
#include <memory>

#include "ZTXAttribute.h"
#include "ZTXClass.h"
#include "ZTXConnection.h"
#include "ZTXStatusHelpers.h"

namespace {

// The class of delta objects: its attributes, in the order of
// ZTXDeltaObject::DeltaAttribute.
class ZTXDeltaClass : public ZTXClass {
  public:
    // AddAttribute numbers the attributes as they come, so the array's order fixes them: DeltaType
    // 0, ChangedAttributes 1, Before 2, After 3. Reordering the array changes what each number
    // means.
    explicit ZTXDeltaClass(ZTXConnection& connection) : ZTXClass(connection, u"ZTXDeltaObject") {
        static constexpr std::array<std::pair<const char16_t*, ZTX::DataType>, 4> kAttributes{{
            {u"DeltaType", ZTX::kInteger},
            {u"ChangedAttributes", ZTX::kString},
            {u"Before", ZTX::kObject},
            {u"After", ZTX::kObject},
        }};
        for (const auto& [name, type] : kAttributes) {
            attributes_.push_back(
                std::make_unique<ZTXAttribute>(*this, name, ZTXDatatype(type), 0, 0));
            AddAttribute(attributes_.back().get());
        }
    }

  private:
    // Owns the attributes; the base's private member of the same name holds only plain pointers to
    // them. This vector is destroyed before the base part, so the base's destructor must not read
    // an attribute.
    std::vector<std::unique_ptr<ZTXAttribute>> attributes_;
};

ZTXData ObjectOrNull(const ZTXObject& object) {
    return object.IsValid() ? ZTXData(object) : ZTXData(0, ZTX::kNull);
}

bool HoldsValue(const ZTXData& value) {
    return !value.IsEmpty() && !value.IsNull();
}

}  // namespace

ZTXDeltaObject::ZTXDeltaObject(ZTXDeltaType type, const ZTXObject& before, const ZTXObject& after)
    : ZTXInternalObject(after.IsValid() ? after.GetClassP() : before.GetClassP()),
      type_(type),
      before_(before),
      after_(after) {}

ZTXDeltaObject::~ZTXDeltaObject() = default;

ZTXData ZTXDeltaObject::vGetData(unsigned attribute, unsigned first, unsigned count) const {
    return Image().GetData(attribute, first, count);
}

unsigned ZTXDeltaObject::vGetCount(unsigned attribute) const {
    return Image().GetCount(attribute);
}

ZTXData ZTXDeltaObject::GetDeltaData(unsigned attribute) const {
    switch (attribute) {
        case kTypeAttribute:
            return ZTXData(static_cast<LONG>(type_), ZTX::kInteger);
        case kChangedAttribute:
            return ZTXData(std::u16string_view(ChangedAttributes()));
        case kBeforeAttribute:
            return ObjectOrNull(before_);
        case kAfterAttribute:
            return ObjectOrNull(after_);
        default:
            return ZTXData();
    }
}

// Lists names separated by semicolons. For an update of Id 1, Name "a" to Id 1, Name "b" the
// result is "Name"; with only the after object there is nothing to compare, and each attribute
// that holds a value is listed: "Id;Name".
ZTXString ZTXDeltaObject::ChangedAttributes() const {
    const ZTXObject& image = Image();
    if (type_ == kNoChange || !image.IsValid()) {
        return ZTXString();
    }
    const ZTXClass& cls = *image.GetClassP();
    ZTXString names;
    for (unsigned i = 0; i < cls.GetNbAttribute(); ++i) {
        // Comparing needs both images and the type kUpdated; every other case falls back to
        // whether the image holds a value.
        const bool changed = type_ == kUpdated && before_.IsValid() && after_.IsValid()
                                 ? !(before_.GetData(i) == after_.GetData(i))
                                 : HoldsValue(image.GetData(i));
        if (changed) {
            names += (names.empty() ? u"" : u";") + cls.GetAttributeP(i)->GetName();
        }
    }
    return names;
}

ZTXDelta::ZTXDelta(ZTXConnection& connection, const ZTXCollection<ZTXProperty>& properties)
    : connection_(connection), properties_(properties) {}

ZTXDelta::~ZTXDelta() = default;

ZTXStatus ZTXDelta::vDelete() {
    return ZTXError(3011);
}

bool ZTXDelta::vHasDeleteSupport() const {
    return false;
}

ZTXStatus ZTXDelta::vDeleteAll() {
    return ZTXError(3011);
}

// Reset and flush succeed without doing anything and leave the properties alone, unlike the delete
// calls above, which refuse with 3011.
ZTXStatus ZTXDelta::vReset(ZTXCollection<ZTXProperty>&) {
    return ZTXStatus();
}

ZTXStatus ZTXDelta::vFlush(ZTXCollection<ZTXProperty>&) {
    return ZTXStatus();
}

// Made on the first request and held by the connection's deltaClass_. It never goes through
// AddClass, so the connection's class list and lookups by name do not show it.
ZTXClass* ZTXDelta::GetDeltaClassP(ZTXConnection& connection) {
    if (!connection.deltaClass_) {
        connection.deltaClass_ = new ZTXDeltaClass(connection);
    }
    return connection.deltaClass_.get();
}

ZTXObject ZTXDelta::NewObject(ZTXDeltaObject::ZTXDeltaType type, const ZTXObject& before,
                              const ZTXObject& after) {
    return (new ZTXDeltaObject(type, before, after))->NewObject();
}
