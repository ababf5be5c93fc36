// D4Util: what every class of the Tivano adapter shares to reach the
// integration layer.
//
// The adapter knows no interface of the layer when it is compiled: it binds
// the layer's Java objects through "java:" display names, creates COM
// objects by ProgID or CLSID, and calls every method by name through
// IDispatch.  This header holds those primitives, the helpers that reach the
// layer's access objects, the conversion of values between the framework
// and VARIANTs (dates through the layer's date converter), the mapping of
// COM errors onto framework statuses, and the text helpers the classes
// share.
//
// Every primitive lets ZTXCommFailureException pass unchanged.  Binding,
// creation and name lookup raise a ZTXStatus; a failed call raises
// ZTXCOMExceptionWithStack, which the caller maps.
#ifndef D4ADAPTER_SRC_D4UTIL_H_
#define D4ADAPTER_SRC_D4UTIL_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ComSupport.h"
#include "ZTXCOMExceptionWithStack.h"
#include "ZTXData.h"
#include "ZTXStatus.h"
#include "ZTXTypes.h"

class ZTXConnection;

using IDispatchPtr = com::Ptr<IDispatch>;

// ---- Late-bound calls.

// Result tags: the overload of DispatchCall that gives the wanted result.
struct returns_string {};
struct returns_bstr {};
struct returns_long {};
struct returns_bool {};
struct returns_void {};
struct returns_variant {};
struct returns_IDispatchPtr {};
struct returns_short {};  // no overload takes it
inline constexpr returns_string string_tag{};
inline constexpr returns_bstr bstr_tag{};
inline constexpr returns_long long_tag{};
inline constexpr returns_bool bool_tag{};
inline constexpr returns_void void_tag{};
inline constexpr returns_variant variant_tag{};
inline constexpr returns_IDispatchPtr IDispatchPtr_tag{};
inline constexpr returns_short short_tag{};

// The object that a display name such as "java:com.vorlan.d4.AccessForCom"
// names.  A failure raises a ZTXStatus with the display name.
IDispatchPtr BindToObject(const ZTXString& displayName);
// A new object of a ProgID, or of a CLSID written in braces; null when the
// object offers no IDispatch.  A failure raises a ZTXStatus with the text.
IDispatchPtr ZTXCreateInstance(const ZTXString& progId);
// The DISPID of a method.  A name the object lacks gives -1 when optional,
// else raises a ZTXStatus with the name; a null object raises
// ZTXCOMExceptionWithStack for E_POINTER.
DISPID GetIDsOfNames(IDispatch* object, const char* name, bool optional);
DISPID GetIDsOfNames(IDispatch* object, const ZTXString& name, bool optional);

// The DispatchCall family: calls one method by its DISPID and converts the
// result.  Texts that are empty or null give the empty string; a VARIANT_BOOL
// is true when not 0.  A failed call raises ZTXCOMExceptionWithStack.
ZTXString DispatchCall(IDispatch* object, DISPID id, returns_string);
com::BStr DispatchCall(IDispatch* object, DISPID id, returns_bstr);
ZTXString DispatchCall(IDispatch* object, DISPID id, returns_string, const ZTXString& argument);
com::BStr DispatchCall(IDispatch* object, DISPID id, returns_bstr, const com::BStr& argument);
IDispatchPtr DispatchCall(IDispatch* object, DISPID id, returns_IDispatchPtr);
void DispatchCall(IDispatch* object, DISPID id, returns_void, const ZTXString& argument);
IDispatchPtr DispatchCall(IDispatch* object, DISPID id, returns_IDispatchPtr, IDispatch* argument);
IDispatchPtr DispatchCall(IDispatch* object, DISPID id, returns_IDispatchPtr,
                          const ZTXString& argument);
LONG DispatchCall(IDispatch* object, DISPID id, returns_long);
bool DispatchCall(IDispatch* object, DISPID id, returns_bool);
void DispatchCall(IDispatch* object, DISPID id, returns_void, LONG argument);
IDispatchPtr DispatchCall(IDispatch* object, DISPID id, returns_IDispatchPtr, LONG argument);
com::Variant DispatchCall(IDispatch* object, DISPID id, returns_variant);
void DispatchCall(IDispatch* object, DISPID id, returns_void, IDispatch* argument);
void DispatchCall(IDispatch* object, DISPID id, returns_void);
void DispatchCall(IDispatch* object, DISPID id, returns_void, IDispatch* first, IDispatch* second,
                  IDispatch* third);
LONG DispatchCall(IDispatch* object, DISPID id, returns_long, IDispatch* argument);
LONG DispatchCall(IDispatch* object, DISPID id, returns_long, const com::Variant& argument);
LONG DispatchCall(IDispatch* object, DISPID id, returns_long, LONG argument);
// The result as it came, for results whose kind varies (a count of seconds
// beyond 32 bits).
com::Variant DispatchCall(IDispatch* object, DISPID id, returns_variant, IDispatch* argument);

// The integration layer's access objects and their questions.  Each method
// is looked up as not optional.
IDispatchPtr getAccessForCom();
IDispatchPtr getLegacyDirectory_AccessForCom();
IDispatchPtr getDirectoryToolkit(IDispatch* access);
IDispatchPtr getBusComponent(IDispatch* toolkit, const ZTXString& name);
LONG getCompanyNumberForBC(IDispatch* busComponent);
ZTXString getDefaultBackEnd(IDispatch* access);
ZTXString getServerURL(IDispatch* access);
// The layer's default back end; `defaultName` when the layer names none;
// the empty text when the layer cannot be asked.
ZTXString getDefaultBusComponentName(const ZTXString& defaultName);
// The layer's directory address; the empty text when it cannot be asked.
ZTXString getDirectoryURL();
ZTXString toString(IDispatch* object);
IDispatchPtr getOriginal(IDispatch* object);
IDispatchPtr getClass(IDispatch* object);
ZTXString getName(IDispatch* object);
// The Java class name of an object; empty for a null object.
ZTXString getClassName(IDispatch* object);

// A readable signature of a method, such as "VT_I4 count(VT_BSTR p0)", for
// error contexts; "<not found>" when the object's type information does not
// list the DISPID.
ZTXString MethodSignature(IDispatch* object, DISPID id);
ZTXString MethodSignature(ITypeInfo* info, const FUNCDESC& function);

// A row of the table of VARIANT kinds.
struct type_t {
    VARTYPE value;
    const char16_t* name;
};
// The name of a VARIANT kind without its flag bits ("VT_I4" for an array of
// VT_I4); empty for a kind that has no name.
ZTXString getTypeName(VARTYPE type);
// The order of two type_t rows by value.
int cmptype(const void* a, const void* b);

// The text form and the ProgID of a CLSID; empty when COM gives none.
ZTXString CLSIDAsString(REFCLSID clsid);
ZTXString CLSIDAsProgID(REFCLSID clsid);

// ---- Value and date conversion.

namespace ZTXD4 {

// How much white space to strip from a text read from a VARIANT.
enum Strip : int {
    kStripNone = 0,
    kStripLeading = 1,
    kStripTrailing = 2,
    kStripBoth = 3,
};

// The action type of a changed object, as classes and deltas name it.
extern const char16_t actionTypeName[];
extern const char16_t insertedType[];
extern const char16_t updatedType[];
extern const char16_t deletedType[];

// Where `text` (of `length` units) starts and how long it is without
// leading and trailing white space (iswspace).  A text of white space alone
// starts at its end with length 0.  True when anything was cut.
bool trim(const char16_t* text, std::size_t length, std::size_t* start, std::size_t* trimmed);
// The same over a narrow text of the current locale's multibyte
// characters (isspace on single bytes).  A character that is no valid
// multibyte character raises ZTXCOMExceptionWithStack for E_INVALIDARG.
bool trim(const char* text, std::size_t length, std::size_t* start, std::size_t* trimmed);
// Steps over one multibyte character of `text`, of which `remaining` bytes
// are left; raises ZTXCOMExceptionWithStack for E_INVALIDARG when it is
// none.
void skipc(const char** text, std::size_t* remaining);

}  // namespace ZTXD4

// What a framework object of this adapter holds: its business object.
class D4JavaObjectHolder {
  public:
    virtual IDispatch* GetJavaObject() const = 0;

  protected:
    ~D4JavaObjectHolder() = default;
};

// A framework value as a VARIANT of the framework `type` (the attribute
// type's native type).  Date-times become Java dates; with `localTime` the
// seconds are moved by the local zone's offset first.  A null gives VT_NULL
// for a number, a date-time or a text.  A value that cannot be read as the
// type (a text that is no number, a fraction for a whole number, a number
// beyond a double, the undefined value) raises the conversion's error 3030
// as a ZTXStatus; a type without a VARIANT raises ZTXCOMExceptionWithStack
// for E_INVALIDARG.
void ZTXDataAsVariant(com::Variant& out, const ZTXData& value, ZTX::DataType type, bool localTime);
// A VARIANT as a framework value, following the VARIANT's kind; `type`
// matters only for texts (4: a date text "%Y-%m-%d").  The value holds a
// copy of a text.  A kind without a framework value (VT_EMPTY and VT_NULL
// included) raises ZTXCOMExceptionWithStack for E_INVALIDARG.
void ZTXVariantAsData(ZTXData& out, const VARIANT& value, ZTX::DataType type, ZTXD4::Strip strip);

// The class of the integration layer's date converter.
extern const CLSID dateConverterClsid;
// Creates the date converter and looks up its two methods; a missing class
// raises a ZTXStatus with the class name and CLSID.
void InitDateConverter();
// Releases the date converter; the next conversion creates it again.
void ExitDateConverter();
// Seconds since 1970 of a Java date; -1 for a null object.
std::int64_t JavaDateAsTimeT(IDispatch* date);
// A new Java date of seconds since 1970.
IDispatchPtr TimeTAsJavaDate(LONG seconds);

// ---- COM error mapping.

// The values of a COM error as the framework carries it; `stack` says
// where it arose.
ZTXCOMExceptionWithStack ZTXComException(const com::Error& error, const ZTXString& stack);
// The COM error of a failed call: its HRESULT with the thread's error
// information.
com::Error ZTXComError(HRESULT hr);

// The fatal status of a COM error, with the framework code that the
// HRESULT and the description choose and a hint where one helps.  An error
// that means the connection is lost raises ZTXCommFailureException instead
// when a connection is given.
ZTXStatus ZTXD4MapComStatus(const char16_t* file, unsigned line,
                            const ZTXCOMExceptionWithStack& error, ZTXConnection* connection);
ZTXStatus ZTXD4MapComStatus(const char16_t* file, unsigned line, const com::Error& error,
                            ZTXConnection* connection);
// `status` completed with the contexts of a failed COM error (an empty
// status becoming error 3016 first): the HRESULT, the system's text, the
// stack, the description and the source.  Raises ZTXCommFailureException,
// before adding anything, when the error means that the given connection
// is lost.  A successful HRESULT leaves the status as it was.
ZTXStatus ZTXSetComContext(const ZTXCOMExceptionWithStack& error, const ZTXStatus& status,
                           ZTXConnection* connection);
ZTXStatus ZTXSetComContext(HRESULT hr, const ZTXStatus& status, ZTXConnection* connection);
// The error status of an allocation that failed under an entry point: the
// framework learns of failures through statuses and its error list, never
// through an exception.
ZTXStatus D4OutOfMemory(const char16_t* file, unsigned line);

// ---- Text helpers.

// `text` without leading and trailing white space.
ZTXString trim(const ZTXString& text);
// `text` without trailing white space.
ZTXString rtrim(const ZTXString& text);
// `text` without `suffix` when the suffix is shorter than the text and the
// text ends with it (exactly); otherwise `text`.
ZTXString trimSuffix(const ZTXString& text, const ZTXString& suffix);
// The order behind equality without regard to case: two texts are equal
// when neither is before the other, which holds exactly when they have the
// same length and the same units after towupper.
bool cmp_nocase(const ZTXString& a, const ZTXString& b);
bool eq_nocase(const ZTXString& a, const ZTXString& b);

// ---- Condition text.

// Splits a text into tokens by the kinds of its characters.  A token is
// kept whole, however long.
class OriginalTokenizer {
  public:
    // `separators` end a token and, with `keepSeparators`, stay at its end;
    // `skipped` characters are dropped; a terminator ends the whole text;
    // `keptSeparators` end a token and form one of their own.  With
    // `emitEmpty`, a separator that ends nothing gives an empty token.
    OriginalTokenizer(std::u16string_view separators, bool emitEmpty, std::u16string_view skipped,
                      std::u16string_view terminators, std::u16string_view keptSeparators,
                      bool keepSeparators);

    // Appends the tokens of `text` to `tokens`.
    void Tokenize(std::u16string_view text, std::deque<ZTXString>& tokens) const;

  protected:
    // Ends the token gathered in `token` and begins a new one.
    void AddToken(std::deque<ZTXString>& tokens, ZTXString& token) const;

  private:
    ZTXString separators_;
    bool emitEmpty_;
    ZTXString skipped_;
    ZTXString terminators_;
    ZTXString keptSeparators_;
    bool keepSeparators_;
};

// Whether `token` is one character of white space.
bool eqSpace(const ZTXString& token);

// A condition as a list of assignments, such as
//     Name=value, Other='a ''quoted'' text' Third="x"
// in the order of the text; commas between assignments are optional.  A
// malformed text is not valid and keeps the pairs read so far, the
// malformed one included.
struct D4ParsedCondition {
    bool valid = true;
    std::vector<std::pair<ZTXString, ZTXString>> pairs;
};
// Reads the first line of `text`; nothing raises.
D4ParsedCondition ParseCondition(std::u16string_view text);

#endif  // D4ADAPTER_SRC_D4UTIL_H_
