// The framework's basic types: its text, its enumerations and the mark of
// what the framework library exports.
//
// The framework library is one shared library in the process; the host and
// every adapter library link it, so that there is one global error list and
// one set of framework objects.  Its classes are exported (ZTX_API); the
// adapters derive from them and call them across the library boundary.
#ifndef PLATFORM_ZTX_VALUES_ZTXTYPES_H_
#define PLATFORM_ZTX_VALUES_ZTXTYPES_H_

#include <string>

#define ZTX_API __attribute__((visibility("default")))

// Framework text: 16-bit units, as every wide string of the system.
using ZTXString = std::u16string;

namespace ZTX {

// The type of a framework value.  12 is not used by either adapter.
enum DataType : int {
    kEmpty = 0,
    kBoolean = 1,
    kInteger = 2,
    kFloat = 3,
    kDateTime = 4,
    kDuration = 5,
    kString = 6,
    kWideString = 7,  // a string as 6 in every respect
    kEnumeration = 8,
    kVector = 9,
    kObject = 10,
    kBlob = 11,
    kNull = 13,
    kDate = 14,
    kTime = 15,
};

// How a value holds what it is given: the caller's own pointer, its own
// copy, or the caller's allocation, which it frees at the end.
enum AllocType : int {
    kBorrow = 0,
    kCopy = 1,
    kTakeOwnership = 2,
};

// The severity of a status; success is the empty status.
enum StatusType : int {
    kSuccess = 0,
    kWarning = 1,
    kError = 2,
    kFatal = 3,
};

// The kind of a class, as an adapter reports it.
enum ClassType : int {
    kRegularClass = 1,
    kUnindexedClass = 2,  // a class without global indexes
    kVirtualClass = 4,    // a class the back end has no identifier for
    kLinkClass = 8,       // the objects are links between two other objects
};

// Scopes that adapters pass through; the framework gives them no meaning of
// its own.
enum ClassScope : int {};
enum SearchScope : int {};

// The state of a service run; 0 before its first start.
enum ServiceState : int {
    kServiceIdle = 0,
    kServiceRunning = 1,
    kServiceFinished = 2,
    kServiceStopped = 3,
};

}  // namespace ZTX

#endif  // PLATFORM_ZTX_VALUES_ZTXTYPES_H_
