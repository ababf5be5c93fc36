// Type libraries built from a plain description: what the manager-library
// container stores and what tests give their fake objects.
#ifndef PLATFORM_COM_COMTYPELIB_H_
#define PLATFORM_COM_COMTYPELIB_H_

#include <string>
#include <vector>

#include "ComObjects.h"

namespace com {

struct ParameterDescription {
    std::u16string name;
    VARTYPE type = VT_VARIANT;
};

struct FunctionDescription {
    std::u16string name;
    MEMBERID memberId = 0;
    INVOKEKIND invokeKind = INVOKE_FUNC;
    VARTYPE returnType = VT_VOID;
    std::vector<ParameterDescription> parameters;
};

struct TypeDescription {
    std::u16string name;
    std::u16string doc;
    GUID guid{};
    TYPEKIND kind = TKIND_DISPATCH;
    // For a coclass: the positions, in the library, of the interfaces it
    // implements.
    std::vector<UINT> implemented;
    std::vector<FunctionDescription> functions;
};

struct LibraryDescription {
    std::u16string name;
    std::u16string doc;
    GUID guid{};
    WORD majorVersion = 1;
    WORD minorVersion = 0;
    std::vector<TypeDescription> types;
};

// Whether every implemented-interface position names a type of the library.
COM_API bool IsConsistent(const LibraryDescription& library);

// A new type library over `library` (one reference); null when the
// description is not consistent.
COM_API ITypeLib* NewTypeLib(LibraryDescription library);

}  // namespace com

#endif  // PLATFORM_COM_COMTYPELIB_H_
