// D4Attribute: one attribute of a business-object class.
//
// Besides the framework's view it keeps what reaches the value on a
// business object late-bound: the native (column) name from the metadata,
// the value type, and the DISPIDs of the accessor methods that the
// integration layer's objects offer for the attribute ("get" + name,
// "set" + name, and the vector accessors).
#ifndef D4ADAPTER_SRC_D4ATTRIBUTE_H_
#define D4ADAPTER_SRC_D4ATTRIBUTE_H_

#include <array>
#include <iosfwd>

#include "ComTypes.h"
#include "D4Type.h"
#include "ZTXAttribute.h"
#include "ZTXTypes.h"

class D4Class;
struct IDispatch;

class D4Attribute : public ZTXAttribute {
  public:
    // The accessor methods, in the order of their DISPIDs.
    enum Accessor : int {
        kGet = 0,
        kSet = 1,
        kSize = 2,
        kGetAt = 3,
        kAdd = 4,
        kSetAt = 5,
        kInsertAt = 6,
        kRemoveAll = 7,
        kRemoveAt = 8,
        kRemove = 9,
        kAccessorCount = 10,
    };

    // `index` is the attribute's position in its class.
    D4Attribute(D4Class& owner, unsigned index, const ZTXString& name);
    ~D4Attribute() override;
    D4Attribute(const D4Attribute&) = default;
    D4Attribute& operator=(const D4Attribute&) = default;

    // The class that a reference or vector refers to; null for a value.
    ZTXClass* vGetVectorClassP() const override;
    const ZTXValueList& vGetValueList() const override;
    bool vIsReadable() const override { return true; }
    // Writable when the class is and the attribute is not read-only.
    bool vIsWritable() const override;
    bool vIsStripped() const override { return stripped_; }
    // Only a text may be read without stripping; other kinds ignore it.
    void vSetIsStripped(bool stripped) override;
    // The native name in 13 columns, then the framework's description.
    void vDump(std::ostream& out) const override;

    unsigned GetIndex() const { return index_; }
    const ZTXString& GetNativeName() const { return nativeName_; }
    void SetNativeName(const ZTXString& nativeName) { nativeName_ = nativeName; }
    const D4Type& GetD4Type() const { return type_; }
    D4Type& GetD4Type() { return type_; }
    bool IsReference() const { return reference_; }
    void SetReference(bool reference) { reference_ = reference; }
    bool IsReadOnly() const { return readOnly_; }
    void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
    // The framework's length and type of the value; before the class is
    // registered.
    void SetFrameworkLength(USHORT length);
    void SetFrameworkType(ZTX::DataType type);

    // A vector holds several objects (framework type 9); any other
    // attribute is a scalar.
    bool IsVector() const;
    // The name of an accessor method of this attribute, whatever its length.
    ZTXString AccessorName(Accessor accessor) const;
    // -1 until looked up, and for accessors the attribute does not use.
    DISPID GetDispID(Accessor accessor) const { return dispIds_[accessor]; }

    // Looks up, on an object of the class, the accessors this attribute
    // uses: "get" (and "set" when writable) for a scalar, "size" and
    // "getAt" (and the six writing methods when writable) for a vector.  A
    // method the object lacks raises the status of a missing name.
    void GetDispatchInfo(IDispatch* sample);

  private:
    // The small members last and together: a library may hold a hundred
    // thousand attributes.
    ZTXString nativeName_;
    D4Type type_;
    std::array<DISPID, kAccessorCount> dispIds_;
    unsigned index_;
    bool stripped_ = true;
    bool reference_ = false;
    bool readOnly_ = false;
};

#endif  // D4ADAPTER_SRC_D4ATTRIBUTE_H_
