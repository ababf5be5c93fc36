// The integration layer's business objects: Java objects of a class of a
// library description, with the accessors the layer gives each member
// ("get" and "set" + the member's name for a value or a reference; "size",
// "get...At", "add", "set...At", "insert...At", "removeAll", "remove...At"
// and "remove" for a vector), "getActionType" and "getAttribute" for the
// kind of change they stand for, and "get" + the class's name for their
// image before that change.
//
// Values are held as the VARIANTs the layer hands out (ValueType); a
// setter converts what it is given or throws a Java ClassCastException.
#ifndef TOOLS_TIVANO_STANDIN_BUSINESSOBJECTS_H_
#define TOOLS_TIVANO_STANDIN_BUSINESSOBJECTS_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "JavaObjects.h"
#include "MetadataModel.h"

namespace tivano {

// The COM type in which the layer's Java objects hand a value of a
// metadata datatype: VT_I2 or VT_I4 for every whole number, VT_R4 or VT_R8,
// VT_BOOL, VT_DATE for a "dateTime", and VT_BSTR for the rest ("date"
// included, as "%Y-%m-%d").
VARTYPE ValueType(const std::u16string& datatype);

// How a member holds its value.
enum class MemberKind { kValue, kObject, kVector };
MemberKind KindOf(const MemberDescription& member);

// The names looked up on business objects, however often: the journal of
// the DISPID lookups that tests read.
struct LookupJournal {
    std::map<std::u16string, int> lookups;
    int Total() const;
};

class BusinessObject final : public JavaObject {
  public:
    // A new object of `description` with empty values and no elements;
    // methods named in `missing` are withdrawn, as an object of a class
    // that lacks them.  Lookups go to `journal`
    // when there is one.
    static com::Ptr<BusinessObject> New(const ClassDescription& description,
                                        std::shared_ptr<LookupJournal> journal = nullptr,
                                        const std::vector<std::u16string>& missing = {});

    const ClassDescription& Description() const { return description_; }
    // The object's number in its store; 0 for an object the store has not
    // taken yet.
    std::int64_t StoreId() const { return storeId_; }
    void SetStoreId(std::int64_t id) { storeId_ = id; }

    // A value member's value (VT_EMPTY for an unknown member).
    const com::Variant& Value(const std::u16string& member) const;
    void SetValue(const std::u16string& member, com::Variant value);
    // An object member's object, or null.
    IDispatch* Reference(const std::u16string& member) const;
    void SetReference(const std::u16string& member, IDispatch* object);
    // A vector member's elements; null elements are allowed.
    const std::vector<com::Ptr<IDispatch>>& Elements(const std::u16string& member) const;
    void SetElements(const std::u16string& member, std::vector<com::Ptr<IDispatch>> elements);

    // The change the object stands for: "I", "U", "D" (or any other text,
    // which stands for none) and its image before the change.
    void SetChange(std::u16string actionType, com::Ptr<IDispatch> previous);

    HRESULT GetIDsOfNames(REFIID reserved, LPOLESTR* names, UINT count, LCID locale,
                          DISPID* ids) override;

  private:
    BusinessObject(const ClassDescription& description, std::shared_ptr<LookupJournal> journal);
    void DeclareAccessors();
    void DeclareValue(const MemberDescription& member);
    void DeclareObject(const MemberDescription& member);
    void DeclareVector(const MemberDescription& member);
    std::vector<com::Ptr<IDispatch>>& MutableElements(const std::u16string& member);

    ClassDescription description_;
    std::shared_ptr<LookupJournal> journal_;
    std::int64_t storeId_ = 0;
    std::map<std::u16string, com::Variant> values_;
    std::map<std::u16string, com::Ptr<IDispatch>> references_;
    std::map<std::u16string, std::vector<com::Ptr<IDispatch>>> vectors_;
    std::u16string actionType_;
    com::Ptr<IDispatch> previous_;
};

// The business object behind an IDispatch of the layer, or null for any
// other object.
BusinessObject* AsBusinessObject(IDispatch* object);

// A Java enumeration ("hasMoreElements", "nextElement", "setFetchSize")
// over `elements`.
com::Ptr<IDispatch> NewEnumeration(std::vector<com::Ptr<IDispatch>> elements);
// The fetch sizes an enumeration of NewEnumeration was told, in order.
std::vector<LONG> FetchSizesOf(IDispatch* enumeration);

// `value` converted to `type`, as a setter of the layer converts what it
// is given; false when it does not convert.
bool ConvertVariant(const VARIANT& value, VARTYPE type, com::Variant& converted);

}  // namespace tivano

#endif  // TOOLS_TIVANO_STANDIN_BUSINESSOBJECTS_H_
