// Result pools: the memory behind the strings, arrays and records that the
// client API returns and the caller never frees.
//
//   NXMemPool    an arena of blocks, freed all at once
//   NXMemPoolV   a ring of pools; each function that returns memory keeps
//                one ring of kNXResultRingSize pools as a function-local
//                static and takes the next pool for each call, so a result
//                survives 31 further calls of its function and is freed by
//                the 32nd, while calls of other functions never touch it:
//
//       static NXMemPoolV glbMemPoolV(kNXResultRingSize);
//       NXMemPool& pool = glbMemPoolV.PickOne();
//       return pool.AllocString(text);
//
// The same pool type is the scratch arena of event delivery and the home of
// the conversions between API values and SQL values, whose strings and blobs
// it holds.
#ifndef SQLMIDDLEWARE_NXMEMPOOL_H_
#define SQLMIDDLEWARE_NXMEMPOOL_H_

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "KCContainers.h"
#include "KCString.h"
#include "NXApiTypes.h"
#include "SQLClient.h"
#include "SQLValue.h"
#include "WinTypes.h"

class NXConditionObjectFinder;
class NXConditionSqlWriter;
class NXField;
class NXIndex;
class NXClass;
class NXSESSIONImpl;

inline constexpr ULONG kNXResultRingSize = 32;

class NXMemPool {
  public:
    NXMemPool() = default;
    ~NXMemPool() = default;
    NXMemPool(const NXMemPool&) = delete;
    NXMemPool& operator=(const NXMemPool&) = delete;

    // A block of `size` bytes that lives until FreeAll; null for a size of 0
    // and when memory runs out.
    void* Alloc(ULONG size);
    // Frees every block handed out; the pool stays usable.
    void FreeAll() { blocks_.clear(); }
    std::size_t BlockCount() const { return blocks_.size(); }
    // Whether `block` is the start of a block this pool handed out and has
    // not freed yet.
    bool HoldsBlock(const void* block) const { return BlockSize(block) != 0; }
    // The size of that block; 0 for anything else.
    ULONG BlockSize(const void* block) const;

    // `count` zeroed elements; null for 0.  Throws std::bad_alloc when
    // memory runs out or the size does not fit 32 bits.
    template <class T>
    T* AllocArray(ULONG count) {
        static_assert(std::is_trivially_copyable_v<T>, "pools hold plain records");
        if (count == 0) {
            return nullptr;
        }
        if (count > 0xFFFFFFFFu / sizeof(T)) {
            throw std::bad_alloc();
        }
        return static_cast<T*>(AllocZeroed(static_cast<ULONG>(count * sizeof(T))));
    }

    // A copy of `text` as an API string in the form strings have now:
    // 16-bit units while wide strings are on, otherwise the text in the
    // system code page (UTF-8), NUL-terminated either way.  Never null;
    // throws std::bad_alloc when memory runs out.
    const NXChar* AllocString(const KCString& text);

    // The unique-code block of an error record: the unique code, its NUL,
    // then the message and its NUL, in one block in the form strings have
    // now.  The record's text is read back with NXFormatError.
    const NXChar* AllocUniqueCodeAndMessage(const KCString& uniqueCode, const KCString& message);

    // ---- Conversions between API values and SQL values ----------------

    // The API field type of a result column, or of a value kind with the
    // column flags given.
    static NXFieldType GetFieldType(const SQLColumnDefI& column);
    static NXFieldType GetFieldType(SQLValueI::Kind kind, bool isID, bool isEnum, bool isMoney,
                                    bool isFK);

    // Fills `field` from `value` read as the type `wanted` (17: the type of
    // the value's own kind).  A null value gives type 13; an enumeration is
    // delivered as an int; a record id or object reference of 0 becomes the
    // NullPointer option's value; strings and blobs are copied into this
    // pool.  A value whose kind does not hold the wanted type is read by its
    // own kind: numbers are converted, a string field gets the value's text.
    void FillRecordFieldFromSQLValue(const SQLValueI& value, NXFieldType wanted,
                                     RecordField& field);

    // Whether an API value of `type` holds something to write: false for
    // type 0, a link and codes this library does not know, which a write
    // refuses rather than write a value the caller never gave.
    static bool HoldsValue(NXFieldType type);

    // The statement parameter for an API value of `type`.  A record id or
    // reference of -1 is sent as 0; a condition (type 12) is resolved to the
    // record id of the object it finds in `transaction` (0 without a
    // transaction); a blob takes `blobLength` bytes.  Types without an SQL
    // form, and a null `value`, give an UNDEFINED value.
    static void BuildSQLValueFromFieldValue(NXFieldType type, const FieldValue* value,
                                            SQLValue& out, ULONG blobLength,
                                            NXConditionObjectFinder* transaction,
                                            const KCString& className);

    // The SQL literal of an API value of type `valueType` written into a
    // field of type `fieldType` (see NXValueConversion.cpp for the table).
    // A string value is text written by the caller; a reference given as a
    // string is a condition on `className`, read by `session` (may be null:
    // only a record id is read then) and written by it.  The empty text when
    // nothing can be written.
    static void BuildSQLStrValFromFieldValue(NXFieldType valueType, const FieldValue* value,
                                             NXFieldType fieldType, const KCString& className,
                                             NXConditionSqlWriter* session, KCString& out);

    // ---- Field descriptions (NXCatalogueFieldInfo.cpp) --------------------

    // The description of a field of the catalogue under `name`: a name that
    // differs from the field's own marks a computed column.
    void FillFieldInfo(const NXField& field, const KCString& name, FieldInfo& info);
    // The description of a link (a local index) as a field of type 14.
    void FillFieldInfo(const NXIndex& link, FieldInfo& info);
    // The description of a result column: a column named by a chain of
    // fields of `cls` (may be null) in the catalogue of `session` is that
    // field under the column's name; any other column is a computed value of
    // the column's own type.
    void FillFieldInfo(NXSESSIONImpl& session, NXClass* cls, const SQLColumnDefI& column,
                       FieldInfo& info);

    // ---- Events ---------------------------------------------------------

    // Type 1, the error's code, one string argument with its text.
    NXEvent* MakeEventFromSQLError(const SQLErrorI& error);
    // Type 5 for notification 110 (number 0, each value in its own type),
    // 6 for 111, 3 for any other id (each value as its text).
    NXEvent* MakeEventFromSQLValues(SQLNotifCallBackI::NotifID id,
                                    const KCPointerVector<SQLValueI*>& values);

  private:
    void* AllocZeroed(ULONG size);
    // The texts one after the other, each with its NUL, in one block.
    const NXChar* AllocTexts(std::initializer_list<const KCString*> texts);

    struct Block {
        std::unique_ptr<BYTE[]> bytes;
        ULONG size;
    };
    std::vector<Block> blocks_;
};

class NXMemPoolV {
  public:
    explicit NXMemPoolV(ULONG count);
    NXMemPoolV(const NXMemPoolV&) = delete;
    NXMemPoolV& operator=(const NXMemPoolV&) = delete;

    // Empties the next pool of the ring and hands it out.  Rings of all
    // functions share one lock, held only for the pick: the allocations run
    // unlocked, each call having a pool of its own unless a ring's size of
    // calls of one function overlap.
    NXMemPool& PickOne();
    // The pool of the ring that holds `block`; null when none does.  How a
    // result's lifetime is seen from outside.
    const NXMemPool* PoolHolding(const void* block) const;
    // The size of `block` when a pool of the ring holds it; 0 otherwise.
    ULONG BlockSize(const void* block) const;

  private:
    std::vector<std::unique_ptr<NXMemPool>> pools_;
    ULONG next_ = 0;
};

#endif  // SQLMIDDLEWARE_NXMEMPOOL_H_
