// The descriptions of a class's fields and links that the client API's
// field lists give.
#include "catalogue/NXClass.h"
#include "condition/NXCExpr.h"
#include "core/NXMemPool.h"
#include "session/NXSESSIONImpl.h"

namespace {

// A copy of `text` in `pool`, or null for the empty text.
const NXChar* CopyOrNull(NXMemPool& pool, const KCString& text) {
    return text.empty() ? nullptr : pool.AllocString(text);
}

}  // namespace

void NXMemPool::FillFieldInfo(const NXField& field, const KCString& name, FieldInfo& info) {
    const NXType* type = field.type.get();
    // Case does not count: a field `Name` asked for as `name` is still itself, while under a name
    // such as `Owner.Name` it is described as computed.
    const bool renamed = name.Compare(field.name, KCString::kNoCase) != 0;
    info.name = AllocString(name);
    // A field without a type gets NXFT_NONE, which also keeps the NXFT_ENUM branches below from
    // reading through a null type.
    info.type = type != nullptr ? type->fieldType : NXFT_NONE;
    info.required = field.isRequired != 0 ? 1 : 0;
    info.rootAccess = static_cast<NXAccess>(field.rootAccess);
    info.versionAccess = static_cast<NXAccess>(field.versionAccess);
    info.nnLink = 0;
    info.refTable = CopyOrNull(*this, field.refClassName);
    // An enumeration names its type where a reference names its field.
    if (!field.refFieldName.empty()) {
        info.refField = AllocString(field.refFieldName);
    } else {
        info.refField = info.type == NXFT_ENUM ? AllocString(type->name) : nullptr;
    }
    info.valueListId = info.type == NXFT_ENUM ? type->uniqueNo : -1;
    info.visibility = static_cast<NXVisibility>(field.visibility);
    info.linkName = nullptr;
    info.length = field.maxLength;
    info.computed = field.isComputed != 0 || renamed ? 1 : 0;
    // Under another name the field's own flags, such as NXFI_PRIVATE, are dropped, though
    // `required` above still follows the field.
    info.flags = renamed ? NXFI_COMPUTED : field.flags;
}

void NXMemPool::FillFieldInfo(const NXIndex& link, FieldInfo& info) {
    info.name = AllocString(link.name);
    info.type = NXFT_LINK;
    info.required = link.isRequired != 0 ? 1 : 0;
    const NXAccess access = static_cast<NXAccess>(link.isComputed != 0 ? 0 : 1);
    info.rootAccess = access;
    info.versionAccess = access;
    info.nnLink = link.nnLinkName.empty() ? 0 : 1;
    info.refTable = CopyOrNull(*this, link.refClassName);
    // Null for links to transactions and their operations, which are made without a field name.
    info.refField = CopyOrNull(*this, link.refFieldName);
    info.valueListId = -1;
    info.visibility = static_cast<NXVisibility>(2);
    info.linkName = CopyOrNull(*this, link.nnLinkName);
    info.length = 0;
    info.computed = 0;
    info.flags = link.isRequired != 0 ? NXFI_REQUIRED : 0;
}

// Describes a result column. A name that parses as a chain leading from `cls` to a field gets that
// field's description under the column's name; anything else is described as computed, from the
// column alone.
void NXMemPool::FillFieldInfo(NXSESSIONImpl& session, NXClass* cls, const SQLColumnDefI& column,
                              FieldInfo& info) {
    // Without a class there is nothing to resolve a chain against, so the name is not parsed and
    // the general description applies.
    const KCSmartPtr<NXCExpr> chain =
        cls != nullptr ? session.ParseCondition(column.GetName()) : KCSmartPtr<NXCExpr>();
    if (chain && chain->kind == NXCExpr::EXPR_CHAIN) {
        if (const NXField* field = session.FindField(cls, chain->chain)) {
            FillFieldInfo(*field, column.GetName(), info);
            return;
        }
    }
    // Clears what an earlier use may have left, since only some members are set below; the
    // reference and link names stay null.
    info = FieldInfo{};
    info.name = AllocString(column.GetName());
    info.type = GetFieldType(column);
    info.valueListId = -1;
    info.visibility = static_cast<NXVisibility>(3);
    info.computed = 1;
    info.flags = NXFI_COMPUTED;
}
