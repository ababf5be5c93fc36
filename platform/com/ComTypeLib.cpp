/*
 * Serves type information from a description held in memory, through the ITypeLib and ITypeInfo
 * interfaces. NewTypeLib checks the description and wraps it in a library, which makes a type
 * object on request for a position in its list. Library and type objects share the one constant
 * description, and each type object holds a reference to its library. Attribute and function
 * blocks handed to callers stay owned by the object that made them, in maps under its mutex, until
 * they are released or the object goes away.
 */
#include "ComTypeLib.h"

#include <map>
#include <memory>
#include <mutex>

#include "ComObjectBase.h"
#include "ComText.h"

namespace com {
namespace {

HRESULT PutText(const std::u16string& text, BSTR* out) {
    // A caller passes null for a text it does not want, and that counts as success.
    if (out == nullptr) {
        return S_OK;
    }
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out == nullptr ? E_OUTOFMEMORY : S_OK;
}

// The names and the help of a type or a library, as GetDocumentation gives
// them; every out-pointer may be null.
HRESULT PutDocumentation(const std::u16string& nameText, const std::u16string& docText, BSTR* name,
                         BSTR* doc, DWORD* helpContext, BSTR* helpFile) {
    if (helpContext != nullptr) {
        *helpContext = 0;
    }
    HRESULT hr = PutText(nameText, name);
    if (SUCCEEDED(hr)) {
        hr = PutText(docText, doc);
    }
    if (SUCCEEDED(hr)) {
        hr = PutText(u"", helpFile);
    }
    return hr;
}

// Declared ahead because a type object makes others of its library in GetRefTypeInfo.
HRESULT NewTypeInfo(ITypeLib* library, const std::shared_ptr<const LibraryDescription>& description,
                    UINT index, ITypeInfo** info);

// One type of a library.  The descriptions it hands out are its own blocks;
// releasing one it did not hand out, or one twice, does nothing.
class TypeInfo final : public Implements<ITypeInfo> {
  public:
    // The reference taken here is given back in the destructor. The library keeps no pointer to
    // its type objects, so no cycle arises. `index` must already be in range; NewTypeInfo sees to
    // that.
    TypeInfo(ITypeLib* library, std::shared_ptr<const LibraryDescription> description, UINT index)
        : library_(library), description_(std::move(description)), index_(index) {
        library_->AddRef();
    }

    HRESULT GetTypeAttr(TYPEATTR** attributes) override {
        if (attributes == nullptr) {
            return E_INVALIDARG;
        }
        auto block = std::make_unique<TYPEATTR>();
        block->guid = Type().guid;
        block->lcid = 0;
        block->memidConstructor = MEMBERID_NIL;
        block->memidDestructor = MEMBERID_NIL;
        block->typekind = Type().kind;
        block->cFuncs = static_cast<WORD>(Type().functions.size());
        block->cImplTypes = static_cast<WORD>(Type().implemented.size());
        // The version is the library's, as the types are described without one of their own.
        block->wMajorVerNum = description_->majorVersion;
        block->wMinorVerNum = description_->minorVersion;
        *attributes = block.get();
        std::lock_guard lock(mutex_);
        // std::move is only a cast, so block.get() still reads the pointer whichever argument is
        // evaluated first. The block itself stays where it is, and the caller's pointer remains
        // valid.
        attributes_.emplace(block.get(), std::move(block));
        return S_OK;
    }

    void ReleaseTypeAttr(TYPEATTR* attributes) override {
        std::lock_guard lock(mutex_);
        attributes_.erase(attributes);
    }

    // `index` is a position in the type's function list, not a member id; the id comes back in
    // `memid`.
    HRESULT GetFuncDesc(UINT index, FUNCDESC** function) override {
        if (function == nullptr) {
            return E_INVALIDARG;
        }
        *function = nullptr;
        if (index >= Type().functions.size()) {
            return TYPE_E_ELEMENTNOTFOUND;
        }
        const FunctionDescription& source = Type().functions[index];
        auto block = std::make_unique<FunctionBlock>();
        for (const ParameterDescription& parameter : source.parameters) {
            ELEMDESC element{};
            element.tdesc.vt = parameter.type;
            block->parameters.push_back(element);
        }
        FUNCDESC& desc = block->desc;
        desc.memid = source.memberId;
        // Taken only after the vector is full, because a later push_back could move the elements
        // and leave this pointer behind.
        desc.lprgelemdescParam = block->parameters.empty() ? nullptr : block->parameters.data();
        desc.funckind = FUNC_DISPATCH;
        desc.invkind = source.invokeKind;
        desc.callconv = CC_STDCALL;
        desc.cParams = static_cast<SHORT>(source.parameters.size());
        desc.elemdescFunc.tdesc.vt = source.returnType;
        *function = &desc;
        std::lock_guard lock(mutex_);
        // The key is the address of `desc` inside the heap block, which does not change when the
        // owning pointer moves into the map. Releasing it frees the parameter array too.
        functions_.emplace(&desc, std::move(block));
        return S_OK;
    }

    void ReleaseFuncDesc(FUNCDESC* function) override {
        std::lock_guard lock(mutex_);
        functions_.erase(function);
    }

    HRESULT GetNames(MEMBERID member, BSTR* names, UINT maxNames, UINT* count) override {
        if (names == nullptr || count == nullptr) {
            return E_INVALIDARG;
        }
        *count = 0;
        const FunctionDescription* function = FindMember(member);
        if (function == nullptr) {
            return TYPE_E_ELEMENTNOTFOUND;
        }
        // The function's own name comes first, then its parameters in order. The pointers lead
        // into the constant description, so nothing is copied before SysAllocStringLen.
        std::vector<const std::u16string*> all{&function->name};
        for (const ParameterDescription& parameter : function->parameters) {
            all.push_back(&parameter.name);
        }
        // Writes no more than `maxNames`: a function with three parameters has four names, and
        // with room for two, `count` becomes 2.
        for (UINT i = 0; i < maxNames && i < all.size(); ++i) {
            names[i] = SysAllocStringLen(all[i]->data(), static_cast<UINT>(all[i]->size()));
            ++*count;
        }
        return S_OK;
    }

    // The reference is the position of the implemented type within the library, which
    // GetRefTypeInfo takes back as an index.
    HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* reference) override {
        if (reference == nullptr) {
            return E_INVALIDARG;
        }
        if (index >= Type().implemented.size()) {
            return TYPE_E_ELEMENTNOTFOUND;
        }
        *reference = Type().implemented[index];
        return S_OK;
    }

    HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) override {
        if (names == nullptr || ids == nullptr || count == 0) {
            return E_INVALIDARG;
        }
        // Marks all names as not found, so those still unresolved at the end can be told apart.
        // Parameter positions start at 0 and do not collide with the marker.
        for (UINT i = 0; i < count; ++i) {
            ids[i] = DISPID_UNKNOWN;
        }
        const FunctionDescription* function = nullptr;
        // The first function of that name wins. Only its parameters are searched for the remaining
        // names.
        for (const FunctionDescription& candidate : Type().functions) {
            if (EqualNoCase(candidate.name, TextOf(names[0]))) {
                function = &candidate;
                break;
            }
        }
        if (function == nullptr) {
            return DISP_E_UNKNOWNNAME;
        }
        ids[0] = function->memberId;
        HRESULT hr = S_OK;
        // A parameter's id is its position from 0. Asked for a function, its second parameter and
        // an unknown name, this fills in the member id, 1 and DISPID_UNKNOWN and answers
        // DISP_E_UNKNOWNNAME; the ids that were found stay usable.
        for (UINT i = 1; i < count; ++i) {
            for (std::size_t p = 0; p < function->parameters.size(); ++p) {
                if (EqualNoCase(function->parameters[p].name, TextOf(names[i]))) {
                    ids[i] = static_cast<MEMBERID>(p);
                }
            }
            if (ids[i] == DISPID_UNKNOWN) {
                hr = DISP_E_UNKNOWNNAME;
            }
        }
        return hr;
    }

    HRESULT GetDocumentation(MEMBERID member, BSTR* name, BSTR* doc, DWORD* helpContext,
                             BSTR* helpFile) override {
        std::u16string nameText;
        std::u16string docText;
        // MEMBERID_NIL asks for the type itself. A function gives its name only, and its help text
        // stays empty.
        if (member == MEMBERID_NIL) {
            nameText = Type().name;
            docText = Type().doc;
        } else if (const FunctionDescription* function = FindMember(member)) {
            nameText = function->name;
        } else {
            return TYPE_E_ELEMENTNOTFOUND;
        }
        return PutDocumentation(nameText, docText, name, doc, helpContext, helpFile);
    }

    // Makes a new object at each call, so two calls with one reference give different pointers. An
    // out-of-range reference is refused by NewTypeInfo.
    HRESULT GetRefTypeInfo(HREFTYPE reference, ITypeInfo** info) override {
        return NewTypeInfo(library_, description_, reference, info);
    }

    HRESULT GetContainingTypeLib(ITypeLib** library, UINT* index) override {
        if (library != nullptr) {
            // The caller gets a reference of its own and has to release it. Either out-pointer may
            // be null.
            library_->AddRef();
            *library = library_;
        }
        if (index != nullptr) {
            *index = index_;
        }
        return S_OK;
    }

  private:
    // Keeps the description and the parameter array it points to together, so they live and end as
    // one.
    struct FunctionBlock {
        FUNCDESC desc{};
        std::vector<ELEMDESC> parameters;
    };

    ~TypeInfo() override { library_->Release(); }

    const TypeDescription& Type() const { return description_->types[index_]; }

    // When several functions share a member id, the first in the list answers for it.
    const FunctionDescription* FindMember(MEMBERID member) const {
        for (const FunctionDescription& function : Type().functions) {
            if (function.memberId == member) {
                return &function;
            }
        }
        return nullptr;
    }

    // A raw pointer with a counted reference behind it, held for the whole life of this object.
    ITypeLib* library_;
    std::shared_ptr<const LibraryDescription> description_;
    UINT index_;
    // Guards the two maps of handed-out blocks. The description is constant and is read without
    // it.
    std::mutex mutex_;
    std::map<TYPEATTR*, std::unique_ptr<TYPEATTR>> attributes_;
    std::map<FUNCDESC*, std::unique_ptr<FunctionBlock>> functions_;
};

HRESULT NewTypeInfo(ITypeLib* library, const std::shared_ptr<const LibraryDescription>& description,
                    UINT index, ITypeInfo** info) {
    if (info == nullptr) {
        return E_INVALIDARG;
    }
    *info = nullptr;
    // The one range check before a type object is made; Type() indexes the list without a further
    // test.
    if (index >= description->types.size()) {
        return TYPE_E_ELEMENTNOTFOUND;
    }
    *info = new TypeInfo(library, description, index);
    return S_OK;
}

// The library object. It creates a type object anew for each request and keeps none, so only the
// blocks from GetLibAttr need its mutex.
class TypeLibrary final : public Implements<ITypeLib> {
  public:
    explicit TypeLibrary(LibraryDescription description)
        : description_(std::make_shared<const LibraryDescription>(std::move(description))) {}

    UINT GetTypeInfoCount() override { return static_cast<UINT>(description_->types.size()); }

    HRESULT GetTypeInfo(UINT index, ITypeInfo** info) override {
        return NewTypeInfo(this, description_, index, info);
    }

    HRESULT GetTypeInfoType(UINT index, TYPEKIND* kind) override {
        if (kind == nullptr) {
            return E_INVALIDARG;
        }
        if (index >= description_->types.size()) {
            return TYPE_E_ELEMENTNOTFOUND;
        }
        *kind = description_->types[index].kind;
        return S_OK;
    }

    // Searches in list order, so of two types with the same guid the first is found. `info` is
    // null whenever no type matches.
    HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) override {
        if (info == nullptr) {
            return E_INVALIDARG;
        }
        *info = nullptr;
        for (UINT i = 0; i < description_->types.size(); ++i) {
            if (description_->types[i].guid == guid) {
                return GetTypeInfo(i, info);
            }
        }
        return TYPE_E_ELEMENTNOTFOUND;
    }

    HRESULT GetLibAttr(TLIBATTR** attributes) override {
        if (attributes == nullptr) {
            return E_INVALIDARG;
        }
        auto block = std::make_unique<TLIBATTR>();
        block->guid = description_->guid;
        block->wMajorVerNum = description_->majorVersion;
        block->wMinorVerNum = description_->minorVersion;
        *attributes = block.get();
        std::lock_guard lock(mutex_);
        attributes_.emplace(block.get(), std::move(block));
        return S_OK;
    }

    HRESULT GetDocumentation(INT index, BSTR* name, BSTR* doc, DWORD* helpContext,
                             BSTR* helpFile) override {
        const std::u16string* nameText = &description_->name;
        const std::u16string* docText = &description_->doc;
        // -1 stands for the library itself. With three types, -1 and 0 to 2 are answered, while 3
        // and -2 give TYPE_E_ELEMENTNOTFOUND.
        if (index != -1) {
            if (index < 0 || static_cast<std::size_t>(index) >= description_->types.size()) {
                return TYPE_E_ELEMENTNOTFOUND;
            }
            nameText = &description_->types[index].name;
            docText = &description_->types[index].doc;
        }
        return PutDocumentation(*nameText, *docText, name, doc, helpContext, helpFile);
    }

    void ReleaseTLibAttr(TLIBATTR* attributes) override {
        std::lock_guard lock(mutex_);
        attributes_.erase(attributes);
    }

  private:
    std::shared_ptr<const LibraryDescription> description_;
    std::mutex mutex_;
    std::map<TLIBATTR*, std::unique_ptr<TLIBATTR>> attributes_;
};

}  // namespace

// Checks that each implemented type is a position in the same library. With two types, 0 and 1
// pass and 2 fails; a library without types passes.
bool IsConsistent(const LibraryDescription& library) {
    for (const TypeDescription& type : library.types) {
        for (UINT position : type.implemented) {
            if (position >= library.types.size()) {
                return false;
            }
        }
    }
    return true;
}

// Null means the description was inconsistent. Once accepted it is moved into constant storage, so
// the references from GetRefTypeOfImplType stay in range for the library's life.
ITypeLib* NewTypeLib(LibraryDescription library) {
    if (!IsConsistent(library)) {
        return nullptr;
    }
    return new TypeLibrary(std::move(library));
}

}  // namespace com
