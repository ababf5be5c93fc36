/*
 * Answers lookups in the schema by walking its lists in order, so the first match wins and a miss
 * gives null or nothing. Inheritance is followed upwards through `parent` and families downwards
 * through `children`, so both must be filled in and agree before these methods are used. Types and
 * classes are held by unique_ptr, so pointers to them outlast growth of their lists; services and
 * signals are held by value, so pointers to them do not. AddSystemClasses extends a schema with
 * two classes and the types they need.
 */
#include "Schema.h"

#include <algorithm>
#include <functional>

namespace standin::store {

// FindLinkClass and FindSignal do not use this: they compare with == and so tell letter case
// apart.
bool SameName(const KCString& a, const KCString& b) {
    return a.Compare(b, KCString::kNoCase) == 0;
}

namespace {

// The first type of the schema that `fits`; null when none does.
template <class Fits>
const Type* TypeWhere(const Schema& schema, Fits fits) {
    for (const auto& type : schema.types) {
        if (fits(*type)) {
            return type.get();
        }
    }
    return nullptr;
}

}  // namespace

std::vector<Field> BuiltInFields(const Schema& schema, const Class& cls) {
    std::vector<Field> fields;
    if (cls.parent != nullptr) {
        return fields;
    }
    // Only the schema's own types are searched, not systemTypes. When one of the two types is
    // missing, its field alone is left out.
    const Type* recordId = TypeWhere(schema, [](const Type& type) { return type.Has(kColumnID); });
    // Flags must be 0, so that an integer type marked as a key, an enumeration or money is not
    // taken for the class id.
    const Type* integer = TypeWhere(schema, [](const Type& type) {
        return type.flags == 0 && (type.kind == SQLValueI::INT || type.kind == SQLValueI::LONG);
    });
    for (auto [name, type] : {std::pair{u"id", recordId}, std::pair{u"cls", integer}}) {
        if (type != nullptr) {
            Field field;
            field.name = KCString(name);
            field.type = type;
            field.builtIn = true;
            field.rootAccess = 1;
            field.versionAccess = 1;
            field.owner = &cls;
            fields.push_back(std::move(field));
        }
    }
    return fields;
}

// The root is asked because BuiltInFields gives nothing for a derived class; the field's owner is
// therefore the root, not `cls`. The fields are made for this call, so the result is returned by
// value and not as a pointer.
std::optional<Field> BuiltInField(const Schema& schema, const Class& cls, const KCString& name) {
    for (Field& field : BuiltInFields(schema, cls.Root())) {
        if (SameName(field.name, name)) {
            return std::move(field);
        }
    }
    return std::nullopt;
}

const Class& Class::Root() const {
    const Class* top = this;
    while (top->parent != nullptr) {
        top = top->parent;
    }
    return *top;
}

// Classes are compared by address, so both must belong to the same schema. A class counts as
// descending from itself.
bool Class::IsOrDescendsFrom(const Class& ancestor) const {
    for (const Class* at = this; at != nullptr; at = at->parent) {
        if (at == &ancestor) {
            return true;
        }
    }
    return false;
}

// A field of a derived class hides an ancestor's of the same name. Only the listed fields are
// searched; the built-in ones of a schema class come from BuiltInField.
const Field* Class::FindField(const KCString& fieldName) const {
    for (const Class* at = this; at != nullptr; at = at->parent) {
        for (const Field& field : at->fields) {
            if (SameName(field.name, fieldName)) {
                return &field;
            }
        }
    }
    return nullptr;
}

const LocalIndex* Class::FindLink(const KCString& linkName) const {
    for (const Class* at = this; at != nullptr; at = at->parent) {
        for (const LocalIndex& link : at->links) {
            // An entry that extends another holds only part of a field list, so it is passed over
            // until a full one of that name turns up, if need be in an ancestor.
            if (SameName(link.name, linkName) && link.extends.empty()) {
                return &link;
            }
        }
    }
    return nullptr;
}

// An inherited field counts as the class's own, so the answer is then this class and not the
// ancestor that declares it. Otherwise the children are searched depth first: a grandchild under
// the first child is met before the second child.
const Class* Class::HolderOf(const KCString& fieldName) const {
    if (FindField(fieldName) != nullptr) {
        return this;
    }
    for (const Class* child : children) {
        if (const Class* holder = child->HolderOf(fieldName)) {
            return holder;
        }
    }
    return nullptr;
}

const Type* Schema::FindType(LONG uniqueNo) const {
    for (const auto& type : types) {
        if (type->uniqueNo == uniqueNo) {
            return type.get();
        }
    }
    return nullptr;
}

const Type* Schema::FindType(const KCString& name) const {
    for (const auto& type : types) {
        if (SameName(type->name, name)) {
            return type.get();
        }
    }
    return nullptr;
}

const Class* Schema::FindClass(const KCString& name) const {
    for (const auto& cls : classes) {
        if (SameName(cls->name, name)) {
            return cls.get();
        }
    }
    return nullptr;
}

const Class* Schema::FindClass(LONG id) const {
    for (const auto& cls : classes) {
        if (cls->id == id) {
            return cls.get();
        }
    }
    return nullptr;
}

const Class* Schema::FindLinkClass(const KCString& linkName) const {
    for (const auto& cls : classes) {
        if (cls->nn && cls->nnLink == linkName) {
            return cls.get();
        }
    }
    return nullptr;
}

const Service* Schema::FindService(const KCString& name) const {
    for (const Service& service : services) {
        if (SameName(service.name, name)) {
            return &service;
        }
    }
    return nullptr;
}

const Signal* Schema::FindSignal(const KCString& name) const {
    for (const Signal& signal : signals) {
        if (signal.name == name) {
            return &signal;
        }
    }
    return nullptr;
}

std::vector<const Class*> Schema::Family(const Class& cls) const {
    std::vector<const Class*> family;
    // A std::function, so that the lambda can call itself by name. If A has children B and C, and
    // B has D, the order is A, B, D, C.
    std::function<void(const Class&)> add = [&](const Class& member) {
        family.push_back(&member);
        for (const Class* child : member.children) {
            add(*child);
        }
    };
    add(cls);
    return family;
}

std::vector<const Class*> Schema::HierarchyOrder() const {
    std::vector<const Class*> order;
    for (const auto& cls : classes) {
        // Derived classes are skipped here because Family brings them in under their root; taking
        // them too would list them twice.
        if (cls->parent == nullptr && !cls->system) {
            const std::vector<const Class*> family = Family(*cls);
            order.insert(order.end(), family.begin(), family.end());
        }
    }
    return order;
}

// An empty list of databases accepts any name.
bool Schema::KnowsDatabase(const KCString& database) const {
    return options.databases.empty() ||
           std::any_of(options.databases.begin(), options.databases.end(),
                       [&](const KCString& known) { return SameName(known, database); });
}

}  // namespace standin::store

namespace standin::store {

namespace {

// One type serves all system fields of the same kind and flags, so the eleven fields of the two
// classes share four types. They go into systemTypes, where FindType does not look.
const Type* SystemType(Schema& schema, SQLValueI::Kind kind, int flags) {
    for (const auto& type : schema.systemTypes) {
        if (type->kind == kind && type->flags == flags) {
            return type.get();
        }
    }
    auto type = std::make_unique<Type>();
    type->kind = kind;
    type->flags = flags;
    schema.systemTypes.push_back(std::move(type));
    return schema.systemTypes.back().get();
}

// The owner is left null, as the class is still being filled; AddSystemClasses sets it.
Field SystemField(Schema& schema, const char16_t* name, SQLValueI::Kind kind, int flags = 0) {
    Field field;
    field.name = name;
    field.type = SystemType(schema, kind, flags);
    field.builtIn = true;
    return field;
}

}  // namespace

bool AddSystemClasses(Schema& schema) {
    // Both names are checked before anything is added, so a refusal leaves the schema as it was. A
    // second call finds the classes of the first and returns false.
    if (schema.FindClass(KCString(u"SIGInstance")) != nullptr ||
        schema.FindClass(KCString(u"SIGInstanceParam")) != nullptr) {
        return false;
    }
    auto instance = std::make_unique<Class>();
    instance->id = -1;
    instance->name = u"SIGInstance";
    instance->system = true;
    instance->builtIn = true;
    instance->fields = {SystemField(schema, u"signalName", SQLValueI::KCSTRING),
                        SystemField(schema, u"userName", SQLValueI::KCSTRING),
                        SystemField(schema, u"trnName", SQLValueI::KCSTRING),
                        SystemField(schema, u"isSuspended", SQLValueI::BOOL),
                        SystemField(schema, u"sendEventOnRaise", SQLValueI::BOOL),
                        SystemField(schema, u"timeInterval", SQLValueI::LONG),
                        SystemField(schema, u"hasBeenRaised", SQLValueI::BOOL)};
    auto param = std::make_unique<Class>();
    param->id = -2;
    param->name = u"SIGInstanceParam";
    param->system = true;
    param->builtIn = true;
    param->fields = {SystemField(schema, u"instanceP", SQLValueI::LONG, kColumnFK),
                     SystemField(schema, u"paramSeq", SQLValueI::LONG),
                     SystemField(schema, u"valueAsStr", SQLValueI::KCSTRING),
                     SystemField(schema, u"valueAsObjP", SQLValueI::LONG, kColumnFK)};
    // Index 0 is instanceP, so the order of the list above matters. valueAsObjP has the key flag
    // but no refClass, and IsReference is false for it.
    param->fields[0].refClass = u"SIGInstance";
    param->fields[0].refField = u"id";
    // The owners stay valid after the moves below, because moving a unique_ptr leaves the class at
    // its address.
    for (auto* cls : {instance.get(), param.get()}) {
        for (Field& field : cls->fields) {
            field.owner = cls;
        }
    }
    schema.classes.push_back(std::move(instance));
    schema.classes.push_back(std::move(param));
    return true;
}

}  // namespace standin::store
