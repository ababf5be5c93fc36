// VantAttribute: one attribute of a VantClass: a field of the server's
// class, or one of the two pseudo attributes that every class has.
//
// A server field keeps its description (the client API's FieldInfo, with
// copies of its texts, since the client library reuses the memory it
// returned) and three positions in its class:
//
//   fetch index    its place in the class's fetch list, the fields read
//                  with every object (key fields, record ids and "cls");
//   value ordinal  its place among the fields whose values an object keeps
//                  (all but links and fields of root access 3);
//   write ordinal  its place among those that may be written (root access
//                  other than 0).
//
// Each is -1 where the attribute has none.  A pseudo attribute
// ("batchUpdateIfExists", "loadAll_") is a boolean that the framework sets
// on an object to steer how it is saved or read; it has no position.
#ifndef VANTADAPTER_SRC_VANTATTRIBUTE_H_
#define VANTADAPTER_SRC_VANTATTRIBUTE_H_

#include <iosfwd>

#include "NXApiTypes.h"
#include "ZTXAttribute.h"
#include "ZTXTypes.h"

class VantClass;

class VantAttribute : public ZTXAttribute {
  public:
    // The names of the pseudo attributes.
    static const char16_t updateIfExists_[];
    static const char16_t loadAll_[];

    // A server field.
    VantAttribute(VantClass& owner, const FieldInfo& field, int valueOrdinal, int writeOrdinal,
                  int fetchIndex, bool keyField);
    // A pseudo attribute.
    VantAttribute(VantClass& owner, const ZTXString& name, ZTX::DataType type);
    VantAttribute(const VantAttribute&) = delete;
    VantAttribute& operator=(const VantAttribute&) = delete;
    ~VantAttribute() override;

    // The class the field refers to, when the connection has loaded it.
    ZTXClass* vGetVectorClassP() const override;
    // An enumeration's texts and values, from the connection's cache.
    const ZTXValueList& vGetValueList() const override;
    bool vIsReadable() const override;
    bool vIsWritable() const override;
    // Every field but a link holds its own value.
    bool vIsAggregate() const override;
    void vDump(std::ostream& out) const override;

    // The description, whose texts are this attribute's own (null where
    // the field has none).
    const FieldInfo& GetFieldInfo() const { return field_; }
    NXFieldType GetNXType() const { return field_.type; }
    bool IsPseudo() const { return pseudo_; }
    bool IsKeyField() const { return keyField_; }
    int GetFetchIndex() const { return fetchIndex_; }
    int GetValueOrdinal() const { return valueOrdinal_; }
    int GetWriteOrdinal() const { return writeOrdinal_; }
    // The name of the class the field refers to; empty when none.
    ZTXString GetReferencedClassName() const;

    // Whether the attribute comes from a base class: with `other` null,
    // whether the base of its class has an attribute of its name; else
    // whether its class descends from `other` (not counting itself) and
    // `other` has such an attribute.  Never for a pseudo attribute.
    bool IsInherited(const VantClass* other) const;

  private:
    // Points the description's texts at this attribute's own copies.
    void KeepTexts();

    FieldInfo field_{};
    ZTXString name_;
    ZTXString refTable_;
    ZTXString refField_;
    ZTXString linkName_;
    bool pseudo_ = false;
    bool keyField_ = false;
    int fetchIndex_ = -1;
    int valueOrdinal_ = -1;
    int writeOrdinal_ = -1;
};

#endif  // VANTADAPTER_SRC_VANTATTRIBUTE_H_
