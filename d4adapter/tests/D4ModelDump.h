// A readable dump of the managers that the metadata reader built, for the
// reader's tests: each manager with its classes, their attributes with
// types and flags, and its operations with their signatures.
#ifndef D4ADAPTER_TESTS_D4MODELDUMP_H_
#define D4ADAPTER_TESTS_D4MODELDUMP_H_

#include <sstream>
#include <string>

#include "D4Manager.h"
#include "D4TableBuilder.h"
#include "KCString.h"

namespace d4test {

// Goes through KCString to UTF-8, because the names are 16-bit texts that a char stream cannot
// take as they are.
inline std::string Narrow(const ZTXString& text) {
    return KCString(text).AsUTF8();
}

// The cardinality follows the type for VT_DISPATCH alone, so a plain value's line ends with what
// Dump wrote.
inline void DumpType(std::ostream& out, const D4Type& type) {
    type.Dump(out);
    if (type.GetVarType() == VT_DISPATCH) {
        out << " card " << static_cast<int>(type.GetCardinality());
    }
}

// Nothing is sorted here: managers, classes and operations come out in the order of their
// containers, so a changed order changes the text.
inline std::string DumpManagers(const D4TableBuilder::Managers& managers) {
    std::ostringstream out;
    for (const auto& manager : managers) {
        out << "manager " << Narrow(manager->GetName()) << "\n";
        for (const auto& [name, owned] : manager->GetOwnedClasses()) {
            out << "  class " << Narrow(name) << " native " << Narrow(owned->GetNativeName())
                << " package " << Narrow(owned->GetPackageName()) << "\n";
            for (unsigned i = 0; i < owned->GetNbAttribute(); ++i) {
                const D4Attribute& attribute = *owned->GetAttribute(i);
                out << "    ";
                attribute.vDump(out);
                out << " : ";
                DumpType(out, attribute.GetD4Type());
                if (attribute.GetLength() != 0) {
                    out << " length " << attribute.GetLength();
                }
                // The first two flags are named when set, the third when it is not set, so a
                // writable, stripped plain attribute shows no flag.
                out << (attribute.IsReference() ? " reference" : "")
                    << (attribute.IsReadOnly() ? " read-only" : "")
                    << (attribute.vIsStripped() ? "" : " unstripped") << "\n";
            }
        }
        for (const auto& [name, operation] : manager->GetOperations()) {
            out << "  operation" << (operation->IsLibraryCall() ? " (library) " : " ");
            // No newline is added after this call, so the operation's line ends only where Dump
            // itself ends it.
            operation->Dump(out, true);
        }
    }
    return out.str();
}

}  // namespace d4test

#endif  // D4ADAPTER_TESTS_D4MODELDUMP_H_
