// The server's DCOM interfaces as abstract classes, generated from
// VSInterfaceList.def: each operation is a pure virtual function at the
// slot the list gives it, so that a client calls the slot and any object
// that implements the class answers it.  Beside the classes: the
// interfaces' identifiers, the names of interfaces and operations by slot
// (for journals and logs), and the classes that serve them.
#ifndef COMMIDDLEWARE_INTERFACES_VSINTERFACES_H_
#define COMMIDDLEWARE_INTERFACES_VSINTERFACES_H_

#include <cstddef>
#include <iterator>
#include <optional>

#include "ComGuid.h"
#include "ComObjects.h"
#include "interfaces/VSCallRecords.h"

#define VS_INTERFACE(Name, Base, number) struct Name;
#include "interfaces/VSInterfaceList.def"

// Every interface of the list, in list order.
enum class VSInterfaceId : int {
#define VS_INTERFACE(Name, Base, number) Name,
#include "interfaces/VSInterfaceList.def"
};

// The interface identifiers are ours: the list's number in the last byte.
constexpr IID VSInterfaceIid(BYTE number) {
    return IID{
        0x6B765300u + number, 0x5653, 0x4B56, {0x8A, 0x10, 0x56, 0x53, 0x00, 0x00, 0x00, number}};
}

#define VS_INTERFACE(Name, Base, number)                   \
    struct Name : Base {                                   \
        static constexpr IID Iid = VSInterfaceIid(number); \
        static constexpr VSInterfaceId kId = VSInterfaceId::Name;
#define VS_OPERATION(Name, slot, Operation, parameters, arguments) \
    virtual HRESULT Operation parameters = 0;
#define VS_UNUSED(Name, slot) virtual HRESULT Unused##slot() = 0;
#define VS_INTERFACE_END(Name) \
  protected:                   \
    ~Name() = default;         \
    }                          \
    ;
#include "interfaces/VSInterfaceList.def"

// ---- What the list says of each interface ------------------------------------

// VSInterfaceInfo<I>: the interface's name, its base, the name of the
// operation at each of its slots (those of its bases included; null beyond
// its last slot) and whether it answers an interface identifier (its own or
// a base's).
template <class Interface>
struct VSInterfaceInfo;

template <>
struct VSInterfaceInfo<IUnknown> {
    static constexpr const char* kName = "IUnknown";
    static constexpr const char* OperationName(int slot) {
        switch (slot) {
            case 0:
                return "QueryInterface";
            case 1:
                return "AddRef";
            case 2:
                return "Release";
            default:
                return nullptr;
        }
    }
    static constexpr bool Answers(REFIID iid) { return iid == IUnknown::Iid; }
};

#define VS_INTERFACE(Name, Base_, number)                                   \
    template <>                                                             \
    struct VSInterfaceInfo<Name> {                                          \
        using Base = Base_;                                                 \
        static constexpr const char* kName = #Name;                         \
        static constexpr bool Answers(REFIID iid) {                         \
            return iid == Name::Iid || VSInterfaceInfo<Base>::Answers(iid); \
        }                                                                   \
        static constexpr const char* OperationName(int slot) {              \
            switch (slot) {
#define VS_OPERATION(Name, slot, Operation, parameters, arguments) \
    case slot:                                                     \
        return #Operation;
#define VS_UNUSED(Name, slot) \
    case slot:                \
        return "Unused";
#define VS_INTERFACE_END(Name)                             \
    default:                                               \
        return VSInterfaceInfo<Base>::OperationName(slot); \
        }                                                  \
        }                                                  \
        }                                                  \
        ;
#include "interfaces/VSInterfaceList.def"

// VSSlots<I>: the slots the list gives the interface, and where they begin
// and end; the list is refused at compile time unless they run on from the
// base's without a gap.
template <class Interface>
struct VSSlots;

template <>
struct VSSlots<IUnknown> {
    static constexpr int kEnd = 3;
};

template <std::size_t N>
constexpr bool VSSlotsRunOn(const int (&slots)[N], int first) {
    for (std::size_t i = 0; i < N; ++i) {
        if (slots[i] != first + static_cast<int>(i)) {
            return false;
        }
    }
    return true;
}

#define VS_INTERFACE(Name, Base, number)                   \
    template <>                                            \
    struct VSSlots<Name> {                                 \
        static constexpr int kFirst = VSSlots<Base>::kEnd; \
        static constexpr int kListed[] = {
#define VS_OPERATION(Name, slot, Operation, parameters, arguments) slot,
#define VS_UNUSED(Name, slot) slot,
#define VS_INTERFACE_END(Name)                                                 \
    }                                                                          \
    ;                                                                          \
    static constexpr int kEnd = kFirst + static_cast<int>(std::size(kListed)); \
    }                                                                          \
    ;                                                                          \
    static_assert(VSSlotsRunOn(VSSlots<Name>::kListed, VSSlots<Name>::kFirst), \
                  #Name " lists its slots with a gap or out of order");
#include "interfaces/VSInterfaceList.def"

// VSOperation<&I::Operation>: the interface, slot, name and signature of one
// operation, for whatever answers or records calls by slot.
template <auto Member>
struct VSOperation;

#define VS_OPERATION(Name, slot, Operation, parameters, arguments) \
    template <>                                                    \
    struct VSOperation<&Name::Operation> {                         \
        using Interface = Name;                                    \
        using Signature = HRESULT parameters;                      \
        static constexpr int kSlot = slot;                         \
        static constexpr const char* kName = #Operation;           \
    };
#include "interfaces/VSInterfaceList.def"

// ---- The same by identifier, at run time -------------------------------------

constexpr const char* VSInterfaceName(VSInterfaceId id) {
    switch (id) {
#define VS_INTERFACE(Name, Base, number) \
    case VSInterfaceId::Name:            \
        return VSInterfaceInfo<Name>::kName;
#include "interfaces/VSInterfaceList.def"
    }
    return nullptr;
}

// The operation at a slot of an interface, its bases' included; null for a
// slot beyond its last.
constexpr const char* VSOperationName(VSInterfaceId id, int slot) {
    switch (id) {
#define VS_INTERFACE(Name, Base, number) \
    case VSInterfaceId::Name:            \
        return VSInterfaceInfo<Name>::OperationName(slot);
#include "interfaces/VSInterfaceList.def"
    }
    return nullptr;
}

// The interface of an identifier; nothing for one the list does not have.
constexpr std::optional<VSInterfaceId> VSInterfaceOf(REFIID iid) {
#define VS_INTERFACE(Name, Base, number) \
    if (iid == Name::Iid) {              \
        return VSInterfaceId::Name;      \
    }
#include "interfaces/VSInterfaceList.def"
    return std::nullopt;
}

// ---- The classes that serve them -------------------------------------------------

// The interface version that clients require of the database manager.
constexpr double kVSInterfaceVersion = 4.15;
// The class number that asks the launcher's server object for the database
// manager.
constexpr LONG kVSDatabaseManagerClass = 0x75271782;
// The daemon service of a host (IVantrelService).
constexpr CLSID CLSID_VantrelService{
    0x6B765301, 0x5653, 0x4B56, {0x8A, 0x20, 0x56, 0x53, 0, 0, 0, 1}};
// The launcher's server object (IVSServer2) when the registry names no other.
constexpr CLSID CLSID_VSServer0{0x6B765302, 0x5653, 0x4B56, {0x8A, 0x20, 0x56, 0x53, 0, 0, 0, 2}};

#endif  // COMMIDDLEWARE_INTERFACES_VSINTERFACES_H_
