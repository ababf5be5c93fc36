// D4Type: the value type of an attribute, an operand or an operation's
// result: the COM type in which the integration layer exchanges the value,
// refined for strings (a date may travel as text) and references (the
// class referred to and how many objects it holds).
//
// It is a plain value; the referenced class is not owned.
#ifndef D4ADAPTER_SRC_D4TYPE_H_
#define D4ADAPTER_SRC_D4TYPE_H_

#include <iosfwd>

#include "ComSupport.h"
#include "ComValues.h"
#include "WinTypes.h"
#include "ZTXData.h"
#include "ZTXTypes.h"

class D4Class;

class D4Type {
  public:
    // What a VT_BSTR holds.
    enum StringType : int {
        kPlainString = 0,
        kDateString = 1,  // a date as text, "%Y-%m-%d"
    };
    // How many objects a reference holds.
    enum D4Cardinality : int {
        kOptional = 0,
        kOne = 1,
        kOneOrMore = 2,
        kZeroOrMore = 3,
    };

    // The length of a date held as text.
    static constexpr USHORT kDateLength = 10;

    D4Type() = default;

    VARENUM GetVarType() const { return type_; }
    void SetVarType(VARENUM type) { type_ = type; }
    StringType GetStringType() const { return stringType_; }
    USHORT GetLength() const { return length_; }
    D4Cardinality GetCardinality() const { return cardinality_; }
    D4Class* GetClass() const { return class_; }

    // The framework's type of the value.
    ZTX::DataType GetType() const;
    // As GetType, except that a date held as text is a string: the form in
    // which the value travels to the integration layer.
    ZTX::DataType GetNativeType() const;

    // For a VT_BSTR only; a date also takes its length.  Any other type
    // stays as it is, and error 3071 goes to the global error list.
    void SetStringType(StringType kind);
    void SetLength(USHORT length);
    // Makes the type a reference to objects of `referenced` (which may be
    // null when the class is unknown).
    void RefersTo(D4Cardinality cardinality, D4Class* referenced);

    // The smallest (`maximum` false) or largest value of the type, with
    // which a range over a key is opened.  The largest unsigned 32-bit
    // number, past the framework's integers, is a floating-point value.
    ZTXData DefaultValue(bool maximum) const;

    // `value` as the integration layer takes a value of this type, for the
    // attribute or operand `name`: read as the type (a date held as text
    // becomes its text, an unsigned 32-bit number a VT_UI4), within the
    // range of its whole-number type and the length of a text.  A null reaches the layer as its own
    // null: no date, no object.  A number or a text has a value in every object of the layer, so a
    // null for one is refused, as is a value that does not read as the type or that the type cannot
    // hold: the refusal, which names `name` and what it holds, is raised as a ZTXStatus, and
    // nothing reaches the layer.
    void AsVariant(com::Variant& out, const ZTXData& value, const ZTXString& name) const;

    void Dump(std::ostream& out) const;

  private:
    VARENUM type_ = VT_EMPTY;
    StringType stringType_ = kPlainString;
    USHORT length_ = 0;
    D4Cardinality cardinality_ = kOne;
    D4Class* class_ = nullptr;
};

#endif  // D4ADAPTER_SRC_D4TYPE_H_
