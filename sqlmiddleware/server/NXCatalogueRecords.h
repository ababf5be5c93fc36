// The server's catalogue of types and services, as the server object keeps
// it for all its sessions: counted records, held through KCSmartPtr.
#ifndef SQLMIDDLEWARE_NXCATALOGUERECORDS_H_
#define SQLMIDDLEWARE_NXCATALOGUERECORDS_H_

#include <set>

#include "KCContainers.h"
#include "KCCountedObject.h"
#include "KCSmartPtr.h"
#include "KCString.h"
#include "NXApiTypes.h"
#include "SQLValue.h"
#include "WinTypes.h"

// One value of an enumeration type.
struct NXEnum {
    LONG value;
    KCString text;
};

// Orders enumeration values by value, signed.
struct NXEnumByValue {
    bool operator()(const NXEnum& a, const NXEnum& b) const { return a.value < b.value; }
};

class NXType : public KCCountedObject {
  public:
    NXType(LONG uniqueNo, const KCString& name, SQLValueI::Kind kind, NXFieldType fieldType)
        : uniqueNo(uniqueNo), name(name), kind(kind), fieldType(fieldType) {}

    const LONG uniqueNo;
    const KCString name;
    // The SQL value kind of the type's values.
    const SQLValueI::Kind kind;
    const NXFieldType fieldType;
    // One entry per value, ordered by value; empty for a type that is not an
    // enumeration.
    std::set<NXEnum, NXEnumByValue> enums;
};

class NXServiceArg : public KCCountedObject {
  public:
    NXServiceArg(const KCString& name, const KCSmartPtr<NXType>& type, bool isMandatory,
                 bool isArray, const KCString& className)
        : name(name),
          type(type),
          isMandatory(isMandatory ? 1 : 0),
          isArray(isArray ? 1 : 0),
          className(className) {}

    const KCString name;
    // Null when the server names a type that its type list does not have.
    const KCSmartPtr<NXType> type;
    const BYTE isMandatory;
    const BYTE isArray;
    const KCString className;
};

class NXService : public KCCountedObject {
  public:
    using ArgVector = KCSmartPtrVector<KCSmartPtr<NXServiceArg>>;

    NXService(const KCString& name, bool isPrivate, bool isBlocking,
              const KCSmartPtr<NXType>& returnType)
        : name(name),
          isPrivate(isPrivate ? 1 : 0),
          isBlocking(isBlocking ? 1 : 0),
          returnType(returnType) {}

    const KCString name;
    const BYTE isPrivate;
    const BYTE isBlocking;
    // Null for a service that returns nothing.
    const KCSmartPtr<NXType> returnType;
    // In the server's order; filled by the server's argument download.
    ArgVector args;
};

#endif  // SQLMIDDLEWARE_NXCATALOGUERECORDS_H_
