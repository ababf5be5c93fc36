// The schema catalogue of one session: the classes ("tables") with their
// indexes, fields, default values and value lists, copied from the server's
// records and kept until the session goes, and the questions that go to a
// class's table interface each time.
//
// Class names are found without regard to case; the field caches are keyed
// by the name as given.  Arrays and texts handed out belong to the
// catalogue: each stays valid until the next call of its operation (the
// class names for the catalogue's life).  Calls come from one thread at a
// time, as calls on the session do.
#ifndef COMMIDDLEWARE_CATALOGUE_COMCATALOGUE_H_
#define COMMIDDLEWARE_CATALOGUE_COMCATALOGUE_H_

#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "KCString.h"
#include "NXApiTypes.h"
#include "apartment/KCComGitPtr.h"
#include "core/TempMemoryPool.h"
#include "interfaces/VSInterfaces.h"
#include "records/VSRecords.h"

class ComCatalogue {
  public:
    // Asks the server through `session`, which outlives the catalogue.
    explicit ComCatalogue(const KCComGitPtr<IKvsSession>& session) : session_(session) {}
    ComCatalogue(const ComCatalogue&) = delete;
    ComCatalogue& operator=(const ComCatalogue&) = delete;

    // Loads the class records (with their indexes, own fields and default
    // values) and the table interfaces; true when the class records came
    // without error.  An empty list is loaded again at its next use.
    bool RetrieveTableInfo();

    // Gives up the table interfaces: the server's session may end once the
    // session's own interfaces go too.
    void ReleaseTables() { tableInterfaces_.clear(); }

    // Keeps the values of each list; a list id that occurs twice keeps its
    // first values.
    void SetValueLists(const VS_ValueListVector& lists);

    // ---- Class names.
    // Whether the list has a class of that name.
    bool HasTable(const KCString& table) { return Find(table).has_value(); }
    // Sorted without regard to case, each name once.
    const NXChar** GetTableNames(UINT& count);
    // In the server's hierarchy order.
    const NXChar** GetTopoTableNames(UINT& count);
    // Direct subclasses, in the order of GetTableNames.
    const NXChar** GetDescendents(const KCString& table, UINT& count);
    // Whether `ancestor` is `table` or one of its bases; false for a table
    // the catalogue does not know.
    bool IsTableDescendentOf(const KCString& table, const KCString& ancestor);
    // The empty text for a class without base or not in the list.
    const NXChar* GetBaseClass(const KCString& table);
    // Null when no class has the id.
    const NXChar* GetClassNameW(int id);

    // ---- A class's cached properties; the stated value for an unknown class.
    NXVisibility GetClassVisibility(const KCString& table);  // 3
    LONG GetClassFlags(const KCString& table);               // 0
    NXAccess GetClassRootAccess(const KCString& table);      // 1
    NXAccess GetClassVersionAccess(const KCString& table);   // 1
    // -1 when the class is not in the list; asked of the server once.
    int LookupClassID(const KCString& table);

    // ---- Indexes.
    // The class record's indexes (not those added for link fields).
    const NXChar** GetGlobalIndexes(const KCString& table, UINT& count);
    const NXChar** GetIndexFields(const KCString& table, const KCString& index, bool longFormat,
                                  UINT& count);
    bool IsIndexUnique(const KCString& table, const KCString& index);

    // ---- Fields.
    // With inherited fields: the root class's first, then each subclass's
    // own down to the class.  Null and 0 when the server has none for it.
    const FieldInfo* GetFields(const KCString& table, bool withInherited, UINT& count,
                               bool chronological);
    const RecordField* GetDefaultFieldValue(const KCString& table, const KCString& field);
    // The class's field of that name, its own or inherited, found without
    // regard to case; null for a class not in the list or a name that none
    // of its fields bears.  Valid for the catalogue's life.
    const FieldInfo* FindField(const KCString& table, const KCString& field);

    // ---- Questions for the class's table interface, asked each time.
    // -1 for a class the session does not know or a count the server
    // refuses: 0 is the count of a class without objects.
    LONG GetRootTableRecordCount(const KCString& table);
    bool IsFieldValid(const KCString& table, const KCString& expression);
    NXFieldType GetVirtualFieldType(const KCString& table, const KCString& expression);

    // ---- Signal definitions, asked of the server until it has given some.
    const NXChar** GetAvailableSignals(UINT& count);
    // The arguments of the signal found without regard to case; null and 0
    // for an unknown signal.
    const SvcArgInfo* GetSignalArguments(const KCString& signal, UINT& count);

    // ---- For the session's transactions and cursors.
    // The class's table interface for the calling apartment, matched by the
    // class's position in the list; null for a class not in the list or
    // without an interface.
    com::Ptr<IKvsTable> FindTable(const KCString& table);
    // Appends the converted records to `out`, their texts kept in `texts`,
    // which the caller keeps as long as the fields.  For a class of the list
    // (the empty name is none) the link fields become its local indexes and
    // the default values its defaults.
    void DecodeFieldDescription(std::vector<FieldInfo>& out, std::deque<KCString>& texts,
                                const VS_FieldInfoVector& records, const KCString& table);

    // ---- Value lists.
    const int* GetValueList(int listId, UINT& count);
    // The list's text for `value`, cached by the pair once the server gave
    // a text that is not empty.  Valid until the calling thread's next call.
    const NXChar* GetValueListText(int listId, int value);

  private:
    struct IndexInfo {
        bool global = true;
        KCString name;
        bool unique = false;
        std::vector<KCString> fields;
    };
    struct TableInfo {
        KCString name;
        KCString baseClass;
        NXVisibility visibility{};
        int classId = -1;
        NXAccess rootAccess{};
        NXAccess versionAccess{};
        std::vector<IndexInfo> indexes;
        LONG flags = 0;
        std::map<KCString, RecordField, KCStringCompare<KCString::kExact>> defaults;
    };
    struct SignalInfo {
        KCString name;
        std::vector<SvcArgInfo> args;
    };
    using Fields = std::vector<FieldInfo>;
    using NameMap = std::map<KCString, std::size_t, KCStringCompare<KCString::kNoCase>>;

    // The table list, loaded while it is empty.
    std::vector<TableInfo>& Tables();
    // The signal definitions, loaded while there are none.
    const std::vector<SignalInfo>& Signals();
    // The class's position in the table list.
    std::optional<std::size_t> Find(const KCString& table);
    TableInfo* FindInfo(const KCString& table);
    // The mapped result of asking the server for the class's own fields.
    int LoadFieldInfo(Fields& out, const KCString& table, bool chronological);
    // The class's own fields, loaded at their first use; null when the
    // server has none for it.
    const Fields* OwnFields(const KCString& table, bool chronological);
    // The class's fields after those of its bases, the root's first.
    const Fields& AllFields(const KCString& table, const Fields& own);
    // The empty text for a class without base or not in the list.
    KCString BaseOf(const KCString& table);
    template <class Strings>
    const NXChar** Pointers(const Strings& names, UINT& count);

    const KCComGitPtr<IKvsSession>& session_;
    std::vector<TableInfo> tables_;
    NameMap nameIndex_;
    std::vector<KCComGitPtr<IKvsTable>> tableInterfaces_;
    std::map<KCString, Fields, KCStringCompare<KCString::kExact>> ownFields_;
    std::map<KCString, Fields, KCStringCompare<KCString::kExact>> allFields_;
    std::map<KCString, std::vector<KCString>, KCStringCompare<KCString::kNoCase>> subclasses_;
    std::map<int, std::vector<int>> valueLists_;
    std::map<std::pair<int, int>, KCString> valueListTexts_;
    std::vector<SignalInfo> signals_;
    std::vector<const NXChar*> signalNamesOut_;
    std::vector<SvcArgInfo> signalArgsOut_;
    // The texts of the cached fields and signal arguments, for the
    // catalogue's life.
    std::deque<KCString> texts_;
    TempMemoryPool defaultsPool_;

    std::vector<KCString> tableNames_;
    std::vector<const NXChar*> tableNamesOut_;
    bool tableNamesBuilt_ = false;
    std::vector<KCString> topoNames_;
    std::vector<const NXChar*> topoNamesOut_;
    bool topoNamesBuilt_ = false;
    std::vector<const NXChar*> arrayOut_;
    std::vector<KCString> indexFields_;
    std::vector<int> valueListOut_;
    KCString baseClass_;
};

#endif  // COMMIDDLEWARE_CATALOGUE_COMCATALOGUE_H_
