/*
 * Builds COM-callable Java-style objects out of class metadata. New constructs an object, then
 * DeclareAccessors walks the description's members and registers handlers for each according to
 * KindOf; these handlers and the public C++ methods read and write the same three maps, so a
 * change made on one side shows on the other. Values set through COM pass through ConvertVariant,
 * while SetValue stores what it gets. Failures inside handlers leave as JavaException. An
 * enumeration over a list of objects and a journal of name lookups complete the set.
 */
#include "BusinessObjects.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace tivano {

namespace {

// Value returns a reference, so an unknown member needs an object that outlives the call; this
// shared constant is it.
const com::Variant& EmptyVariant() {
    static const com::Variant empty;
    return empty;
}

// Serves Elements as EmptyVariant serves Value: a lasting empty list to refer to when the member
// has no entry.
const std::vector<com::Ptr<IDispatch>>& NoElements() {
    static const std::vector<com::Ptr<IDispatch>> none;
    return none;
}

JavaException ClassCast(const std::u16string& what) {
    return JavaException{u"java.lang.ClassCastException: " + what};
}

// Digits and a minus sign are ASCII, so widening them char by char into UTF-16 is exact.
JavaException OutOfBounds(LONG index) {
    const std::string digits = std::to_string(index);
    return JavaException{u"java.lang.ArrayIndexOutOfBoundsException: " +
                         std::u16string(digits.begin(), digits.end())};
}

// A number read from any numeric VARIANT or a text of digits.
bool NumberOf(const VARIANT& value, double& number) {
    // Everything is read into a double, which holds whole numbers exactly up to 2^53. Types
    // without a case, such as VT_EMPTY, VT_NULL and VT_DISPATCH, give false, so an absent value is
    // never taken for 0.
    switch (value.vt) {
        case VT_I1:
            number = value.cVal;
            return true;
        case VT_UI1:
            number = value.bVal;
            return true;
        case VT_I2:
            number = value.iVal;
            return true;
        case VT_UI2:
            number = value.uiVal;
            return true;
        case VT_I4:
        case VT_INT:
            number = value.lVal;
            return true;
        case VT_UI4:
        case VT_UINT:
            number = value.ulVal;
            return true;
        case VT_I8:
            number = static_cast<double>(value.llVal);
            return true;
        case VT_UI8:
            number = static_cast<double>(value.ullVal);
            return true;
        case VT_R4:
            number = value.fltVal;
            return true;
        case VT_R8:
            number = value.dblVal;
            return true;
        case VT_DATE:
            number = value.date;
            return true;
        case VT_BOOL:
            // VARIANT_TRUE is -1, so a true value is mapped to 1 rather than copied; as text it
            // then becomes "1".
            number = value.boolVal != 0 ? 1 : 0;
            return true;
        case VT_BSTR: {
            const std::u16string text =
                value.bstrVal == nullptr ? u"" : std::u16string(value.bstrVal);
            const std::string narrow(text.begin(), text.end());
            const char* end = narrow.data() + narrow.size();
            const auto read = std::from_chars(narrow.data(), end, number);
            // The whole text must be one number: "12.5" reads as 12.5, while "", "12 " and "12a"
            // fail. For "12a" the number is already set to 12 when false is returned, so callers
            // must look at the result first.
            return !narrow.empty() && read.ec == std::errc() && read.ptr == end;
        }
        default:
            return false;
    }
}

// std::to_chars writes the shortest text that reads back as the same double, 5.0 as "5" and 0.1 as
// "0.1", which fits in 32 characters. A VT_R4 was widened before it gets here, so its 0.1 comes
// out as 0.10000000149011612.
std::u16string TextOfNumber(double number) {
    char digits[32];
    const auto written = std::to_chars(digits, digits + sizeof digits, number);
    return std::u16string(digits, written.ptr);
}

// Accepts whatever NumberOf reads, so the text "2" works as index 2; a missing or non-numeric
// argument throws. The range is left to the caller, which knows the size.
LONG IndexArgument(std::span<const VARIANT> arguments) {
    double index = -1;
    if (arguments.empty() || !NumberOf(arguments[0], index)) {
        throw ClassCast(u"an index is a number");
    }
    return static_cast<LONG>(index);
}

// VT_EMPTY and VT_NULL count as a null object, as does a VT_DISPATCH holding null. The pointer is
// borrowed from the argument, with no reference added, so a caller that keeps it must put it in a
// com::Ptr.
IDispatch* ObjectArgument(const VARIANT& value) {
    if (value.vt == VT_EMPTY || value.vt == VT_NULL) {
        return nullptr;
    }
    if (value.vt != VT_DISPATCH) {
        throw ClassCast(u"an object is expected");
    }
    return value.pdispVal;
}

// A forward-only walk over its own list: the vector is taken by value, so later changes to the
// member it came from don't show. The position next_ is shared by hasMoreElements, which only
// compares it, and nextElement, which moves it on; there is no way back to the start.
class Enumeration final : public JavaObject {
  public:
    explicit Enumeration(std::vector<com::Ptr<IDispatch>> elements)
        : JavaObject(u"java.util.Enumeration"), elements_(std::move(elements)) {
        Declare(u"hasMoreElements", VT_BOOL, {}, [this](std::span<const VARIANT>) {
            return com::Variant(next_ < elements_.size());
        });
        Declare(u"nextElement", VT_DISPATCH, {}, [this](std::span<const VARIANT>) {
            // Checked before the step, so a call past the end throws each time and leaves the
            // position at the end.
            if (next_ >= elements_.size()) {
                throw JavaException{u"java.util.NoSuchElementException"};
            }
            return com::Variant(elements_[next_++].Get());
        });
        Declare(u"setFetchSize", VT_VOID, {VT_I4}, [this](std::span<const VARIANT> arguments) {
            // Stricter than IndexArgument: just a VT_I4 is taken, not a text or another number
            // type. The size is only recorded for FetchSizesOf and has no effect on the walk.
            if (arguments.size() != 1 || arguments[0].vt != VT_I4) {
                throw ClassCast(u"a fetch size is a number");
            }
            fetchSizes_.push_back(arguments[0].lVal);
            return com::Variant();
        });
    }

    const std::vector<LONG>& FetchSizes() const { return fetchSizes_; }

  private:
    std::vector<LONG> fetchSizes_;
    std::vector<com::Ptr<IDispatch>> elements_;
    std::size_t next_ = 0;
};

}  // namespace

VARTYPE ValueType(const std::u16string& datatype) {
    // Java knows no unsigned numbers: an unsigned one lives in the next
    // wider type that holds all of it (a ui1 in a short, a ui2 in an int, a
    // ui4 in a long, which reaches COM as VT_I8); the others reach COM as
    // VT_I2 and VT_I4, whatever the metadata calls them.
    static const std::map<std::u16string, VARTYPE> types = {
        {u"boolean", VT_BOOL}, {u"i1", VT_I2},     {u"ui1", VT_I2},        {u"i2", VT_I2},
        {u"ui2", VT_I4},       {u"i4", VT_I4},     {u"int", VT_I4},        {u"enumeration", VT_I4},
        {u"ui4", VT_I8},       {u"i8", VT_I4},     {u"ui8", VT_I4},        {u"r4", VT_R4},
        {u"r8", VT_R8},        {u"number", VT_R8}, {u"dateTime", VT_DATE},
    };
    // The match is exact and case-sensitive: "dateTime" is a VT_DATE, but "datetime" would fall
    // through to text.
    const auto found = types.find(datatype);
    return found == types.end() ? VARTYPE{VT_BSTR} : found->second;
}

// The class id decides first: without one the member is a plain value, whatever its occurrence
// says. With one, the two repeating occurrences make a vector and any other text a single
// reference.
MemberKind KindOf(const MemberDescription& member) {
    if (member.classId.empty()) {
        return MemberKind::kValue;
    }
    return member.occurs == u"ZeroOrMore" || member.occurs == u"OneOrMore" ? MemberKind::kVector
                                                                           : MemberKind::kObject;
}

// Adds up the counts, not the distinct names: one name looked up twice and another once give 3.
int LookupJournal::Total() const {
    int total = 0;
    for (const auto& [name, count] : lookups) {
        total += count;
    }
    return total;
}

// On false, converted keeps its former content, since it is assigned only once the conversion has
// succeeded. Text stays as it is, with a null BSTR read as empty text, and numbers become text
// through TextOfNumber. Towards a number type both numbers and numeric texts go through NumberOf,
// so the text "true" doesn't convert to VT_BOOL but "1" does.
bool ConvertVariant(const VARIANT& value, VARTYPE type, com::Variant& converted) {
    if (type == VT_BSTR) {
        double number = 0;
        if (value.vt == VT_BSTR) {
            converted =
                com::Variant(std::u16string_view(value.bstrVal == nullptr ? u"" : value.bstrVal));
        } else if (NumberOf(value, number)) {
            converted = com::Variant(TextOfNumber(number));
        } else {
            return false;
        }
        return true;
    }
    double number = 0;
    if (!NumberOf(value, number)) {
        return false;
    }
    // Holds nothing but plain numbers, so the early returns below have nothing to release.
    VARIANT made;
    VariantInit(&made);
    made.vt = type;
    switch (type) {
        case VT_BOOL:
            made.boolVal = number != 0 ? VARIANT_TRUE : VARIANT_FALSE;
            break;
        case VT_R4:
            made.fltVal = static_cast<FLOAT>(number);
            break;
        case VT_R8:
            made.dblVal = number;
            break;
        case VT_DATE:
            made.date = number;
            break;
        case VT_I8:
            made.llVal = static_cast<LONGLONG>(number);
            break;
        case VT_UI8:
            made.ullVal = static_cast<ULONGLONG>(number);
            break;
        case VT_I1:
        case VT_UI1:
        case VT_I2:
        case VT_UI2:
        case VT_I4:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
            // A fraction is refused rather than rounded: "12.5" fails for VT_I4, though it
            // converts to VT_R8, and 12.0 passes as 12.
            if (number != std::trunc(number)) {
                return false;
            }
            // Clears the union's eight bytes before a narrower field is written, so no stray bits
            // remain beside it. The 32-bit types are done after the next line; the smaller ones
            // then write their own field.
            made.llVal = 0;
            made.lVal = static_cast<LONG>(static_cast<LONGLONG>(number));
            if (type == VT_I2) {
                made.iVal = static_cast<SHORT>(number);
            } else if (type == VT_UI2) {
                made.uiVal = static_cast<USHORT>(number);
            } else if (type == VT_I1) {
                made.cVal = static_cast<CHAR>(number);
            } else if (type == VT_UI1) {
                made.bVal = static_cast<BYTE>(number);
            }
            break;
        default:
            return false;
    }
    converted = com::Variant::Attach(&made);
    return true;
}

// The constructor is private, so callers outside the class get objects from here with their
// accessors in place. Withdrawing comes last because it takes away methods that DeclareAccessors
// must first have declared.
com::Ptr<BusinessObject> BusinessObject::New(const ClassDescription& description,
                                             std::shared_ptr<LookupJournal> journal,
                                             const std::vector<std::u16string>& missing) {
    auto made =
        com::Ptr<BusinessObject>::Attach(new BusinessObject(description, std::move(journal)));
    made->DeclareAccessors();
    for (const std::u16string& lacking : missing) {
        made->Withdraw(lacking);
    }
    return made;
}

// The description is copied into the object, which therefore doesn't depend on the caller's. The
// Java class name joins package and id: "a.b" and "Order" give "a.b.Order".
BusinessObject::BusinessObject(const ClassDescription& description,
                               std::shared_ptr<LookupJournal> journal)
    : JavaObject(description.javaPackage + u"." + description.id),
      description_(description),
      journal_(std::move(journal)) {}

void BusinessObject::DeclareAccessors() {
    for (const MemberDescription& member : description_.members) {
        switch (KindOf(member)) {
            case MemberKind::kValue:
                DeclareValue(member);
                break;
            case MemberKind::kObject:
                DeclareObject(member);
                break;
            case MemberKind::kVector:
                DeclareVector(member);
                break;
        }
    }
    Declare(u"getActionType", VT_BSTR, {},
            [this](std::span<const VARIANT>) { return com::Variant(actionType_); });
    // Only "ActionType" is known here, giving the same text as getActionType; another name or a
    // null one yields an empty variant instead of an exception.
    Declare(u"getAttribute", VT_VARIANT, {VT_BSTR}, [this](std::span<const VARIANT> arguments) {
        const VARIANT& name = arguments[0];
        if (name.vt == VT_BSTR && name.bstrVal != nullptr &&
            SameName(name.bstrVal, u"ActionType")) {
            return com::Variant(actionType_);
        }
        return com::Variant();
    });
    Declare(u"get" + description_.id, VT_DISPATCH, {},
            [this](std::span<const VARIANT>) { return com::Variant(previous_.Get()); });
}

// Gives the member a typed start value and a getter and setter over its entry in values_. The
// handlers capture their own copy of the name, and the getter returns a copy of the value.
void BusinessObject::DeclareValue(const MemberDescription& member) {
    const std::u16string& name = member.name;
    const VARTYPE type = ValueType(member.value.datatype);
    values_[name] = com::Variant();
    if (type == VT_BSTR) {
        values_[name] = com::Variant(std::u16string_view());
    } else if (type == VT_DATE) {
        // A Java date that was never set is a null object, not day 0 of
        // COM's calendar.
        values_[name] = com::Variant(static_cast<IDispatch*>(nullptr));
    } else {
        // The result can be ignored: 0 converts to every remaining type that ValueType gives, as
        // false for VT_BOOL and as zero for the numbers.
        ConvertVariant(com::Variant(LONG{0}).Get(), type, values_[name]);
    }
    Declare(u"get" + name, type, {},
            [this, name](std::span<const VARIANT>) { return values_[name]; });
    // The layer's setters answer a number, which callers drop.
    Declare(u"set" + name, VT_I4, {VT_VARIANT},
            [this, name, type](std::span<const VARIANT> arguments) {
                // Converted aside first, so a refused argument throws with the member's name and
                // leaves the old value in place.
                com::Variant converted;
                if (!ConvertVariant(arguments[0], type, converted)) {
                    throw ClassCast(name);
                }
                values_[name] = std::move(converted);
                return com::Variant(LONG{0});
            });
}

// No entry is made in references_ up front; Reference answers null until a setter stores
// something.
void BusinessObject::DeclareObject(const MemberDescription& member) {
    const std::u16string& name = member.name;
    Declare(u"get" + name, VT_DISPATCH, {},
            [this, name](std::span<const VARIANT>) { return com::Variant(Reference(name)); });
    Declare(u"set" + name, VT_I4, {VT_DISPATCH}, [this, name](std::span<const VARIANT> arguments) {
        SetReference(name, ObjectArgument(arguments[0]));
        return com::Variant(LONG{0});
    });
}

void BusinessObject::DeclareVector(const MemberDescription& member) {
    const std::u16string& name = member.name;
    vectors_[name];
    // Turns an index argument into a checked position. With past set, the index may equal the
    // size, which only insertion allows: for 3 elements, get, set and remove take 0 to 2, while
    // insert takes 0 to 3, where 3 appends.
    const auto at = [this, name](std::span<const VARIANT> arguments, bool past) {
        const LONG index = IndexArgument(arguments);
        const auto size = static_cast<LONG>(MutableElements(name).size());
        if (index < 0 || index > size || (!past && index == size)) {
            throw OutOfBounds(index);
        }
        return static_cast<std::size_t>(index);
    };
    const std::vector<std::pair<std::u16string, std::pair<VARTYPE, std::vector<VARTYPE>>>>
        signatures = {
            {u"size" + name, {VT_I4, {}}},
            {u"get" + name + u"At", {VT_DISPATCH, {VT_I4}}},
            {u"add" + name, {VT_VOID, {VT_DISPATCH}}},
            {u"set" + name + u"At", {VT_VOID, {VT_I4, VT_DISPATCH}}},
            {u"insert" + name + u"At", {VT_VOID, {VT_I4, VT_DISPATCH}}},
            {u"removeAll" + name, {VT_VOID, {}}},
            {u"remove" + name + u"At", {VT_I4, {VT_I4}}},
            {u"remove" + name, {VT_VOID, {VT_DISPATCH}}},
        };
    // Paired with signatures by position in the loop below, so a method added, removed or moved in
    // one list needs the same change at the same place in the other.
    const std::vector<Body> bodies = {
        [this, name](std::span<const VARIANT>) {
            return com::Variant(static_cast<LONG>(MutableElements(name).size()));
        },
        [this, name, at](std::span<const VARIANT> arguments) {
            return com::Variant(MutableElements(name)[at(arguments, false)].Get());
        },
        [this, name](std::span<const VARIANT> arguments) {
            MutableElements(name).emplace_back(ObjectArgument(arguments[0]));
            return com::Variant();
        },
        [this, name, at](std::span<const VARIANT> arguments) {
            MutableElements(name)[at(arguments, false)] =
                com::Ptr<IDispatch>(ObjectArgument(arguments[1]));
            return com::Variant();
        },
        [this, name, at](std::span<const VARIANT> arguments) {
            auto& elements = MutableElements(name);
            // Index and object are both checked before the vector is touched, so a call that
            // throws leaves the elements as they were.
            const std::size_t index = at(arguments, true);
            elements.insert(elements.begin() + static_cast<std::ptrdiff_t>(index),
                            com::Ptr<IDispatch>(ObjectArgument(arguments[1])));
            return com::Variant();
        },
        [this, name](std::span<const VARIANT>) {
            MutableElements(name).clear();
            return com::Variant();
        },
        [this, name, at](std::span<const VARIANT> arguments) {
            auto& elements = MutableElements(name);
            elements.erase(elements.begin() + static_cast<std::ptrdiff_t>(at(arguments, false)));
            // Answers the number of elements left: removing one of 3 returns 2.
            return com::Variant(static_cast<LONG>(elements.size()));
        },
        [this, name](std::span<const VARIANT> arguments) {
            auto& elements = MutableElements(name);
            IDispatch* removed = ObjectArgument(arguments[0]);
            // Compares interface pointers, not contents, and removes every match, so an object
            // added twice goes twice. A null argument removes the null elements, and no match is
            // no error.
            std::erase_if(elements, [&](const auto& element) { return element.Get() == removed; });
            return com::Variant();
        },
    };
    for (std::size_t i = 0; i < signatures.size(); ++i) {
        const auto& [method, signature] = signatures[i];
        Declare(method, signature.first, signature.second, bodies[i]);
    }
}

const com::Variant& BusinessObject::Value(const std::u16string& member) const {
    const auto found = values_.find(member);
    return found == values_.end() ? EmptyVariant() : found->second;
}

// Stores without converting or checking the member name, unlike the COM setter, so the caller must
// pass a variant of the type that ValueType gives for the member.
void BusinessObject::SetValue(const std::u16string& member, com::Variant value) {
    values_[member] = std::move(value);
}

// The pointer is borrowed: it is kept by the entry in references_, so a caller that needs it
// beyond the next SetReference must hold its own reference.
IDispatch* BusinessObject::Reference(const std::u16string& member) const {
    const auto found = references_.find(member);
    return found == references_.end() ? nullptr : found->second.Get();
}

void BusinessObject::SetReference(const std::u16string& member, IDispatch* object) {
    references_[member] = com::Ptr<IDispatch>(object);
}

const std::vector<com::Ptr<IDispatch>>& BusinessObject::Elements(
    const std::u16string& member) const {
    const auto found = vectors_.find(member);
    return found == vectors_.end() ? NoElements() : found->second;
}

// Replaces the whole list; the vector accessors see the new one at their next call, since they
// look the member up each time.
void BusinessObject::SetElements(const std::u16string& member,
                                 std::vector<com::Ptr<IDispatch>> elements) {
    vectors_[member] = std::move(elements);
}

std::vector<com::Ptr<IDispatch>>& BusinessObject::MutableElements(const std::u16string& member) {
    return vectors_[member];
}

// Sets action and earlier image together, so that getActionType, getAttribute and the getter named
// after the class describe the same change. Before the first call they give empty text and null.
void BusinessObject::SetChange(std::u16string actionType, com::Ptr<IDispatch> previous) {
    actionType_ = std::move(actionType);
    previous_ = std::move(previous);
}

HRESULT BusinessObject::GetIDsOfNames(REFIID reserved, LPOLESTR* names, UINT count, LCID locale,
                                      DISPID* ids) {
    // Counts before the base class resolves the name, so failed lookups are in the journal too.
    // Only the first name is counted, because in a COM lookup it is the method and those after it
    // are its parameters.
    if (journal_ && names != nullptr && count > 0 && names[0] != nullptr) {
        ++journal_->lookups[names[0]];
    }
    return FakeDispatch::GetIDsOfNames(reserved, names, count, locale, ids);
}

// A null pointer or an object of another class gives null through dynamic_cast. No reference is
// added, so the result lives only as long as the caller's own hold on the object.
BusinessObject* AsBusinessObject(IDispatch* object) {
    return dynamic_cast<BusinessObject*>(object);
}

// Gives a copy of the recorded sizes. An empty list can mean that no size was set, or that the
// object is null or not an Enumeration.
std::vector<LONG> FetchSizesOf(IDispatch* enumeration) {
    const auto* made = dynamic_cast<const Enumeration*>(enumeration);
    return made != nullptr ? made->FetchSizes() : std::vector<LONG>{};
}

com::Ptr<IDispatch> NewEnumeration(std::vector<com::Ptr<IDispatch>> elements) {
    return com::Ptr<IDispatch>::Attach(new Enumeration(std::move(elements)));
}

}  // namespace tivano
