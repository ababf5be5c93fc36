// The rows of the schema catalogue: each one question of the catalogue of
// the session that the handle names.
#ifndef COMMIDDLEWARE_CATALOGUE_CATALOGUEROWCALLS_H_
#define COMMIDDLEWARE_CATALOGUE_CATALOGUEROWCALLS_H_

#include "core/ComFrame.h"
#include "core/CvtOut.h"
#include "server/ServerRowCalls.h"
#include "session/APISession_COM.h"

// A catalogue row's call: Ask(catalogue, arguments...) gives its answer.
template <class Ask>
struct CatalogueCall {
    using Object = APISession_COM;
    // The handle parameter has no name because an Ask needs just the catalogue. The arguments
    // after it are passed on in their order, so the parameters of an Answer after the catalogue
    // must match the arguments of its row.
    template <class... Args>
    static auto Call(TempMemoryPool& pool, APISession_COM& session, NXSESSION_HDLS*, Args... args) {
        return Ask::Answer(pool, session.Catalogue(), args...);
    }
};

// Names come in the hierarchy order that the server gave, not sorted. The lambda hands the
// catalogue a reference to write the count to, while the caller's own pointer goes to ServerNames.
struct HierTableNamesAsk {
    static const NXChar** Answer(TempMemoryPool& pool, ComCatalogue& catalogue, UINT* count) {
        return ServerNames(pool, count, [&](UINT& n) { return catalogue.GetTopoTableNames(n); });
    }
};
// The row takes its Call from CatalogueCall by inheritance. Such a specialization has to be seen
// before the first use of ComRowCall for that row, or the program is ill-formed.
template <>
struct ComRowCall<NXRow::NXGetHierTableNames> : CatalogueCall<HierTableNamesAsk> {};

// Unlike the hierarchy order above, these names are sorted without regard to case, and names that
// differ in case alone appear once.
struct TableNamesAsk {
    static const NXChar** Answer(TempMemoryPool& pool, ComCatalogue& catalogue, UINT* count) {
        return ServerNames(pool, count, [&](UINT& n) { return catalogue.GetTableNames(n); });
    }
};
template <>
struct ComRowCall<NXRow::NXGetTableNames> : CatalogueCall<TableNamesAsk> {};

// Gives the indexes that the server listed for the table. The indexes the catalogue derives from
// link fields are marked as not global and stay out of this answer.
struct GlobalIndexesAsk {
    static const NXChar** Answer(TempMemoryPool& pool, ComCatalogue& catalogue, const NXChar* table,
                                 UINT* count) {
        return ServerNames(pool, count,
                           [&](UINT& n) { return catalogue.GetGlobalIndexes(KCString(table), n); });
    }
};
template <>
struct ComRowCall<NXRow::NXGetGlobalIndexes> : CatalogueCall<GlobalIndexesAsk> {};

// A nonzero longFormat makes the catalogue pass over its cached index and put the question to the
// table on the server.
struct IndexFieldsAsk {
    static const NXChar** Answer(TempMemoryPool& pool, ComCatalogue& catalogue, const NXChar* table,
                                 const NXChar* index, int longFormat, UINT* count) {
        return ServerNames(pool, count, [&](UINT& n) {
            return catalogue.GetIndexFields(KCString(table), KCString(index), longFormat != 0, n);
        });
    }
};
template <>
struct ComRowCall<NXRow::NXGetIndexFields> : CatalogueCall<IndexFieldsAsk> {};

// Gives direct subclasses, not the whole subtree: if B derives from A and C from B, asking for A
// yields B but not C.
struct DescendentsAsk {
    static const NXChar** Answer(TempMemoryPool& pool, ComCatalogue& catalogue, const NXChar* table,
                                 UINT* count) {
        return ServerNames(pool, count,
                           [&](UINT& n) { return catalogue.GetDescendents(KCString(table), n); });
    }
};
template <>
struct ComRowCall<NXRow::NXGetDescendents> : CatalogueCall<DescendentsAsk> {};

// Fields with their count out-parameter.
inline const FieldInfo* CatalogueFields(TempMemoryPool& pool, ComCatalogue& catalogue,
                                        const NXChar* table, bool withInherited, bool chronological,
                                        UINT* prmRetCountP) {
    // The catalogue writes its count through a reference, so a local takes it. That way the
    // conversion below has the length even when the caller passed no count pointer.
    UINT count = 0;
    const FieldInfo* fields =
        catalogue.GetFields(KCString(table), withInherited, count, chronological);
    if (prmRetCountP != nullptr) {
        *prmRetCountP = count;
    }
    return CvtOutN(pool, fields, &count);
}

// With withInherited 0 the answer holds the class's own fields; with another value the fields of
// its bases stand in front of them.
struct FieldsAsk {
    static const FieldInfo* Answer(TempMemoryPool& pool, ComCatalogue& catalogue,
                                   const NXChar* table, int withInherited, UINT* count) {
        return CatalogueFields(pool, catalogue, table, withInherited != 0, false, count);
    }
};
template <>
struct ComRowCall<NXRow::NXGetFields> : CatalogueCall<FieldsAsk> {};

// Fields of base classes are left out here, as withInherited is fixed to false.
struct FieldsChronoAsk {
    static const FieldInfo* Answer(TempMemoryPool& pool, ComCatalogue& catalogue,
                                   const NXChar* table, UINT* count) {
        return CatalogueFields(pool, catalogue, table, false, true, count);
    }
};
template <>
struct ComRowCall<NXRow::NXGetFieldsChrono> : CatalogueCall<FieldsChronoAsk> {};

// The pool is not used: the result points into a buffer of the catalogue, which the next value
// list question to the same catalogue overwrites. A caller that needs the values longer has to
// copy them.
struct ValueListAsk {
    static const int* Answer(TempMemoryPool&, ComCatalogue& catalogue, int listId, UINT* count) {
        UINT found = 0;
        const int* values = catalogue.GetValueList(listId, found);
        if (count != nullptr) {
            *count = found;
        }
        return values;
    }
};
template <>
struct ComRowCall<NXRow::NXGetValueList> : CatalogueCall<ValueListAsk> {};

// The text may come from the catalogue's cache or from the server; in both cases it goes through
// the pool conversion before it reaches the caller.
struct ValueListTextAsk {
    static const NXChar* Answer(TempMemoryPool& pool, ComCatalogue& catalogue, int listId,
                                int value) {
        return CvtOut_CSTR(pool, catalogue.GetValueListText(listId, value), true);
    }
};
template <>
struct ComRowCall<NXRow::NXGetValueListText> : CatalogueCall<ValueListTextAsk> {};

// A root class and an unknown class look the same here, since the catalogue answers both with an
// empty base name.
struct BaseClassAsk {
    static const NXChar* Answer(TempMemoryPool& pool, ComCatalogue& catalogue,
                                const NXChar* table) {
        return CvtOut_CSTR(pool, catalogue.GetBaseClass(KCString(table)), true);
    }
};
template <>
struct ComRowCall<NXRow::NXGetBaseClass> : CatalogueCall<BaseClassAsk> {};

// The answer is -1 for an unknown class, and also when the server gives no id for a known one.
struct ClassIDAsk {
    static int Answer(TempMemoryPool&, ComCatalogue& catalogue, const NXChar* table) {
        return catalogue.LookupClassID(KCString(table));
    }
};
template <>
struct ComRowCall<NXRow::NXGetClassID> : CatalogueCall<ClassIDAsk> {};

// An unknown class answers 0, which a caller cannot tell from a class that has no flag set.
struct ClassFlagsAsk {
    static LONG Answer(TempMemoryPool&, ComCatalogue& catalogue, const NXChar* table) {
        return catalogue.GetClassFlags(KCString(table));
    }
};
template <>
struct ComRowCall<NXRow::NXGetClassFlags> : CatalogueCall<ClassFlagsAsk> {};

struct ClassNameAsk {
    static const NXChar* Answer(TempMemoryPool& pool, ComCatalogue& catalogue, int id) {
        // Null means that no class has this id. It is tested before the conversion so that the
        // caller gets null itself and not a converted text.
        const NXChar* name = catalogue.GetClassNameW(id);
        return name != nullptr ? CvtOut_CSTR(pool, name, true) : nullptr;
    }
};
template <>
struct ComRowCall<NXRow::NXGetClassName> : CatalogueCall<ClassNameAsk> {};

struct ClassVisibilityAsk {
    static NXVisibility Answer(TempMemoryPool&, ComCatalogue& catalogue, const NXChar* table) {
        return catalogue.GetClassVisibility(KCString(table));
    }
};
template <>
struct ComRowCall<NXRow::NXGetClassVisibility> : CatalogueCall<ClassVisibilityAsk> {};

struct ClassRootAccessAsk {
    static NXAccess Answer(TempMemoryPool&, ComCatalogue& catalogue, const NXChar* table) {
        return catalogue.GetClassRootAccess(KCString(table));
    }
};
template <>
struct ComRowCall<NXRow::NXGetClassRootAccess> : CatalogueCall<ClassRootAccessAsk> {};

struct ClassVersionAccessAsk {
    static NXAccess Answer(TempMemoryPool&, ComCatalogue& catalogue, const NXChar* table) {
        return catalogue.GetClassVersionAccess(KCString(table));
    }
};
template <>
struct ComRowCall<NXRow::NXGetClassVersionAccess> : CatalogueCall<ClassVersionAccessAsk> {};

// The answer is 0 for an index that is not unique and also for a table the catalogue does not
// know.
struct IndexUniqueAsk {
    static int Answer(TempMemoryPool&, ComCatalogue& catalogue, const NXChar* table,
                      const NXChar* index) {
        return catalogue.IsIndexUnique(KCString(table), KCString(index)) ? 1 : 0;
    }
};
template <>
struct ComRowCall<NXRow::NXIsIndexUnique> : CatalogueCall<IndexUniqueAsk> {};

struct VirtualFieldValidAsk {
    static int Answer(TempMemoryPool&, ComCatalogue& catalogue, const NXChar* table,
                      const NXChar* expression) {
        return catalogue.IsFieldValid(KCString(table), KCString(expression)) ? 1 : 0;
    }
};
template <>
struct ComRowCall<NXRow::NXIsVirtualFieldValid> : CatalogueCall<VirtualFieldValidAsk> {};

// For an unknown table or a refused question the result is whatever API type VS_FT_NONE converts
// to.
struct VirtualFieldTypeAsk {
    static NXFieldType Answer(TempMemoryPool&, ComCatalogue& catalogue, const NXChar* table,
                              const NXChar* expression) {
        return catalogue.GetVirtualFieldType(KCString(table), KCString(expression));
    }
};
template <>
struct ComRowCall<NXRow::NXGetVirtualFieldType> : CatalogueCall<VirtualFieldTypeAsk> {};

// A known class counts as its own descendant, so the same known name given twice yields 1; an
// unknown one yields 0.
struct DescendentOfAsk {
    static int Answer(TempMemoryPool&, ComCatalogue& catalogue, const NXChar* table,
                      const NXChar* ancestor) {
        return catalogue.IsTableDescendentOf(KCString(table), KCString(ancestor)) ? 1 : 0;
    }
};
template <>
struct ComRowCall<NXRow::NXIsDescendentOf> : CatalogueCall<DescendentOfAsk> {};

struct FieldDefaultValueAsk {
    static const RecordField* Answer(TempMemoryPool& pool, ComCatalogue& catalogue,
                                     const NXChar* table, const NXChar* field) {
        const RecordField* value = catalogue.GetDefaultFieldValue(KCString(table), KCString(field));
        // Null covers both an unknown class and a field without a default.
        if (value == nullptr) {
            return nullptr;
        }
        // The catalogue keeps its default value and hands out the same one on the next question,
        // so the conversion, which works in place, is done on a copy in the pool.
        RecordField* copy = pool.AllocateCopy(value, 1);
        CvtOut(pool, *copy);
        return copy;
    }
};
template <>
struct ComRowCall<NXRow::NXGetFieldDefaultValue> : CatalogueCall<FieldDefaultValueAsk> {};

// An empty table answers 0, while -1 says that the table is unknown or the server refused the
// count.
struct RecordCountAsk {
    static LONG Answer(TempMemoryPool&, ComCatalogue& catalogue, const NXChar* table) {
        return catalogue.GetRootTableRecordCount(KCString(table));
    }
};
template <>
struct ComRowCall<NXRow::NXGetRecordCount> : CatalogueCall<RecordCountAsk> {};

struct AvailableSignalsAsk {
    static const NXChar** Answer(TempMemoryPool& pool, ComCatalogue& catalogue, UINT* count) {
        return ServerNames(pool, count, [&](UINT& n) { return catalogue.GetAvailableSignals(n); });
    }
};
template <>
struct ComRowCall<NXRow::NXGetAvailableSignals> : CatalogueCall<AvailableSignalsAsk> {};

struct SignalArgsAsk {
    static const SvcArgInfo* Answer(TempMemoryPool& pool, ComCatalogue& catalogue,
                                    const NXChar* signal, UINT* prmRetCountP) {
        UINT scratch = 0;
        // The reference binds to the caller's variable or, without one, to the scratch variable,
        // so the code below needs no null test.
        UINT& count = prmRetCountP != nullptr ? *prmRetCountP : scratch;
        // GetSignalArguments fills count while the arguments are evaluated, and CvtOutN gets its
        // address, so the length is in place by the time CvtOutN runs.
        return CvtOutN(pool, catalogue.GetSignalArguments(KCString(signal), count), &count);
    }
};
template <>
struct ComRowCall<NXRow::NXGetSignalArgsInfo> : CatalogueCall<SignalArgsAsk> {};

#endif  // COMMIDDLEWARE_CATALOGUE_CATALOGUEROWCALLS_H_
