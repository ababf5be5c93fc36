// The signal definitions of a session's catalogue: counted records, held by
// the session's signals-by-name map and by the signal handles made from them.
#ifndef SQLMIDDLEWARE_NXSIGNAL_H_
#define SQLMIDDLEWARE_NXSIGNAL_H_

#include "KCContainers.h"
#include "KCCountedObject.h"
#include "KCSmartPtr.h"
#include "KCString.h"
#include "WinTypes.h"
#include "server/NXCatalogueRecords.h"

class NXSignalArg : public KCCountedObject {
  public:
    NXSignalArg(const KCString& name, const KCSmartPtr<NXType>& type, bool isMandatory,
                bool isArray)
        : name(name), type(type), isMandatory(isMandatory), isArray(isArray) {}

    const KCString name;
    // Null when the server names a type that its type list does not have.
    const KCSmartPtr<NXType> type;
    const bool isMandatory;
    const bool isArray;
};

class NXSignal : public KCCountedObject {
  public:
    using ArgVector = KCSmartPtrVector<KCSmartPtr<NXSignalArg>>;

    NXSignal(const KCString& name, bool isPublic) : name(name), isPublic(isPublic) {}

    const KCString name;
    const bool isPublic;
    // In the order of the signal's definition; filled by the session's
    // argument download, once and whole.
    ArgVector args;
    // Set once the download has read them, so that a signal without
    // arguments is not asked about again at each lookup.
    bool argsDownloaded = false;
};

#endif  // SQLMIDDLEWARE_NXSIGNAL_H_
