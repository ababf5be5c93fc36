// Schema: what the object store serves: the server's settings, its value
// types, its classes with their fields, global indexes and links, its
// services and signals, and the objects it starts with.  Read from a schema
// file (SchemaFile.h); the catalogue procedures answer from it and the
// store's tables are laid out from it.
//
// Names of classes, fields, indexes and services compare relaxed (letter
// case aside), as the catalogue compares them.  A schema does not change
// once read.
#ifndef TOOLS_VANTREL_STANDIN_STORE_SCHEMA_H_
#define TOOLS_VANTREL_STANDIN_STORE_SCHEMA_H_

#include <memory>
#include <optional>
#include <vector>

#include "KCString.h"
#include "SQLValue.h"
#include "ServerContext.h"
#include "ServiceScript.h"
#include "WinTypes.h"

namespace standin::store {

struct EnumValue {
    LONG value = 0;
    KCString text;
};

// A value type: its unique number, its value kind and its column flags
// (kColumnID, kColumnFK, kColumnEnum, kColumnMoney).
struct Type {
    LONG uniqueNo = 0;
    KCString name;
    SQLValueI::Kind kind = SQLValueI::UNDEFINED;
    int flags = 0;
    std::vector<EnumValue> values;

    bool Has(int flag) const { return (flags & flag) != 0; }
};

class Class;

struct Field {
    KCString name;
    const Type* type = nullptr;
    bool required = false;
    bool isPrivate = false;
    bool computed = false;
    bool builtIn = false;
    bool noImport = false;
    bool noExport = false;
    LONG maxLength = 0;
    // The server's access codes, as the catalogue lists them: 0 none, 1
    // read, 2 read and write, 3 written only when the object is made.
    LONG rootAccess = 2;
    LONG versionAccess = 2;
    // The default value's text; empty when the field has none.
    KCString defaultValue;
    // A reference: the class referred to (which need not be a class of the
    // schema, as "_DBTransaction") and its field.
    KCString refClass;
    KCString refField;
    const Class* owner = nullptr;

    bool IsReference() const { return !refClass.empty(); }
};

struct IndexField {
    KCString name;
    bool ascending = true;
    bool skip = false;
};

// A global index as the class lists it: its own, or its field list for this
// class when it extends the index of an ancestor (`extends` names it).
struct GlobalIndex {
    KCString name;
    KCString extends;
    bool primary = false;
    bool unique = false;
    bool computed = false;
    std::vector<IndexField> fields;
};

// One field list of a local index (a link from the class's objects to
// others): the list for the target class `target`, in full or extending
// the list of the class `extends`.  A link reaches, from an object, the
// objects of `refClass` whose field `refField` refers to it, or, through
// the NN link class named `nnLink`, the objects of `target` linked to it.
struct LocalIndex {
    KCString name;
    KCString target;
    KCString extends;
    bool primary = false;
    bool unique = false;
    bool nn = false;
    bool computed = false;
    bool required = false;
    KCString refClass;
    KCString refField;
    KCString nnLink;
    std::vector<IndexField> fields;
};

class Class {
  public:
    LONG id = 0;
    KCString name;
    KCString parentName;
    const Class* parent = nullptr;
    bool noImport = false;
    bool noExport = false;
    bool isPrivate = false;
    bool computed = false;
    bool isVirtual = false;
    bool transient = false;
    bool builtIn = false;
    // One of the store's own tables (the signal instances), which the
    // catalogue does not list.
    bool system = false;
    // An NN link class: the link of that name.
    bool nn = false;
    KCString nnLink;
    // As a field's: 0 none, 1 read, 2 read and write.
    LONG rootAccess = 2;
    LONG versionAccess = 2;
    KCString primaryIndex;
    KCString primarySource;
    std::vector<Field> fields;
    std::vector<GlobalIndex> globalIndexes;
    std::vector<LocalIndex> links;
    std::vector<const Class*> children;

    // The class at the top of this class's hierarchy.
    const Class& Root() const;
    bool IsOrDescendsFrom(const Class& ancestor) const;
    // The field of that name, in this class or the nearest ancestor that has
    // one; null when none has.
    const Field* FindField(const KCString& fieldName) const;
    // The first field list of the local index of that name, in this class
    // or its nearest ancestor that has one.
    const LocalIndex* FindLink(const KCString& linkName) const;
    // The class of this class's family (itself or a descendant) that has a
    // field of that name, nearest first; null when none has.
    const Class* HolderOf(const KCString& fieldName) const;
};

struct ServiceArg {
    KCString name;
    const Type* type = nullptr;
    bool mandatory = false;
    bool isArray = false;
    KCString className;
};

struct Service {
    KCString name;
    bool isPrivate = false;
    bool blocking = false;
    // Null: the service returns nothing.
    const Type* returns = nullptr;
    LONG rootAccess = 1;
    LONG versionAccess = 1;
    std::vector<ServiceArg> args;
    // What its calls do when the server runs them (StoreServices.h).
    ServiceScript script;
};

struct SignalArg {
    KCString name;
    const Type* type = nullptr;
    bool mandatory = false;
    bool isArray = false;
};

struct Signal {
    KCString name;
    bool isPublic = true;
    std::vector<SignalArg> args;
};

struct Component {
    KCString name;
    LONG status = 0;
    bool run = true;
    bool threaded = false;
    std::vector<KCString> dependants;
};

// Objects the store starts with: rows of one class giving the listed
// fields, each row with its record id.
struct ObjectRows {
    const Class* cls = nullptr;
    std::vector<const Field*> fields;
    struct Row {
        LONG id = 0;
        std::vector<SQLValue> values;
    };
    std::vector<Row> rows;
};

// Objects made from their number alone, for benchmarks: `count` objects of
// the class with record ids from `firstId`, field values by the field's
// kind as GeneratedRows makes them.
struct GeneratedObjects {
    const Class* cls = nullptr;
    DWORD count = 0;
    LONG firstId = 1;
};

class Schema {
  public:
    Schema() = default;
    Schema(const Schema&) = delete;
    Schema& operator=(const Schema&) = delete;

    // Server settings (name, version, users, databases) as a script gives
    // them.
    StandinOptions options;
    KCString metaName;
    KCString metaVersion;

    std::vector<std::unique_ptr<Type>> types;
    // In the order of the file, which is the order the catalogue lists them;
    // the store's own classes follow.
    std::vector<std::unique_ptr<Class>> classes;
    // The types of the store's own classes, which the catalogue does not
    // list.
    std::vector<std::unique_ptr<Type>> systemTypes;
    std::vector<Service> services;
    std::vector<Signal> signals;
    std::vector<Component> components;
    // Transactions that exist from the start under "Root" and are never
    // committed: the scenarios a session may open.
    std::vector<KCString> scenarios;

    std::vector<ObjectRows> objects;
    std::vector<GeneratedObjects> generated;

    const Type* FindType(LONG uniqueNo) const;
    const Type* FindType(const KCString& name) const;
    const Class* FindClass(const KCString& name) const;
    const Class* FindClass(LONG id) const;
    // The NN link class of that link name (exact comparison), or null.
    const Class* FindLinkClass(const KCString& linkName) const;
    const Service* FindService(const KCString& name) const;
    const Signal* FindSignal(const KCString& name) const;
    // The class and its descendants, the class first.
    std::vector<const Class*> Family(const Class& cls) const;
    // The schema's classes in hierarchy order (the store's own left out):
    // each root followed by its descendants, depth first, in the order of
    // the file.
    std::vector<const Class*> HierarchyOrder() const;
    bool KnowsDatabase(const KCString& database) const;
};

bool SameName(const KCString& a, const KCString& b);

// The fields every object has that the schema does not list, "id" (its
// record id) and "cls" (its class's id), as the catalogue lists them before
// a root class's own: read only and built in.  None for a derived class,
// which inherits them, nor when the schema has no type to give them.
std::vector<Field> BuiltInFields(const Schema& schema, const Class& cls);

// The built-in field of that name that every object of the class has,
// whichever class of its hierarchy the caller names; none for another name.
std::optional<Field> BuiltInField(const Schema& schema, const Class& cls, const KCString& name);

// Adds the store's own classes: SIGInstance (the signal instances) and
// SIGInstanceParam (their arguments).  False when the schema has a class of
// one of their names.
bool AddSystemClasses(Schema& schema);

}  // namespace standin::store

#endif  // TOOLS_VANTREL_STANDIN_STORE_SCHEMA_H_
