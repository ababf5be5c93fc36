// ZTXAttribute: one attribute of a framework class.
//
// The class keeps its attributes in order (ZTXClass::AddAttribute); an
// attribute's order is its position there.  The adapter that made an
// attribute owns it.
#ifndef PLATFORM_ZTX_MODEL_ZTXATTRIBUTE_H_
#define PLATFORM_ZTX_MODEL_ZTXATTRIBUTE_H_

#include <iosfwd>
#include <map>

#include "WinTypes.h"
#include "ZTXNoCase.h"
#include "ZTXTypes.h"

class ZTXClass;

// The framework type of an attribute.
class ZTX_API ZTXDatatype {
  public:
    explicit ZTXDatatype(ZTX::DataType type) : type_(type) {}
    ZTX::DataType GetType() const { return type_; }

  private:
    ZTX::DataType type_;
};

// The texts of an enumeration and their values.
using ZTXValueList = std::map<ZTXString, int, ZTXNoCase>;

class ZTX_API ZTXAttribute {
  public:
    // `length` is the longest text a string attribute takes (0: no limit);
    // `precision` the digits after the point of a number.
    ZTXAttribute(ZTXClass& owner, const ZTXString& name, const ZTXDatatype& type, USHORT length,
                 USHORT precision);
    virtual ~ZTXAttribute();
    ZTXAttribute(const ZTXAttribute& other);
    ZTXAttribute& operator=(const ZTXAttribute& other);

    // The class of the objects of a vector or reference attribute; null.
    virtual ZTXClass* vGetVectorClassP() const;
    // The enumeration's texts; the empty list.
    virtual const ZTXValueList& vGetValueList() const;
    virtual bool vIsReadable() const;
    virtual bool vIsWritable() const;
    // The attribute holds its value itself (not a link to other objects).
    virtual bool vIsAggregate() const;
    // Stripped: texts lose their trailing blanks when read.
    virtual bool vIsStripped() const;
    virtual void vSetIsStripped(bool stripped);
    virtual void vDump(std::ostream& out) const;

    const ZTXString& GetName() const { return name_; }
    ZTX::DataType GetType() const { return type_.GetType(); }
    USHORT GetLength() const { return length_; }
    USHORT GetPrecision() const { return precision_; }
    ZTXClass* GetClassP() const { return owner_; }
    // Position in the class; -1 until the class takes the attribute.
    int GetOrder() const { return order_; }
    void Dump(std::ostream& out) const { vDump(out); }

    static const ZTXValueList& EmptyValueList();

  private:
    friend class ZTXClass;

    ZTXClass* owner_;
    ZTXString name_;
    ZTXDatatype type_;
    USHORT length_;
    USHORT precision_;
    bool stripped_ = false;
    int order_ = -1;
};

#endif  // PLATFORM_ZTX_MODEL_ZTXATTRIBUTE_H_
