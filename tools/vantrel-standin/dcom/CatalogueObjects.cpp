/*
 * Turns the store's schema into the client API's records and answers questions about one class.
 * FillTableInfo drives the description: flags and access codes pass through the small translators,
 * the indexes are gathered root first, and fields and links are left to FillFieldInfos. FindIndex
 * joins an index's fields over the ancestors, and the table object's index questions rest on it
 * too. The records receive texts and vectors from TaskText and TaskArray, while pointers to
 * classes, fields and links are borrowed from the schema and must not outlive it. Expression types
 * and record counts are asked of the store anew each time.
 */
#include "CatalogueObjects.h"

#include <algorithm>

#include "ConditionText.h"
#include "FaceValues.h"
#include "PrimaryKey.h"
#include "Refusals.h"
#include "StoreFailure.h"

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
// The two sets must not be mixed: 8 marks an NN class above but a built-in field here, so a
// required built-in field carries 1 | 8 = 9.
enum FieldFlag : LONG {
    kFieldRequired = 1,
    kFieldComputed = 2,
    kFieldPrivate = 4,
    kFieldBuiltIn = 8,
};

// The client API's visibility of the catalogue's two flags.
LONG VisibilityOf(bool noImport, bool noExport) {
    // Both flags give 3, noImport alone 1, noExport alone 0 and neither 2; FillLinkInfo writes
    // that last code directly for a link.
    if (noImport && noExport) {
        return 3;
    }
    return noImport ? 1 : noExport ? 0 : 2;
}

// The client API's access code of the catalogue's: none, read, else write
// (a field's 3, written only when the object is made, is its own code).
LONG ClassAccessOf(LONG server) {
    // A code must pass through here just once: the catalogue's 1 becomes 0, and a second pass
    // would turn that 0 into 3.
    return server == 0 ? 3 : server == 1 ? 0 : 1;
}
LONG FieldAccessOf(LONG server) {
    // 3 has to be caught first, since ClassAccessOf would take it for plain write and give 1.
    return server == 3 ? 2 : ClassAccessOf(server);
}

OLECHAR* TextOrNull(const KCString& text) {
    return text.empty() ? nullptr : TaskText(text);
}

// A strict less-than, as the sorts need. Names that differ just in letter case count as equal, and
// the stable sorts leave them in schema order.
bool ByName(const KCString& a, const KCString& b) {
    return a.Compare(b, KCString::kNoCase) < 0;
}

// The store's classes of transactions and their operations have no field
// by which a reference or a link to them could be followed.
bool IsTransactionClass(const KCString& name) {
    return store::SameName(name, KCString(u"_DBTransaction")) ||
           store::SameName(name, KCString(u"_DBTrnOperation"));
}

std::vector<KCString> NamesOf(const std::vector<store::IndexField>& fields) {
    std::vector<KCString> names;
    for (const store::IndexField& field : fields) {
        // A skipped field is left out, so the names can be fewer than the index's fields.
        if (!field.skip) {
            names.push_back(field.name);
        }
    }
    return names;
}

void FillNames(const std::vector<KCString>& names, VS_StringVector& out) {
    out.count = static_cast<ULONG>(names.size());
    out.data = TaskArray<OLECHAR*>(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        out.data[i] = TaskText(names[i]);
    }
}

// Each class from the root down to `cls`.
std::vector<const store::Class*> RootFirst(const store::Class& cls) {
    // Inserting at the front while walking up turns the order round: for C under B under A the
    // chain is A, B, C.
    std::vector<const store::Class*> chain;
    for (const store::Class* at = &cls; at != nullptr; at = at->parent) {
        chain.insert(chain.begin(), at);
    }
    return chain;
}

// Key fields in the long format: a reference stands for the primary key of
// the class it refers to, each of its names behind the reference's and a
// dot.  A chain of references that comes back to where it started is cut.
constexpr int kLongFormatDepth = 8;

// A key field Owner whose class has the primary key Name comes out as Owner.Name. Were Name a
// reference too, it would be opened in turn, with Owner.Name and a dot as the prefix.
void AppendLongNames(const store::Schema& schema, const store::Class& cls,
                     const std::vector<KCString>& names, const KCString& prefix, int depth,
                     std::vector<KCString>& out) {
    for (const KCString& name : names) {
        const store::Field* field = cls.FindField(name);
        const store::Class* target =
            field != nullptr && field->IsReference() ? schema.FindClass(field->refClass) : nullptr;
        std::optional<ClassIndex> key;
        // At depth 8 a reference is written as its own name instead of being opened, which ends
        // the recursion for classes whose keys refer to each other. An unknown target, or one
        // without a primary key, is treated the same way.
        if (target != nullptr && !target->primaryIndex.empty() && depth < kLongFormatDepth) {
            key = FindIndex(*target, target->primaryIndex);
        }
        if (key) {
            AppendLongNames(schema, *target, NamesOf(key->fields), prefix + name + KCString(u"."),
                            depth + 1, out);
        } else {
            out.push_back(prefix + name);
        }
    }
}

// The link's first field list stands for the link: a link has one field
// in its class however many target classes it lists fields for.
std::vector<const store::LocalIndex*> LinksOf(const store::Class& cls) {
    std::vector<const store::LocalIndex*> links;
    for (const store::LocalIndex& link : cls.links) {
        const bool listed =
            std::any_of(links.begin(), links.end(), [&](const store::LocalIndex* other) {
                return store::SameName(other->name, link.name);
            });
        if (link.extends.empty() && !listed) {
            links.push_back(&link);
        }
    }
    return links;
}

// A link uses the same record as a field so that both fit in one vector. What does not apply is
// marked as in FillFieldInfo: -1 for no value list, VS_FT_NONE for no default.
void FillLinkInfo(const store::LocalIndex& link, VS_FieldInfo& out) {
    out = VS_FieldInfo{};
    out.name = TaskText(link.name);
    out.type = VS_FT_LINK;
    out.flags = link.required ? kFieldRequired : 0;
    // A computed link is read; another is written through its objects.
    out.rootAccess = link.computed ? 0 : 1;
    out.versionAccess = out.rootAccess;
    out.visibility = 2;
    out.refTable = TextOrNull(link.refClass);
    out.refField = IsTransactionClass(link.refClass) ? nullptr : TextOrNull(link.refField);
    out.valueListId = -1;
    out.link.name = TaskText(link.name);
    out.link.unique = link.unique ? 1 : 0;
    FillNames(NamesOf(link.fields), out.link.fields);
    out.link.nnLink = link.nn ? 1 : 0;
    out.link.linkName = TextOrNull(link.nnLink);
    out.defaultValue.type = VS_FT_NONE;
}

// The global indexes that apply to the class: the root's first, each
// class's by name; an index that extends one above is not another.
std::vector<ClassIndex> IndexesOf(const store::Class& cls) {
    // Indexes are gathered where they are defined but resolved from cls, so that fields added
    // further down are included: an index on A at the root, extended with B in cls, is listed once
    // with A and B.
    std::vector<ClassIndex> indexes;
    for (const store::Class* holder : RootFirst(cls)) {
        std::vector<const store::GlobalIndex*> own;
        for (const store::GlobalIndex& index : holder->globalIndexes) {
            if (index.extends.empty()) {
                own.push_back(&index);
            }
        }
        std::stable_sort(own.begin(), own.end(),
                         [](const auto* a, const auto* b) { return ByName(a->name, b->name); });
        for (const store::GlobalIndex* index : own) {
            if (std::optional<ClassIndex> applied = FindIndex(cls, index->name)) {
                indexes.push_back(std::move(*applied));
            }
        }
    }
    return indexes;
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
    // An enumeration names its type where a reference names its field.
    const bool enumeration = field.type->Has(kColumnEnum);
    if (enumeration) {
        out.refField = TaskText(field.type->name);
    } else if (!IsTransactionClass(field.refClass)) {
        out.refField = TextOrNull(field.refField);
    }
    out.length = field.maxLength;
    out.valueListId = enumeration ? field.type->uniqueNo : -1;
    out.defaultValue.type = VS_FT_NONE;
    // VS_FT_NONE stands unless the default text can be read as a value of the field's kind; a
    // missing or unreadable default keeps it.
    SQLValue value(field.type->kind);
    if (!field.defaultValue.empty() && value.FromString(field.defaultValue, nullptr)) {
        ToServerValue(value, *field.type, out.defaultValue);
    }
}

// The search stops at the nearest class that holds the name. If that index extends another, the
// parent's result is fetched first and the own fields are appended: A, B above and C here give A,
// B, C.
std::optional<ClassIndex> FindIndex(const store::Class& cls, const KCString& name) {
    for (const store::Class* holder = &cls; holder != nullptr; holder = holder->parent) {
        for (const store::GlobalIndex& index : holder->globalIndexes) {
            if (!store::SameName(index.name, name)) {
                continue;
            }
            std::optional<ClassIndex> applied;
            if (!index.extends.empty() && holder->parent != nullptr) {
                applied = FindIndex(*holder->parent, name);
            }
            // With no base found above, the index counts as its own definition.
            if (!applied) {
                return ClassIndex{&index, index.fields};
            }
            // The fields grow but definition stays the ancestor's index, so the uniqueness that is
            // reported is the ancestor's.
            applied->fields.insert(applied->fields.end(), index.fields.begin(), index.fields.end());
            return applied;
        }
    }
    return std::nullopt;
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

void FillFieldInfos(const store::Schema& schema, const store::Class& cls, bool chronological,
                    VS_FieldInfoVector& out) {
    // The list below points into this vector, which is made for this call; it must stay alive and
    // unchanged until the records are filled.
    const std::vector<store::Field> builtIn = store::BuiltInFields(schema, cls);
    std::vector<const store::Field*> fields;
    for (const store::Field& field : builtIn) {
        fields.push_back(&field);
    }
    for (const store::Field& field : cls.fields) {
        fields.push_back(&field);
    }
    std::vector<const store::LocalIndex*> links = LinksOf(cls);
    // Fields and links are sorted apart, so the links stay behind the fields in either order,
    // while the built-in fields are sorted in among the class's own.
    if (!chronological) {
        const auto byName = [](const auto* a, const auto* b) { return ByName(a->name, b->name); };
        std::stable_sort(fields.begin(), fields.end(), byName);
        std::stable_sort(links.begin(), links.end(), byName);
    }
    // Two built-in fields, three of the class and one link make six records, with the link at
    // position 5.
    out.count = static_cast<ULONG>(fields.size() + links.size());
    out.data = TaskArray<VS_FieldInfo>(out.count);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        FillFieldInfo(*fields[i], out.data[i]);
    }
    for (std::size_t i = 0; i < links.size(); ++i) {
        FillLinkInfo(*links[i], out.data[fields.size() + i]);
    }
}

void FillTableInfo(const store::Schema& schema, const store::Class& cls, bool chronological,
                   VS_TableInfo& out) {
    // What the record held is cleared without being freed, so a caller must not pass one that
    // still owns texts.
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
    const std::vector<ClassIndex> indexes = IndexesOf(cls);
    out.indexes.count = static_cast<ULONG>(indexes.size());
    out.indexes.data = TaskArray<VS_IndexInfo>(indexes.size());
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        VS_IndexInfo& info = out.indexes.data[i];
        info = VS_IndexInfo{};
        info.name = TaskText(indexes[i].definition->name);
        info.unique = indexes[i].definition->unique ? 1 : 0;
        FillNames(NamesOf(indexes[i].fields), info.fields);
    }
    FillFieldInfos(schema, cls, chronological, out.fields);
}

// The cast gives null for a null pointer as well as for a foreign object. The class is then looked
// up by id in the given schema, not taken from the table's own reference, which is how a class
// that is gone is noticed.
const store::Class* ClassOfTable(const store::Schema& schema, IKvsTable* table) {
    const auto* own = dynamic_cast<const TableObject*>(table);
    return own != nullptr ? schema.FindClass(own->class_.id) : nullptr;
}

HRESULT TableObject::ServeGetClassId(LONG* classId) {
    if (classId == nullptr) {
        return E_POINTER;
    }
    *classId = class_.id;
    return S_OK;
}

// Selects the expression from the class, has the statement described and translates the first
// column's kind and flags. VS_FT_NONE also comes back when the description has no columns.
VS_FieldType TableObject::VirtualType(LPCOLESTR expression, Error* refusal) const {
    // The expression is the clients' condition language, read as the store
    // reads that language in a condition: names become bracketed names and
    // values parameters, and a text that reads as none is refused.  No text
    // a client sends is prepared as the store's own SQL.
    KCString select;
    try {
        store::ConditionScope scope(Context().GetSchema());
        select = u"SELECT " + store::ConditionTextSql(KCString(expression), class_, scope) +
                 u" FROM " + class_.name;
    } catch (const store::StoreFailure& failure) {
        *refusal = failure.error();
        return VS_FT_NONE;
    }
    const auto columns = Context().Describe(select, refusal);
    if (!columns || columns->empty()) {
        return VS_FT_NONE;
    }
    store::Type type;
    type.kind = columns->front().kind;
    type.flags = columns->front().flags;
    return ServerTypeOf(type);
}

// An invalid expression is an answer and not a failure: the call returns S_OK with 0 in valid.
HRESULT TableObject::ServeIsFieldValid(LPCOLESTR expression, BYTE* valid) {
    if (valid == nullptr) {
        return E_POINTER;
    }
    Error refusal;
    *valid = VirtualType(expression, &refusal) != VS_FT_NONE ? 1 : 0;
    // A client that wants to know why may ask for the text of the code.
    session_->Keep(refusal);
    return S_OK;
}

// Unlike in ServeIsFieldValid, a refusal becomes the call's result; type has been set to
// VS_FT_NONE by then.
HRESULT TableObject::ServeGetVirtualFieldType(LPCOLESTR expression, VS_FieldType* type) {
    if (type == nullptr) {
        return E_POINTER;
    }
    Error refusal;
    *type = VirtualType(expression, &refusal);
    return refusal.IsSet() ? session_->Answer(refusal) : S_OK;
}

HRESULT TableObject::ServeGetFieldInfos(IKvsSession*, BYTE, VS_FieldInfoVector* fields,
                                        BYTE chronological) {
    if (fields == nullptr) {
        return E_POINTER;
    }
    FillFieldInfos(Context().GetSchema(), class_, chronological != 0, *fields);
    return S_OK;
}

HRESULT TableObject::ServeGetIndexFieldNames(LPCOLESTR index, BYTE longFormat,
                                             VS_StringVector* names) {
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
    // A global index of the class or its ancestors is looked for before a link, so it wins where
    // both have the name. ServeIsIndexUnique keeps the same order, so both answers speak of the
    // same index.
    std::vector<KCString> fields;
    if (const std::optional<ClassIndex> global = FindIndex(class_, name)) {
        fields = NamesOf(global->fields);
    } else if (const store::LocalIndex* link = class_.FindLink(name)) {
        fields = NamesOf(link->fields);
    } else {
        return session_->Answer(store::UnknownIndex(class_.name, name));
    }
    // Expansion can change the number of names: a reference to a class with a two-field key
    // becomes two.
    if (longFormat != 0) {
        std::vector<KCString> expanded;
        AppendLongNames(Context().GetSchema(), class_, fields, KCString(), 0, expanded);
        fields = std::move(expanded);
    }
    FillNames(fields, *names);
    return S_OK;
}

HRESULT TableObject::ServeIsIndexUnique(LPCOLESTR index, BYTE* unique) {
    if (unique == nullptr) {
        return E_POINTER;
    }
    const KCString name(index);
    if (const std::optional<ClassIndex> global = FindIndex(class_, name)) {
        *unique = global->definition->unique ? 1 : 0;
        return S_OK;
    }
    if (const store::LocalIndex* link = class_.FindLink(name)) {
        *unique = link->unique ? 1 : 0;
        return S_OK;
    }
    return session_->Answer(store::UnknownIndex(class_.name, name));
}

// Counts in the transaction Root, whichever one the client is working in. A result that is not one
// row of one value gives 0, and count is left untouched when the store fails.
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
