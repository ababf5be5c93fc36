// The values of the middleware's three MRU lists and the comparers of their
// keys:
//
//   NXObjectClassMru  object id -> class id, 4096 per server, under the
//                     server's object-class lock
//   NXStatementMru    the classes' prepared insert, update, delete and link
//                     statements, 256 per session; each class keeps the slot
//                     numbers of its own
//   NXCursorMru       prepared SELECT statements that no cursor uses, by
//                     their text, 64 per session
#ifndef SQLMIDDLEWARE_NXMRUENTRIES_H_
#define SQLMIDDLEWARE_NXMRUENTRIES_H_

#include "KCSmartPtr.h"
#include "KCString.h"
#include "SQLClient.h"
#include "WinTypes.h"
#include "core/NXMruList.h"

struct NXMruObjectClass {
    LONG objectId = 0;
    LONG classId = 0;
    // Its own slot while it is in the list, else kSQLMruNone.
    ULONG slot = kSQLMruNone;

    void MruAttach(ULONG ownSlot, ULONG&) { slot = ownSlot; }
    void MruDetach() { slot = kSQLMruNone; }
};

// Object ids as unsigned 32-bit numbers.
struct NXCmpObjectClass {
    using Key = ULONG;
    static Key KeyOf(const NXMruObjectClass& value) { return static_cast<ULONG>(value.objectId); }
    static bool Less(Key a, Key b) { return a < b; }
};

struct NXMruStatement {
    KCSmartPtr<SQLStatementI> statement;
    // The owner's slot variable while the entry is in the list: eviction
    // and Clear write kSQLMruNone there.
    ULONG* owner = nullptr;

    void MruAttach(ULONG, ULONG& slotVariable) { owner = &slotVariable; }
    void MruDetach() {
        if (owner != nullptr) {
            *owner = kSQLMruNone;
            owner = nullptr;
        }
    }
};

struct NXMruCursor {
    NXMruCursor() = default;
    NXMruCursor(const KCString& key, const KCSmartPtr<SQLStatementI>& statement)
        : key(key), statement(statement) {}

    // The statement's SQL text.
    KCString key;
    KCSmartPtr<SQLStatementI> statement;
    ULONG slot = kSQLMruNone;

    void MruAttach(ULONG ownSlot, ULONG&) { slot = ownSlot; }
    void MruDetach() { slot = kSQLMruNone; }
};

// Texts unit by unit, letter case counting.
struct SQLCmpCase {
    using Key = KCString;
    static const Key& KeyOf(const NXMruCursor& value) { return value.key; }
    static bool Less(const Key& a, const Key& b) { return a.Compare(b, KCString::kExact) < 0; }
};

using NXObjectClassMru =
    SQLMruList<NXMruObjectClass, SQLMruIndex<NXMruObjectClass, NXCmpObjectClass>>;
using NXStatementMru = SQLMruList<NXMruStatement, SQLMruNoIndex<NXMruStatement>>;
using NXCursorMru = SQLMruList<NXMruCursor, SQLMruIndex<NXMruCursor, SQLCmpCase>>;

inline constexpr ULONG kNXObjectClassMruSize = 4096;
inline constexpr ULONG kNXStatementMruSize = 256;
inline constexpr ULONG kNXCursorMruSize = 64;

#endif  // SQLMIDDLEWARE_NXMRUENTRIES_H_
