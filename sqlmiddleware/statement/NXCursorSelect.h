// NXCursorSelect: the text of a cursor's SELECT, with the constants of its
// filter, for example
//
//     SELECT name, owner.name, cls AS NXClsField, id AS NXIdField
//     FROM {:TrnName}.Task AS NXCursorClass WHERE TRUE ORDER BY name, due DESC
//
// The FROM clause names the class, or for a child cursor the path from the
// parent object's class through links, fields and bracketed classes
// ("Project.tasks"), whose first link the dialect calls SQLIndexChain1.
// A class that the catalogue does not have is written as a bracketed
// identifier, and an index or path that does not lead anywhere as the
// bracketed identifier "[Index '<name>' not valid]", so that the server
// refuses the statement naming it.  A filter that holds a Count() or
// Contains() of a link that leads nowhere, and a sort or distinct field
// that does not read as a chain of names, are refused before the text is
// sent, in the words the server gives when it reads such a name itself.
//
// The columns are the fields asked for, then the class column when asked,
// then the record id; the simple form (SimpleCursorFields) writes a field
// that reads as a chain of names as it stands, and translates any other.
// With distinct fields the rows are grouped by them and every other column
// is the smallest value of its group (MIN, cast to the field's kind).  The
// order is the sort fields', else the index's; the option
// DisableCursorOrderBy leaves it out.
#ifndef SQLMIDDLEWARE_NXCURSORSELECT_H_
#define SQLMIDDLEWARE_NXCURSORSELECT_H_

#include <vector>

#include "KCString.h"
#include "SQLClient.h"
#include "WinTypes.h"
#include "catalogue/NXClass.h"
#include "condition/NXCExpr.h"

class NXSESSIONImpl;
class NXTRNHDLImpl;
struct NXSortOrder;

// The aliases of a cursor's class column and record-id column.
inline constexpr char16_t glbClsAlias[] = u"NXClsField";
inline constexpr char16_t glbIdAlias[] = u"NXIdField";

class NXCursorSelect {
  public:
    // `sort` may be null; it must outlive the builder.
    NXCursorSelect(NXSESSIONImpl& session, const NXSortOrder* sort, bool withClassColumn,
                   bool withOrder);

    // Writes the text.  `parentId` 0 reads from the class `tableName`,
    // ordered by its index `indexName` when one is named; otherwise from the
    // end of the path `indexName` that starts at the object `parentId`
    // (its class asked in `transaction`), and an empty `tableName` receives
    // the name of the class there.  False, with the cause in `error`, when
    // the parent object's class cannot be found, when a Count() or
    // Contains() of the filter names a link that leads nowhere, or when a
    // sort or distinct field cannot name a field of the class (9011).
    bool Build(LONG parentId, const NXTRNHDLImpl& transaction, KCString& tableName,
               const KCString& indexName, const std::vector<KCString>& fields, SQLErrorPtr& error);

    const KCString& Text() const { return text_; }
    // The filter's constants, named as the text names them.
    const NXCExpr::ConstValues& Constants() const { return constants_; }

  private:
    // The FROM text of a cursor over a class.
    KCString ClassFrom(const KCString& tableName, const KCString& indexName);
    // The FROM text of a child cursor from a parent of class `parentClass`.
    KCString PathFrom(NXClass& parentClass, KCString& tableName, const KCString& path);
    // Follows one segment of a path from `current`; false when it leads
    // nowhere.
    bool FollowSegment(const KCString& segment, NXClass*& current, KCString& from);

    void AppendColumns(const std::vector<KCString>& fields);
    // A column that is not a distinct field: its smallest value, cast to
    // its kind when the kind is known.
    KCString Aggregate(const KCString& field);
    void AppendWhere(bool isChild);
    void AppendGroupAndOrder();

    // The first sort or distinct field that does not read as a chain of
    // names; null when each does, or when the class is unknown, which the
    // server refuses first.
    const KCString* UnreadableOrderField();
    // Whether `field` reads as a chain of names.
    bool IsChain(const KCString& field);

    bool IsDistinct() const;
    KCString Translate(const KCString& field);

    NXSESSIONImpl& session_;
    const NXSortOrder* const sort_;
    const bool withClassColumn_;
    const bool withOrder_;

    // The class the rows are of; null when unknown.
    NXClass* target_ = nullptr;
    // The index whose fields order the rows when no sort field does.
    NXIndex* orderIndex_ = nullptr;
    KCString text_;
    NXCExpr::ConstValues constants_;
    // The refusal of the first link of the filter that leads nowhere.
    SQLErrorPtr unknownLink_;
};

#endif  // SQLMIDDLEWARE_NXCURSORSELECT_H_
