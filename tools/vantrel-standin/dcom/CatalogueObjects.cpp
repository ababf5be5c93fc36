#include "CatalogueObjects.h"

#include "FaceValues.h"
#include "PrimaryKey.h"
#include "StandinErrors.h"

namespace standin::dcom {

namespace {

// Bits of a class's flags and of a field's, as the client API gives them.
enum ClassFlag : LONG {
    kClassVirtual = 1,
    kClassComputed = 2,
    kClassPrivate = 4,
    kClassNN = 8,
    kClassTransient = 16,
    kClassBuiltIn = 32,
};
enum FieldFlag : LONG {
    kFieldRequired = 1,
    kFieldComputed = 2,
    kFieldPrivate = 4,
    kFieldBuiltIn = 8,
};

// The client API's visibility of the catalogue's two flags.
LONG VisibilityOf(bool noImport, bool noExport) {
    if (noImport && noExport) {
        return 3;
    }
    return noImport ? 1 : noExport ? 0 : 2;
}

// The client API's access code of the catalogue's: none, read, else write
// (a field's 3, written only when the object is made, is its own code).
LONG ClassAccessOf(LONG server) {
    return server == 0 ? 3 : server == 1 ? 0 : 1;
}
LONG FieldAccessOf(LONG server) {
    return server == 3 ? 2 : ClassAccessOf(server);
}

OLECHAR* TextOrNull(const KCString& text) {
    return text.empty() ? nullptr : TaskText(text);
}

void FillNames(const std::vector<store::IndexField>& fields, VS_StringVector& out) {
    std::vector<const store::IndexField*> named;
    for (const store::IndexField& field : fields) {
        if (!field.skip) {
            named.push_back(&field);
        }
    }
    out.count = static_cast<ULONG>(named.size());
    out.data = TaskArray<OLECHAR*>(named.size());
    for (std::size_t i = 0; i < named.size(); ++i) {
        out.data[i] = TaskText(named[i]->name);
    }
}

}  // namespace

void FillFieldInfo(const store::Field& field, VS_FieldInfo& out) {
    out = VS_FieldInfo{};
    out.name = TaskText(field.name);
    out.type = ServerTypeOf(*field.type);
    out.flags = (field.required ? kFieldRequired : 0) | (field.computed ? kFieldComputed : 0) |
                (field.isPrivate ? kFieldPrivate : 0) | (field.builtIn ? kFieldBuiltIn : 0);
    out.rootAccess = FieldAccessOf(field.rootAccess);
    out.versionAccess = FieldAccessOf(field.versionAccess);
    out.visibility = VisibilityOf(field.noImport, field.noExport);
    out.refTable = TextOrNull(field.refClass);
    out.refField = TextOrNull(field.refField);
    out.length = field.maxLength;
    out.valueListId = field.type->Has(kColumnEnum) ? field.type->uniqueNo : -1;
    out.defaultValue.type = VS_FT_NONE;
    SQLValue value(field.type->kind);
    if (!field.defaultValue.empty() && value.FromString(field.defaultValue, nullptr)) {
        ToServerValue(value, *field.type, out.defaultValue);
    }
}

const store::GlobalIndex* FindIndex(const store::Class& cls, const KCString& name) {
    for (const store::Class* holder = &cls; holder != nullptr; holder = holder->parent) {
        for (const store::GlobalIndex& index : holder->globalIndexes) {
            if (store::SameName(index.name, name)) {
                return &index;
            }
        }
    }
    return nullptr;
}

std::vector<const store::Class*> ListedClasses(const store::Schema& schema) {
    std::vector<const store::Class*> listed;
    for (const auto& cls : schema.classes) {
        if (!cls->system) {
            listed.push_back(cls.get());
        }
    }
    return listed;
}

void FillFieldInfos(const store::Class& cls, VS_FieldInfoVector& out) {
    out.count = static_cast<ULONG>(cls.fields.size());
    out.data = TaskArray<VS_FieldInfo>(cls.fields.size());
    for (std::size_t i = 0; i < cls.fields.size(); ++i) {
        FillFieldInfo(cls.fields[i], out.data[i]);
    }
}

void FillTableInfo(const store::Class& cls, VS_TableInfo& out) {
    out = VS_TableInfo{};
    out.classId = cls.id;
    out.name = TaskText(cls.name);
    out.baseClassName = TextOrNull(cls.parentName);
    out.visibility = VisibilityOf(cls.noImport, cls.noExport);
    out.rootAccess = ClassAccessOf(cls.rootAccess);
    out.versionAccess = ClassAccessOf(cls.versionAccess);
    out.flags = (cls.isVirtual ? kClassVirtual : 0) | (cls.computed ? kClassComputed : 0) |
                (cls.isPrivate ? kClassPrivate : 0) | (cls.nn ? kClassNN : 0) |
                (cls.transient ? kClassTransient : 0) | (cls.builtIn ? kClassBuiltIn : 0);
    out.indexes.count = static_cast<ULONG>(cls.globalIndexes.size());
    out.indexes.data = TaskArray<VS_IndexInfo>(cls.globalIndexes.size());
    for (std::size_t i = 0; i < cls.globalIndexes.size(); ++i) {
        const store::GlobalIndex& index = cls.globalIndexes[i];
        VS_IndexInfo& info = out.indexes.data[i];
        info = VS_IndexInfo{};
        info.name = TaskText(index.name);
        info.unique = index.unique ? 1 : 0;
        FillNames(index.fields, info.fields);
    }
    FillFieldInfos(cls, out.fields);
}

HRESULT TableObject::ServeGetClassId(LONG* classId) {
    if (classId == nullptr) {
        return E_POINTER;
    }
    *classId = class_.id;
    return S_OK;
}

HRESULT TableObject::ServeGetFieldInfos(IKvsSession*, BYTE, VS_FieldInfoVector* fields, BYTE) {
    if (fields == nullptr) {
        return E_POINTER;
    }
    FillFieldInfos(class_, *fields);
    return S_OK;
}

HRESULT TableObject::ServeGetIndexFieldNames(LPCOLESTR index, BYTE, VS_StringVector* names) {
    if (names == nullptr) {
        return E_POINTER;
    }
    const KCString name(index);
    // Clients ask for a class's primary key by the empty name.
    if (name.empty() && !class_.primaryIndex.empty()) {
        const std::vector<const store::Field*> key = store::PrimaryKeyFields(class_);
        names->count = static_cast<ULONG>(key.size());
        names->data = TaskArray<OLECHAR*>(key.size());
        for (std::size_t i = 0; i < key.size(); ++i) {
            names->data[i] = TaskText(key[i]->name);
        }
        return S_OK;
    }
    if (const store::GlobalIndex* global = FindIndex(class_, name)) {
        FillNames(global->fields, *names);
        return S_OK;
    }
    if (const store::LocalIndex* link = class_.FindLink(name)) {
        FillNames(link->fields, *names);
        return S_OK;
    }
    return ResultOf(MakeError(kErrorUnknownName, KCString()));
}

HRESULT TableObject::ServeIsIndexUnique(LPCOLESTR index, BYTE* unique) {
    if (unique == nullptr) {
        return E_POINTER;
    }
    const KCString name(index);
    if (const store::GlobalIndex* global = FindIndex(class_, name)) {
        *unique = global->unique ? 1 : 0;
        return S_OK;
    }
    if (const store::LocalIndex* link = class_.FindLink(name)) {
        *unique = link->unique ? 1 : 0;
        return S_OK;
    }
    return ResultOf(MakeError(kErrorUnknownName, KCString()));
}

HRESULT TableObject::ServeGetRecordCount(LONG* count) {
    if (count == nullptr) {
        return E_POINTER;
    }
    // What is committed.
    const StoreResult counted =
        session_->Run(KCString(u"SELECT COUNT(*) FROM {:TrnName}.") + class_.name,
                      {BoundParam{u"TrnName", SQLValue(KCString(u"Root"))}});
    if (counted.Failed()) {
        return ResultOf(counted.error);
    }
    *count =
        counted.rows.size() == 1 && counted.rows[0].size() == 1 ? WordOf(counted.rows[0][0]) : 0;
    return S_OK;
}

}  // namespace standin::dcom
