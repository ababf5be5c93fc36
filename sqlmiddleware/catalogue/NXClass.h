// The records of a session's catalogue of classes: NXClass with its own
// fields (NXField) and its indexes (NXIndex).  They are counted; the
// session's maps hold the classes, a class holds its fields and indexes, and
// the type records that fields point to are the server's.  Parent pointers,
// the field-by-name map and an index's owner and key pointers hold no count,
// so no counted cycle exists.
//
// A record is filled by its download and read, unchanged, for the rest of the
// session's life; the only later writes are the caches noted below.
#ifndef SQLMIDDLEWARE_NXCLASS_H_
#define SQLMIDDLEWARE_NXCLASS_H_

#include <map>
#include <vector>

#include "KCCountedObject.h"
#include "KCSmartPtr.h"
#include "KCString.h"
#include "NXApiTypes.h"
#include "WinTypes.h"
#include "core/NXMruList.h"
#include "server/NXCatalogueRecords.h"

class NXClass;

// Bits of NXClass::flags, as the client API's class flags give them.
enum NXClassFlag : LONG {
    kNXClassVirtual = 1,
    kNXClassComputed = 2,
    kNXClassPrivate = 4,
    kNXClassNN = 8,
    kNXClassTransient = 16,
    kNXClassBuiltIn = 32,
};

// The NXVisibility code of the server's two flags.
LONG NXVisibilityOf(bool isNoImport, bool isNoExport);
// The NXAccess code of a class's access on the server (0, 1, other).
LONG NXClassAccessOf(LONG serverValue);
// The same for a field, which also knows the server's value 3.
LONG NXFieldAccessOf(LONG serverValue);

class NXField : public KCCountedObject {
  public:
    KCString name;
    // Null when the server's type catalogue has no type of the field's
    // number.
    KCSmartPtr<NXType> type;
    BYTE isRequired = 0;
    LONG visibility = 2;
    LONG rootAccess = 3;
    LONG versionAccess = 3;
    // The referenced class of a reference field, else empty.
    KCString refClassName;
    KCString refFieldName;
    LONG maxLength = 0;
    BYTE isComputed = 0;
    // FieldInfoFlags: required, computed, private, built in.
    LONG flags = 0;
    // As text; empty when the field has none.
    KCString defaultValue;
};

class NXIndex : public KCCountedObject {
  public:
    struct Field {
        // As the server names it.
        KCString name;
        bool ascending = true;
        bool skip = false;
    };
    using FieldList = std::vector<Field>;

    NXIndex(const KCString& name, NXClass* ownerClass, bool isGlobal)
        : name(name), ownerClass(ownerClass), isGlobal(isGlobal) {}

    const KCString name;
    // The class whose download made the index.
    NXClass* const ownerClass;
    // Global indexes are over a class's objects; the others (local indexes)
    // are its links to other classes.
    const bool isGlobal;
    BYTE isPrimary = 0;
    BYTE isUnique = 0;
    BYTE isNN = 0;
    BYTE isComputed = 0;
    BYTE isRequired = 0;
    // A local index's link: the class and field it refers to and the name
    // of its NN link; empty for global indexes.
    KCString refClassName;
    KCString refFieldName;
    KCString nnLinkName;
    // The index's fields as they apply to each class; a class without a
    // list of its own uses its nearest ancestor's.
    std::map<const NXClass*, FieldList> fieldsByClass;

    // The list of `cls`, else of its nearest ancestor that has one; empty
    // when none has.
    const FieldList& GetFieldVR(const NXClass* cls) const;
};

class NXClass : public KCCountedObject {
  public:
    using FieldVector = std::vector<KCSmartPtr<NXField>>;
    using IndexVector = std::vector<KCSmartPtr<NXIndex>>;

    LONG id = 0;
    KCString name;
    // Empty for a root class.
    KCString parentName;
    // Null for a root class, and for one whose parent the server did not
    // list.
    NXClass* parent = nullptr;
    LONG visibility = 2;
    LONG rootAccess = 3;
    LONG versionAccess = 3;
    // NXClassFlag bits.
    LONG flags = 0;
    // The name of the primary index and of the class that defines it; either
    // may be empty.
    KCString primaryIndexName;
    KCString primarySrcClass;
    // The number of ancestors.
    LONG depth = -1;

    // The class's own fields, ordered by name (letter case aside); equal
    // names keep the newer first.
    FieldVector fields;
    bool fieldsDownloaded = false;
    // Its local and global indexes, ordered by name likewise.
    IndexVector localIndexes;
    bool localIndexesDownloaded = false;
    IndexVector globalIndexes;
    bool globalIndexesDownloaded = false;
    // Resolved by the first lookup of the primary index, then kept.
    KCSmartPtr<NXIndex> primaryIndex;
    // Set while the class's global-index download runs, so that an answer
    // that refers back to the class cannot make it run again inside itself.
    bool indexDownloadRunning = false;

    // The slots of the class's prepared statements in the session's
    // statement cache; kSQLMruNone while a statement is not cached.
    ULONG insertSlot = kSQLMruNone;
    ULONG updateSlot = kSQLMruNone;
    ULONG deleteSlot = kSQLMruNone;
    ULONG createLinkSlot = kSQLMruNone;
    ULONG deleteLinkSlot = kSQLMruNone;

    // The field lists that NXGetFields gives, in the session's field-list
    // pool: the class alone, and the class with its ancestors.
    const FieldInfo* ownFieldInfos = nullptr;
    ULONG ownFieldInfoCount = 0;
    const FieldInfo* allFieldInfos = nullptr;
    ULONG allFieldInfoCount = 0;

    // The own field of that name (the newest of equal names); null when
    // there is none.
    NXField* FindOwnField(const KCString& fieldName) const;
    // The own index of that name: a global index before a local one, and of
    // equal names the first in order.  Null when there is none.
    NXIndex* FindOwnIndex(const KCString& indexName) const;

    // Replaces the own fields by `downloaded`, given in the server's order
    // and kept ordered by name.
    void SetFields(const FieldVector& downloaded);
    // Inserts an index into the ordered list of its kind.
    void AddIndex(const KCSmartPtr<NXIndex>& index);
    // Whether the class is `ancestorName` or descends from it.
    bool IsDescendentOf(const KCString& ancestorName) const;

  private:
    using ByName = KCStringCompare<KCString::kNoCase>;

    std::map<KCString, NXField*, ByName> fieldsByName_;
    std::map<KCString, NXIndex*, ByName> globalIndexesByName_;
    std::map<KCString, NXIndex*, ByName> localIndexesByName_;
};

#endif  // SQLMIDDLEWARE_NXCLASS_H_
