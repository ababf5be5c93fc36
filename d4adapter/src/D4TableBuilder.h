// D4TableBuilder: the metadata reader.  It reads the XML metadata
// documents of one manager library and builds the library's managers,
// their classes with attributes, and their operations with operands.
//
// A document describes, at any depth:
//
//   <ManagerDef Type="OrderManager">        a manager named "Order"
//     <Query>listOrders</Query>             one of its operations
//   <QueryDef Type="listOrders" Language="VorlanSQL">
//                                           an operation; it belongs to the
//                                           manager of the first ManagerDef
//                                           beside it
//     <Parameters><Element Scope="Out">Id</Element></Parameters>
//     <Return><Element Occurs="ZeroOrMore">Order</Element></Return>
//   <ElementDef Id="Order" Type="ORDERS" Model="Elements" JavaPackage="...">
//                                           a class, with attributes:
//     <Group Occurs="Optional"><Element>Id</Element></Group>
//     <Attribute>Note</Attribute>
//   <ElementDef Id="Id" Datatype="i4" RelatedColumn="ORD_ID"/>
//                                           a value type
//   <AttributeDef Name="Note" Datatype="string" Length="40"/>
//
// A class goes to the manager whose operations reach it, through their
// operands and return values and the classes those refer to; with one
// manager in the library, every class goes to it.  Names that no
// definition answers are passed over.  A document that does not parse is
// reported; the classes its readable part defines are still made.
#ifndef D4ADAPTER_SRC_D4TABLEBUILDER_H_
#define D4ADAPTER_SRC_D4TABLEBUILDER_H_

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include "ComValues.h"
#include "D4Faults.h"
#include "D4Manager.h"
#include "D4Type.h"
#include "ZTXNoCase.h"
#include "ZTXTypes.h"

class D4Attribute;
class XMLElement;
class XMLParser;
class ZTXConnection;

// A coclass of a manager library's type library that stands for a manager
// (its name without "Manager") or a class.
struct D4Coclass {
    ZTXString name;
    GUID clsid;
    bool manager;
};
// In the order of the type library.
using D4Coclasses = std::vector<D4Coclass>;

class D4TableBuilder {
  public:
    using Managers = std::vector<std::unique_ptr<D4Manager>>;
    // The names of the metadata's data types and their COM types; letter
    // case aside.
    using TypeMap = std::map<ZTXString, VARENUM, ZTXNoCase>;

    // The coclasses of the library's type library, read when the documents
    // define managers.
    using ReadCoclasses = std::function<D4Coclasses()>;
    // Called once every document is parsed: the trees hold texts of their
    // own, so the bytes of the documents may go before the classes take
    // memory.
    using DocumentsRead = std::function<void()>;

    // Keeps the references.  `documents` are the library's metadata
    // documents, `resources` the names of the resources they came from
    // (those it lacks are named by their place); the managers are appended
    // to `managers`.  What the documents hold that cannot be read as
    // written goes to `faults`, or without them to the global error list
    // once the reading is done.  With `coclasses`, the managers and classes
    // get their CLSIDs, and a manager that lacks its coclass or one of its
    // classes' is refused, as a fault, before its classes are made: a
    // library of a hundred thousand classes would otherwise take their
    // memory to be refused.  `documentsRead`, when given, is called once
    // the documents are parsed; they are not read after it.
    D4TableBuilder(ZTXConnection& connection, const ZTXString& libraryPath, Managers& managers,
                   const std::vector<std::string_view>& documents,
                   std::vector<ZTXString> resources = {}, D4Faults* faults = nullptr,
                   ReadCoclasses coclasses = {}, DocumentsRead documentsRead = {});
    ~D4TableBuilder();
    D4TableBuilder(const D4TableBuilder&) = delete;
    D4TableBuilder& operator=(const D4TableBuilder&) = delete;

    // Reads the documents and builds everything.  False when a document
    // could not be read whole: each such document is a fatal fault naming
    // the library, the resource and where the reading stopped, since the
    // managers would otherwise go without a word, or with classes of the
    // document's readable part only.  A
    // library that cannot be used raises a ZTXStatus that says why, and
    // leaves no manager of it in the list: a net-change operation whose
    // SubscriptionID, StoreID or RequestNumber is Out.
    bool BuildManagerData();

    // The only manager, whatever the name; otherwise the first of that
    // name (exact comparison), or null.
    static D4Manager* FindManager(const Managers& managers, const ZTXString& name);
    // The class of that name of the first manager that owns one, or null.
    static D4Class* FindClass(const Managers& managers, const ZTXString& name);

    // The process's one table of data types, made at its first use.
    static const TypeMap& type2com();

  private:
    // Definitions by a text of the trees, which live while the builder
    // reads; of two of a key, the later.  A library of many classes has as
    // many definitions: they lie side by side, found by a search of their
    // sorted keys.
    class Definitions {
      public:
        struct Entry {
            std::u16string_view key;
            const XMLElement* definition;
        };

        void Add(std::u16string_view key, const XMLElement* definition) {
            entries_.push_back({key, definition});
        }
        // Once all are added: sorts them by key, the later of a key kept.
        void Seal();
        // Null when there is none.
        const XMLElement* Find(std::u16string_view key) const;
        // In the order of the keys.
        std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
        std::vector<Entry>::const_iterator end() const { return entries_.end(); }
        void Clear() { entries_ = {}; }

      private:
        std::vector<Entry> entries_;
    };

    // The work of BuildManagerData.
    bool BuildAll();
    // The name of the resource of document `index`.
    ZTXString Resource(std::size_t index) const;
    // The name of the resource of the document that holds `element`.
    ZTXString ResourceOf(const XMLElement& element) const;
    // Tells that document `index` was refused.
    void ReportUnread(std::size_t index, const XMLParser& parser);
    // Tells that `reference` names a `definitionTag` that none of the
    // documents holds, so that what it would make is left out.
    void ReportUndefined(const XMLElement& reference, const char16_t* definitionTag);
    void CollectDefinitions(const XMLElement& root);
    void AddManagers();
    // Marks the managers that lack their coclass or one of their classes'.
    void RefuseManagersWithoutCoclasses(D4ManagerFaults& faults);
    void AddClasses(const XMLElement& root);
    // Gives the managers kept and their classes the CLSIDs of their
    // coclasses, each coclass in turn.
    void MatchCoclasses();
    // The manager of a class definition: the index of its definition, or
    // kNoManager; the manager, or null, also for one refused.
    static constexpr std::size_t kNoManager = ~std::size_t{0};
    std::size_t FindManagerIndex(const XMLElement& elementDefinition);
    D4Manager* FindManager(const XMLElement& elementDefinition);
    // The ids of the class definitions that the operations of manager
    // definition `index` reach.
    const std::set<ZTXString>& IdsUsedBy(std::size_t index);
    const XMLElement* FindClassDefinition(const ZTXString& id) const;

    void ProcessElementDef(const XMLElement& definition);
    void ProcessElement(D4Class& owner, const XMLElement& element,
                        D4Type::D4Cardinality cardinality);
    void ProcessAttribute(D4Class& owner, const XMLElement& attribute);
    void ProcessQuery(D4Manager& manager, const XMLElement& managerDefinition,
                      const XMLElement& query);
    void ProcessOperand(D4Operation& operation, const XMLElement& element);
    void ProcessReturnValue(D4Operation& operation, const XMLElement& element);
    // The type of `definition`; `attribute` is the attribute whose type it
    // is, null for an operand's type.  A data type it does not know leaves
    // the type empty.
    void SetType(D4Type& type, D4Attribute* attribute, const XMLElement& definition,
                 D4Type::D4Cardinality cardinality);

    ZTXConnection& connection_;
    ZTXString libraryPath_;
    Managers& managers_;
    std::size_t firstManager_;  // this library's first in managers_
    const std::vector<std::string_view>& documents_;
    std::vector<ZTXString> resources_;
    D4Faults ownFaults_;
    D4Faults& faults_;
    ReadCoclasses readCoclasses_;
    DocumentsRead documentsRead_;
    D4Coclasses coclasses_;
    // The definitions whose data type or length was told already.
    std::set<const XMLElement*> toldDefinitions_;
    std::vector<std::unique_ptr<XMLParser>> parsers_;

    Definitions elementDefinitions_;                             // by id
    Definitions attributeDefinitions_;                           // by name
    std::map<ZTXString, const XMLElement*> queryDefinitions_;    // by manager type "." query type
    Definitions managerDefinitions_;                             // by type
    std::vector<const XMLElement*> managersInOrder_;             // the i-th makes manager i
    std::vector<bool> refused_;                                  // manager i, for coclasses
    std::vector<std::unique_ptr<std::set<ZTXString>>> usedIds_;  // per manager, when known
};

#endif  // D4ADAPTER_SRC_D4TABLEBUILDER_H_
