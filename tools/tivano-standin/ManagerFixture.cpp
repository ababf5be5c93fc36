/*
 * Turns the description of a library into managers and business classes that can be called through
 * COM, and into the data of a library file that describes them. Class identifiers are computed
 * from names, so writing, registering, serving and unregistering agree without sharing a table. A
 * manager made here declares the common methods and its described operations; each call is first
 * written to the shared journal, then fails or answers as the behaviour says. Answers come from
 * the behaviour's own functions or from a business store.
 */
#include "ManagerFixture.h"

#include <algorithm>

#include "ComClasses.h"
#include "ComText.h"
#include "JavaObjects.h"
#include "Layer.h"
#include "StoreAnswers.h"

namespace tivano {

namespace {

// The metadata documents are numbered upwards from here in the order they were written: the first
// gets 100, the second 101.
constexpr WORD kFirstDocument = 100;

// The methods of a business-object manager and their signatures.
struct MethodSignature {
    const char16_t* name;
    VARTYPE result;
    std::vector<VARTYPE> parameters;
};

// The order counts: ManagerInterface numbers the methods by position, from 1 for "getTimeOut" to
// 12 for "setUserInfo". A method inserted in between shifts the member identifiers of those after
// it and of all operations.
const std::vector<MethodSignature>& ManagerMethods() {
    static const std::vector<MethodSignature> methods = {
        {u"getTimeOut", VT_I4, {}},          {u"setTimeOut", VT_VOID, {VT_I4}},
        {u"initialize", VT_VOID, {VT_BSTR}}, {u"add", VT_VOID, {VT_DISPATCH}},
        {u"remove", VT_VOID, {VT_DISPATCH}}, {u"synchronize", VT_VOID, {}},
        {u"releaseAll", VT_VOID, {}},        {u"close", VT_VOID, {}},
        {u"getIterator", VT_DISPATCH, {}},   {u"setTransactionScope", VT_VOID, {VT_I4}},
        {u"getWarnings", VT_DISPATCH, {}},   {u"setUserInfo", VT_VOID, {VT_DISPATCH}},
    };
    return methods;
}

// An operand with the scope "Out" takes no parameter, so an operation with one "In" and one "Out"
// operand is called with a single argument. The others are declared as variants and so carry no
// narrower type.
std::vector<VARTYPE> OperandTypes(const OperationDescription& operation) {
    std::vector<VARTYPE> types;
    for (const OperandDescription& operand : operation.operands) {
        if (operand.scope != u"Out") {
            types.push_back(VT_VARIANT);
        }
    }
    return types;
}

// Gives the text under which an argument appears in the journal. A null string gives empty text
// and a null object "null", so tests can tell the two apart; types without a case of their own
// give "?".
std::u16string ArgumentText(const VARIANT& value) {
    switch (value.vt) {
        case VT_BSTR:
            return std::u16string(value.bstrVal == nullptr ? u"" : value.bstrVal,
                                  SysStringLen(value.bstrVal));
        case VT_I4: {
            const std::string digits = std::to_string(value.lVal);
            // Digits and the minus sign are ASCII, so widening char by char gives correct UTF-16.
            return std::u16string(digits.begin(), digits.end());
        }
        case VT_DISPATCH:
            return value.pdispVal == nullptr ? u"null" : u"object";
        case VT_EMPTY:
        case VT_NULL:
            return u"null";
        default:
            return u"?";
    }
}

// A manager object: every call and lookup goes to the journal.
class FakeManager final : public FakeDispatch {
  public:
    FakeManager(const std::u16string& type, std::shared_ptr<ManagerJournal> journal)
        : FakeDispatch(type), journal_(std::move(journal)) {}

    // Declares a method that writes its call to the journal and then throws or answers. The
    // failure is looked up now, by name, so later changes to `behaviour` do not reach a manager
    // already made. The lambda holds copies and its own share of the journal, which must not be
    // null.
    void DeclareJournalled(const std::u16string& name, VARTYPE result,
                           std::vector<VARTYPE> parameters, const ManagerBehaviour& behaviour,
                           Body answer) {
        auto failure = behaviour.failures.find(name);
        std::optional<JavaException> thrown;
        if (failure != behaviour.failures.end()) {
            thrown = failure->second;
        }
        Declare(name, result, std::move(parameters),
                [journal = journal_, name, thrown, answer](std::span<const VARIANT> arguments) {
                    std::u16string call = name + u"(";
                    for (std::size_t i = 0; i < arguments.size(); ++i) {
                        // The separator goes before every argument but the first, so two arguments
                        // give "name(a, b)" and none give "name()". CallCount and CallsOf rely on
                        // the bracket right after the name.
                        call += (i == 0 ? u"" : u", ") + ArgumentText(arguments[i]);
                    }
                    // Written before the failure is thrown, so a call that fails is in the journal
                    // too.
                    journal->calls.push_back(call + u")");
                    if (thrown) {
                        throw *thrown;
                    }
                    // A method without an answer function succeeds with an empty variant.
                    return answer ? answer(arguments) : com::Variant();
                });
    }

    HRESULT GetIDsOfNames(REFIID reserved, LPOLESTR* names, UINT count, LCID locale,
                          DISPID* ids) override {
        if (names != nullptr && count > 0 && names[0] != nullptr) {
            // Counted before the base class looks the name up, so names the manager lacks are
            // counted too. Only the first name is a method's; in GetIDsOfNames any further ones
            // name its parameters.
            ++journal_->lookups[names[0]];
        }
        return FakeDispatch::GetIDsOfNames(reserved, names, count, locale, ids);
    }

  private:
    std::shared_ptr<ManagerJournal> journal_;
};

com::ParameterDescription DescribedParameter(const char16_t* name, VARTYPE type) {
    return com::ParameterDescription{name, type};
}

// Describes the manager's interface for the type library: the common methods first, then the
// operations, with member identifiers running on, so the first operation gets 13. The "add" forms
// of the operations, which NewFakeManager declares as well, are not described here.
com::TypeDescription ManagerInterface(const ManagerDescription& manager) {
    com::TypeDescription type;
    type.name = u"I" + manager.type;
    type.guid = GuidOfName(u"interface:" + manager.type);
    type.kind = TKIND_DISPATCH;
    MEMBERID id = 1;
    for (const MethodSignature& method : ManagerMethods()) {
        com::FunctionDescription function;
        function.name = method.name;
        function.memberId = id++;
        function.returnType = method.result;
        for (VARTYPE parameter : method.parameters) {
            function.parameters.push_back(DescribedParameter(u"value", parameter));
        }
        type.functions.push_back(std::move(function));
    }
    for (const OperationDescription& operation : manager.operations) {
        com::FunctionDescription function;
        function.name = operation.name;
        function.memberId = id++;
        function.returnType = VT_DISPATCH;
        for (VARTYPE parameter : OperandTypes(operation)) {
            function.parameters.push_back(DescribedParameter(u"value", parameter));
        }
        type.functions.push_back(std::move(function));
    }
    return type;
}

// `implemented` is the index of the class's interface in the same type library, so that
// interface's place must be known before the class is added.
com::TypeDescription Coclass(const std::u16string& name, const CLSID& clsid, UINT implemented) {
    com::TypeDescription type;
    type.name = name;
    type.guid = clsid;
    type.kind = TKIND_COCLASS;
    type.implemented = {implemented};
    return type;
}

}  // namespace

// The same name gives the same GUID in every run and process, which lets separate calls arrive at
// one identifier. Upper and lower case count as different. Changing the calculation would change
// the identifiers that files already written carry.
GUID GuidOfName(std::u16string_view name) {
    // FNV-1a over the units, spread over the GUID's parts.
    std::uint64_t high = 14695981039346656037ull;
    // A second sum, with the two constants in swapped roles, supplies the other 64 bits. Both rely
    // on unsigned arithmetic wrapping around at 64 bits.
    std::uint64_t low = 1099511628211ull;
    for (char16_t unit : name) {
        high = (high ^ unit) * 1099511628211ull;
        low = (low ^ unit) * 14695981039346656037ull + 0x9E3779B97F4A7C15ull;
    }
    GUID guid{};
    guid.Data1 = static_cast<DWORD>(high >> 32);
    guid.Data2 = static_cast<WORD>(high >> 16);
    // Keeps 12 bits of the hash and puts the version number 4 in the top four: 0xABCD becomes
    // 0x4BCD.
    guid.Data3 = static_cast<WORD>(0x4000 | (high & 0x0FFF));
    for (int i = 0; i < 8; ++i) {
        guid.Data4[i] = static_cast<BYTE>(low >> (8 * i));
    }
    // Sets the top two bits to 10, the standard GUID variant, and keeps the other six: 0xFF
    // becomes 0xBF. It has to follow the loop, which would overwrite it.
    guid.Data4[0] = static_cast<BYTE>(0x80 | (guid.Data4[0] & 0x3F));
    return guid;
}

// The prefix keeps a manager and a business class of the same name apart, since ClassClsid hashes
// the name with another one.
CLSID ManagerClsid(std::u16string_view managerType) {
    return GuidOfName(u"manager:" + std::u16string(managerType));
}

CLSID ClassClsid(std::u16string_view classId) {
    return GuidOfName(u"class:" + std::u16string(classId));
}

com::ManagerLibrary BuildManagerLibrary(const LibraryDescription& library) {
    com::ManagerLibrary built;
    const std::vector<std::string> documents = WriteMetadataDocuments(library);
    for (std::size_t i = 0; i < documents.size(); ++i) {
        built.resources.push_back({com::ResourceId::Number(RT_RCDATA_NUMBER),
                                   com::ResourceId::Number(static_cast<WORD>(kFirstDocument + i)),
                                   0, documents[i]});
    }
    // This is the COM support's description of a type library, not the fixture's
    // LibraryDescription that `library` is.
    com::LibraryDescription types;
    types.name = u"ManagerLibrary";
    types.guid = GuidOfName(u"library:" + library.path);
    for (const ManagerDescription& manager : library.managers) {
        // Taken before the interface is added, so it is that interface's index. A manager with one
        // class fills 0 and 1 with its own interface and class, then 2 and 3 with those of the
        // business class.
        const auto interfaceAt = static_cast<UINT>(types.types.size());
        types.types.push_back(ManagerInterface(manager));
        types.types.push_back(Coclass(manager.type, ManagerClsid(manager.type), interfaceAt));
        for (const ClassDescription& owned : manager.classes) {
            const auto classInterfaceAt = static_cast<UINT>(types.types.size());
            // The business class's interface gets a name and a GUID but no functions; it is there
            // so that the class has something to refer to.
            com::TypeDescription empty;
            empty.name = u"I" + owned.id;
            empty.guid = GuidOfName(u"interface:" + owned.id);
            types.types.push_back(std::move(empty));
            types.types.push_back(Coclass(owned.id, ClassClsid(owned.id), classInterfaceAt));
        }
    }
    built.typeLibrary = std::move(types);
    return built;
}

bool WriteManagerLibrary(const LibraryDescription& library) {
    return com::WriteManagerLibraryFile(com::ToUtf8(library.path), BuildManagerLibrary(library));
}

int ManagerJournal::CallCount(std::u16string_view name) const {
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const auto& call) {
        // The bracket must follow the name directly, so "add" does not count a call such as
        // "addOrders(...)". The size is tested first, which keeps the index inside the text.
        return call.starts_with(name) && call.size() > name.size() && call[name.size()] == u'(';
    }));
}

// Gives the full texts, arguments included, in the order the calls were made and not in the order
// of `names`, so a test can check a sequence across several methods.
std::vector<std::u16string> ManagerJournal::CallsOf(
    const std::vector<std::u16string>& names) const {
    std::vector<std::u16string> found;
    for (const std::u16string& call : calls) {
        const std::u16string name = call.substr(0, call.find(u'('));
        if (std::find(names.begin(), names.end(), name) != names.end()) {
            found.push_back(call);
        }
    }
    return found;
}

com::Ptr<IDispatch> NewFakeManager(const ManagerDescription& manager,
                                   const ManagerBehaviour& behaviour,
                                   std::shared_ptr<ManagerJournal> journal) {
    auto object = com::Ptr<FakeManager>::Attach(new FakeManager(manager.type, std::move(journal)));
    const auto lacks = [&](const std::u16string& name) {
        return std::find(behaviour.missing.begin(), behaviour.missing.end(), name) !=
               behaviour.missing.end();
    };
    std::map<std::u16string, FakeDispatch::Body> answers;
    if (behaviour.store) {
        // Each manager object gets a session of its own, while the store behind the sessions is
        // the one the behaviour names.
        answers = StoreAnswers(
            manager, std::make_shared<StoreSession>(behaviour.store, behaviour.objectLookups));
    }
    // Comes after the store's answers so that a function given in the behaviour replaces the
    // store's answer of the same name.
    for (const auto& [name, body] : behaviour.answers) {
        answers[name] = body;
    }
    const auto answer = [&](const std::u16string& name) {
        const auto found = answers.find(name);
        return found == answers.end() ? FakeDispatch::Body() : found->second;
    };
    for (const MethodSignature& method : ManagerMethods()) {
        // A missing method is left undeclared, unlike one listed in the failures, which is
        // declared and throws when called.
        if (!lacks(method.name)) {
            object->DeclareJournalled(method.name, method.result, method.parameters, behaviour,
                                      answer(method.name));
        }
    }
    if (manager.type == kSubscriptionsManagerType && !lacks(kLastRequestMethod)) {
        object->DeclareJournalled(kLastRequestMethod, VT_DISPATCH, {VT_BSTR}, behaviour,
                                  answer(kLastRequestMethod));
    }
    for (const OperationDescription& operation : manager.operations) {
        // "add" and the name gathers one call's values, so that the
        // manager's iterator then answers for all of them at once.
        for (const std::u16string& name : {operation.name, u"add" + operation.name}) {
            if (!lacks(name)) {
                object->DeclareJournalled(name, VT_DISPATCH, OperandTypes(operation), behaviour,
                                          answer(name));
            }
        }
    }
    return com::Ptr<IDispatch>::Attach(static_cast<IDispatch*>(object.Detach()));
}

void RegisterManagers(const LibraryDescription& library, ManagerBehaviour behaviour,
                      std::shared_ptr<ManagerJournal> journal) {
    for (const ManagerDescription& manager : library.managers) {
        com::RegisterClass(
            {ManagerClsid(manager.type), manager.type, CLSCTX_INPROC_SERVER,
             [manager, behaviour, journal](IUnknown*, REFIID iid, void** object) {
                 return NewFakeManager(manager, behaviour, journal)->QueryInterface(iid, object);
             }});
    }
}

void UnregisterManagers(const LibraryDescription& library) {
    for (const ManagerDescription& manager : library.managers) {
        com::UnregisterClass(ManagerClsid(manager.type));
    }
}

// An identifier cannot be turned back into a name, so the search computes the identifier of each
// manager type and takes the first that matches. The behaviour carries just the store; no
// failures, missing methods or own answers are set on it.
HRESULT GetManagerClassObject(const std::vector<LibraryDescription>& libraries,
                              std::shared_ptr<ManagerJournal> journal, REFCLSID clsid, REFIID iid,
                              void** object, std::shared_ptr<BusinessStore> store) {
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    for (const LibraryDescription& library : libraries) {
        for (const ManagerDescription& manager : library.managers) {
            if (ManagerClsid(manager.type) != clsid) {
                continue;
            }
            ManagerBehaviour behaviour;
            behaviour.store = store;
            return NewClassObject([manager, journal, behaviour](REFIID asked, void** made) {
                       return NewFakeManager(manager, behaviour, journal)
                           ->QueryInterface(asked, made);
                   })
                ->QueryInterface(iid, object);
        }
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

// Registers every business class of every manager under the identifier computed from its name. All
// objects made this way share `lookups`, whichever class they belong to.
void RegisterBusinessClasses(const LibraryDescription& library,
                             std::shared_ptr<LookupJournal> lookups) {
    for (const ManagerDescription& manager : library.managers) {
        for (const ClassDescription& described : manager.classes) {
            com::RegisterClass(
                {ClassClsid(described.id), described.id, CLSCTX_INPROC_SERVER,
                 [described, lookups](IUnknown*, REFIID iid, void** object) {
                     return BusinessObject::New(described, lookups)->QueryInterface(iid, object);
                 }});
        }
    }
}

// Recomputes the identifiers from the names, so the description passed here must name the same
// classes as the one registered.
void UnregisterBusinessClasses(const LibraryDescription& library) {
    for (const ManagerDescription& manager : library.managers) {
        for (const ClassDescription& described : manager.classes) {
            com::UnregisterClass(ClassClsid(described.id));
        }
    }
}

HRESULT GetBusinessClassObject(const std::vector<LibraryDescription>& libraries, REFCLSID clsid,
                               REFIID iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    for (const LibraryDescription& library : libraries) {
        for (const ManagerDescription& manager : library.managers) {
            for (const ClassDescription& described : manager.classes) {
                if (ClassClsid(described.id) == clsid) {
                    // The description is copied into the class object, which can be kept and used
                    // after `libraries` is gone. Unlike the objects of RegisterBusinessClasses,
                    // these are made without a lookup journal.
                    return NewClassObject([described](REFIID asked, void** made) {
                               return BusinessObject::New(described)->QueryInterface(asked, made);
                           })
                        ->QueryInterface(iid, object);
                }
            }
        }
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

}  // namespace tivano
