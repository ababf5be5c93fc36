// The texts of the statements that write a class's objects and links.
// Names are written as the catalogue gives them; the texts grow to whatever
// the names need.
#ifndef SQLMIDDLEWARE_NXSTATEMENTTEXTS_H_
#define SQLMIDDLEWARE_NXSTATEMENTTEXTS_H_

#include "KCString.h"
#include "catalogue/NXClass.h"

// "SELECT (INSERT INTO {:TrnName}.<class>)".
KCString NXInsertObjText(const NXClass& cls);

// "UPDATE {:TrnName}.<class> SET <clauses> WHERE id = :ObjID", a clause
// "[f] (:Set_f) = :Val_f" per field, joined by ", ": the class's own fields
// first, then its parent's, and so on up.  Reads the field lists as they
// are: the caller downloads them first.
KCString NXUpdateObjText(const NXClass& cls);

// "DELETE FROM {:TrnName}.<class> WHERE id = :ObjID".
KCString NXDeleteObjText(const NXClass& cls);

// The two fields of a link class that refer to a class, in the order of
// its own field list.
struct NXLinkFields {
    const NXField* first = nullptr;
    const NXField* second = nullptr;
};

// False when the class's own fields hold fewer or more than two such
// fields.
bool NXFindLinkFields(const NXClass& linkClass, NXLinkFields& fields);

// The parameter of a link field: its referenced class, "_" and its
// referenced field ("Task_id").
KCString NXLinkParamName(const NXField& field);

// "INSERT INTO {:TrnName}.<class> (<first>, <second>) VALUES (:<p1>, :<p2>)".
KCString NXCreateLinkText(const NXClass& linkClass, const NXLinkFields& fields);
// "DELETE FROM {:TrnName}.<class> WHERE <first>=:<p1> AND <second>=:<p2>".
KCString NXDeleteLinkText(const NXClass& linkClass, const NXLinkFields& fields);

// The statement that sends a batch of objects as one stream.
inline constexpr char16_t kNXBatchInsertText[] =
    u"PRAGMA BatchProgression TRUE;  CALL DeprecatedBatchInsert( TrnName: :TrnName, Stream: "
    u":Stream )";

#endif  // SQLMIDDLEWARE_NXSTATEMENTTEXTS_H_
