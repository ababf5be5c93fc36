/*
 * Turns descriptions of manager libraries into XML metadata documents and builds the sample
 * descriptions that go through the same writer. A document is assembled as one string: the manager
 * with its query names, the query definitions, the class definitions, and last the definitions of
 * the values they mention. Queries and classes name their values and hand the descriptions to one
 * collector per document, so its text is complete only after both loops have run. The builders
 * fill the description structs from short calls, and the fixed samples are built once and returned
 * by reference.
 */
#include "MetadataModel.h"

#include <set>

#include "ComText.h"

namespace tivano {

namespace {

// Works on the UTF-8 bytes. Every byte of a multi-byte character is above 0x7F, so none can match
// a case and such characters pass through whole. A single pass also means that the ampersand of an
// entity just written is not escaped again.
std::string Escaped(const std::u16string& text) {
    std::string out;
    for (char c : com::ToUtf8(text)) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// ` name="value"`, or nothing for an empty value.
std::string Attr(const char* name, const std::u16string& value) {
    // The leading space is part of the result, so calls can be chained straight after a tag name
    // and an omitted attribute leaves no gap. Only the value is escaped; the name must already be
    // valid XML.
    return value.empty() ? std::string() : std::string(" ") + name + "=\"" + Escaped(value) + "\"";
}

// The attributes go in as they are, so they must come from Attr or be written in the same form,
// leading space included. Only the text is escaped.
std::string Element(const char* tag, const std::string& attributes, const std::u16string& text) {
    return std::string("<") + tag + attributes + ">" + Escaped(text) + "</" + tag + ">";
}

// A default ValueDescription gives an empty string, and ReadOnly is written only when true.
std::string ValueAttributes(const ValueDescription& value) {
    return Attr("Datatype", value.datatype) + Attr("Length", value.length) +
           (value.readOnly ? " ReadOnly=\"True\"" : "") + Attr("RelatedTable", value.relatedTable) +
           Attr("RelatedColumn", value.relatedColumn);
}

// The definitions of the values a document uses, each once.
class ValueDefinitions {
  public:
    // The first description given for an id is the one written; a later one under the same id is
    // dropped, even if it differs. Descriptions of one id must therefore agree throughout a
    // manager.
    void Add(const std::u16string& id, const std::u16string& classId,
             const ValueDescription& value) {
        // The class test comes first so that a reference does not claim its name in the set. A
        // reference needs no entry here, as ClassDefinition writes the definition of a class.
        if (classId.empty() && written_.insert(id).second) {
            text_ += "  <ElementDef" + Attr("Id", id) + ValueAttributes(value) + "/>\n";
        }
    }
    void AddAttribute(const MemberDescription& member) {
        // The prefix keeps attribute names apart from element ids in the shared set, so an
        // attribute and an element both called Note would each get their definition. Occurs goes
        // on the definition here, whereas an element carries it on its group in the class.
        if (written_.insert(u"attribute:" + member.name).second) {
            text_ += "  <AttributeDef" + Attr("Name", member.name) + ValueAttributes(member.value) +
                     Attr("Occurs", member.occurs) + "/>\n";
        }
    }
    const std::string& Text() const { return text_; }

  private:
    std::set<std::u16string> written_;
    std::string text_;
};

// Returns the definition of the class and, as a side effect, adds its simple values to the
// collector. Members appear by name only. SelectionCriteria, with no native type, gets no Type
// attribute.
std::string ClassDefinition(const ClassDescription& description, ValueDefinitions& values) {
    std::string text = "  <ElementDef" + Attr("Id", description.id) +
                       Attr("Type", description.nativeType) + " Model=\"Elements\"" +
                       Attr("JavaPackage", description.javaPackage) + ">\n";
    for (const MemberDescription& member : description.members) {
        if (member.form == MemberDescription::kAttributeMember) {
            text += "    " + Element("Attribute", "", member.name) + "\n";
            values.AddAttribute(member);
            continue;
        }
        text += "    <Group" + Attr("Occurs", member.occurs) + ">" +
                Element("Element", member.reference ? " Reference=\"True\"" : "", member.name) +
                "</Group>\n";
        // The class id of a member decides only whether a value is defined; it is not written. A
        // member that refers to a class must therefore bear that class's id as its name to match
        // its ElementDef.
        values.Add(member.name, member.classId, member.value);
    }
    return text + "  </ElementDef>\n";
}

// Operands are written in the order of the description, each with its own Scope, while their value
// descriptions go to the collector. Scope stays out of the shared definition, so one value id can
// be an Out operand here and a plain member elsewhere.
std::string QueryDefinition(const OperationDescription& operation, ValueDefinitions& values) {
    std::string text = "    <QueryDef" + Attr("Type", operation.name) +
                       Attr("Language", operation.language) + ">\n      <Parameters>";
    for (const OperandDescription& operand : operation.operands) {
        text += Element("Element", Attr("Scope", operand.scope), operand.name);
        values.Add(operand.name, operand.classId, operand.value);
    }
    text += "</Parameters>\n      <Return>" +
            Element("Element", Attr("Occurs", operation.returnOccurs), operation.returnClass) +
            "</Return>\n";
    // The language text doubles as the content of the DLL element: printOrder with VorlanDLL gives
    // a DLL element holding VorlanDLL, followed by a Method element holding printOrder. An
    // operation in the query language gets neither.
    if (!operation.language.empty()) {
        text += "      <DLL>" + Escaped(operation.language) + "</DLL>" +
                Element("Method", "", operation.name) + "\n";
    }
    return text + "    </QueryDef>\n";
}

}  // namespace

// The index counts from zero in the order of the managers; one past the end makes at() throw
// std::out_of_range.
std::string WriteMetadataDocument(const LibraryDescription& library, std::size_t index) {
    const ManagerDescription& manager = library.managers.at(index);
    ValueDefinitions values;
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Metadata>\n  <Manager>\n";
    text += "    <ManagerDef" + Attr("Type", manager.type) + ">\n";
    for (const OperationDescription& operation : manager.operations) {
        text += "      " + Element("Query", "", operation.name) + "\n";
    }
    text += "    </ManagerDef>\n";
    // Queries run before classes, so where an operand and a member share an id, the operand's
    // description is the one written.
    for (const OperationDescription& operation : manager.operations) {
        text += QueryDefinition(operation, values);
    }
    text += "  </Manager>\n";
    for (const ClassDescription& description : manager.classes) {
        text += ClassDefinition(description, values);
    }
    return text + values.Text() + "</Metadata>\n";
}

// Each document starts with a fresh collector, so a value used by two managers, such as ProductId
// in the sample, is defined in both documents.
std::vector<std::string> WriteMetadataDocuments(const LibraryDescription& library) {
    std::vector<std::string> documents;
    for (std::size_t i = 0; i < library.managers.size(); ++i) {
        documents.push_back(WriteMetadataDocument(library, i));
    }
    return documents;
}

namespace {

// The column comes before the table here, the reverse of the struct, so the initializer below
// swaps them back. Value(u"i4", u"", u"ORDER_ID", u"ORDERS") gives column ORDER_ID of table
// ORDERS.
ValueDescription Value(std::u16string datatype, std::u16string length = u"",
                       std::u16string relatedColumn = u"", std::u16string relatedTable = u"") {
    return {std::move(datatype), std::move(length), false, std::move(relatedTable),
            std::move(relatedColumn)};
}

// Changes its own copy, so a description passed in by name stays writable for other uses.
ValueDescription ReadOnly(ValueDescription value) {
    value.readOnly = true;
    return value;
}

// A simple value in a group: it has no class id, so the writer defines it. Empty occurs leaves the
// attribute off the group.
MemberDescription Member(std::u16string name, ValueDescription value, std::u16string occurs = u"") {
    return {std::move(name), MemberDescription::kGroupElement, std::move(occurs), false, u"",
            std::move(value)};
}

// Has no occurs parameter, so the AttributeDef is written without Occurs.
MemberDescription AttributeMember(std::u16string name, ValueDescription value) {
    return {std::move(name), MemberDescription::kAttributeMember, u"", false, u"",
            std::move(value)};
}

// A member named after the class it refers to.
MemberDescription Link(std::u16string classId, std::u16string occurs, bool reference) {
    // The id is copied rather than moved because it fills both the name and the class id, which
    // must be equal. The value stays empty, since the writer skips it for a member with a class
    // id.
    return {classId, MemberDescription::kGroupElement, std::move(occurs), reference, classId, {}};
}

// Makes operands with a simple value only. One that takes an object needs a class id and is
// written out as a struct, like the criteria operands below.
OperandDescription Operand(std::u16string name, ValueDescription value,
                           std::u16string scope = u"") {
    return {std::move(name), std::move(scope), u"", std::move(value)};
}

// An operation of the layer's query language that gives the objects of a
// class (a list) or one of them (a show).
OperationDescription List(std::u16string name, std::u16string classId,
                          std::vector<OperandDescription> operands) {
    // The empty language keeps the DLL and Method elements out of the query definition.
    return {std::move(name), u"", std::move(operands), std::move(classId), u"ZeroOrMore"};
}

// Differs from List only in the empty occurs, which leaves the attribute off the returned element.
OperationDescription Show(std::u16string name, std::u16string classId,
                          std::vector<OperandDescription> operands) {
    return {std::move(name), u"", std::move(operands), std::move(classId), u""};
}

// The operands "from" and "to" of an attribute, appended to `operands`.
std::vector<OperandDescription> WithRange(std::vector<OperandDescription> operands,
                                          const std::u16string& attribute,
                                          const ValueDescription& value) {
    // The two names are value ids of their own, so each gets its own definition, with everything
    // in the description copied, the read-only mark included.
    operands.push_back(Operand(u"from" + attribute, value));
    operands.push_back(Operand(u"to" + attribute, value));
    return operands;
}

}  // namespace

// Expects at least one class, because the operation names Table0 as its return class whatever the
// count.
LibraryDescription ManyClassesLibrary(std::size_t classes) {
    ManagerDescription manager{u"TablesManager", {}, {}};
    for (std::size_t c = 0; c < classes; ++c) {
        // The result of FromUtf8 is dereferenced without a check, as decimal digits are plain
        // ASCII. All classes describe Name alike, so three classes give three class definitions
        // but a single definition of Name.
        manager.classes.push_back({u"Table" + *com::FromUtf8(std::to_string(c)),
                                   u"TABLES",
                                   u"",
                                   {{u"Name",
                                     MemberDescription::kGroupElement,
                                     u"",
                                     false,
                                     u"",
                                     {u"string", u"40", false, u"", u""}}}});
    }
    manager.operations.push_back({u"listTable0", u"", {}, u"Table0", u"ZeroOrMore"});
    return LibraryDescription{u"tables.dll", {std::move(manager)}};
}

const LibraryDescription& SampleLibrary() {
    // The static local is built on the first call, also when threads race for it, and lives until
    // the program ends, so callers may keep the reference.
    static const LibraryDescription library = [] {
        const ValueDescription orderId = ReadOnly(Value(u"i4", u"", u"ORDER_ID"));
        // Differs from orderId in having a table and not being read-only. That is allowed because
        // it is used only under the ids fromOrderId and toOrderId, never as OrderId.
        const ValueDescription orderRange = Value(u"i4", u"", u"ORDER_ID", u"ORDERS");
        const ValueDescription productId = Value(u"i4", u"", u"PRODUCT_ID", u"PRODUCTS");
        const ValueDescription text = Value(u"string");
        const ValueDescription number = Value(u"i4");

        ManagerDescription orders{u"OrderManager", {}, {}};
        const std::u16string sales = u"com.vorlan.dqx.sales";
        // Order and OrderLine may refer to each other because links are names, not pointers, so
        // neither has to exist first. Note is the one member here written as an Attribute with an
        // AttributeDef.
        orders.classes = {
            {u"Order",
             u"ORDERS",
             sales,
             {Member(u"OrderId", orderId),
              Member(u"Customer", Value(u"string", u"40", u"CUSTOMER_NAME")),
              Member(u"OrderDate", Value(u"date")), Member(u"Amount", Value(u"r8"), u"Optional"),
              Member(u"Status", Value(u"enumeration")), Link(u"OrderLine", u"ZeroOrMore", false),
              AttributeMember(u"Note", Value(u"string", u"200", u"NOTE_TEXT", u"NOTES"))}},
            {u"OrderLine",
             u"ORDER_LINES",
             sales,
             {Member(u"LineNo", ReadOnly(Value(u"i2"))), Member(u"ProductId", productId),
              Member(u"Quantity", Value(u"ui4")), Member(u"Price", Value(u"number")),
              // Back to the order: the classes refer to each other.
              Link(u"Order", u"Optional", true)}},
            {u"SelectionCriteria", u"", sales, {Member(u"FieldName", text)}},
        };
        // Name and class id are the same, so the parameter matches the definition of the class and
        // no value definition is added.
        OperandDescription criteria{u"SelectionCriteria", u"", u"SelectionCriteria", {}};
        // Between them these cover the forms the query writer tells apart: with and without
        // Occurs, operands of scope Out and InOut, an object operand, and a library call.
        orders.operations = {
            {u"listOrders",
             u"",
             {Operand(u"fromOrderId", orderRange), Operand(u"toOrderId", orderRange),
              Operand(u"Total", number, u"Out"), Operand(u"Company", number)},
             u"Order",
             u"ZeroOrMore"},
            {u"showOrder", u"", {Operand(u"OrderId", orderId)}, u"Order", u""},
            {u"getOrderChanges",
             u"",
             {Operand(u"SubscriptionID", text), Operand(u"RequestNumber", number, u"InOut"),
              Operand(u"StoreID", text), criteria},
             u"Order",
             u"ZeroOrMore"},
            {u"printOrder", u"VorlanDLL", {Operand(u"OrderId", orderId)}, u"Order", u""},
        };

        ManagerDescription products{u"ProductManager", {}, {}};
        products.classes = {
            {u"Product",
             u"PRODUCTS",
             u"com.vorlan.dqx.stock",
             {Member(u"ProductId", productId), Member(u"Name", Value(u"string", u"60")),
              Member(u"Created", Value(u"dateTime"))}},
        };
        // listProducts returns OneOrMore, where the other lists return ZeroOrMore, so it is not
        // what List would build.
        products.operations = {
            {u"listProducts",
             u"",
             {Operand(u"fromProductId", productId), Operand(u"toProductId", productId)},
             u"Product",
             u"OneOrMore"},
            {u"showProduct", u"", {Operand(u"ProductId", productId)}, u"Product", u""},
        };
        // The order counts: index 0 is the order manager and index 1 the product manager, for
        // WriteMetadataDocument and for the numbering of the library's documents.
        return LibraryDescription{u"managers/sample.dll", {orders, products}};
    }();
    return library;
}

const std::vector<LibraryDescription>& OrderBookLibraries() {
    static const std::vector<LibraryDescription> libraries = [] {
        const std::u16string sales = u"com.vorlan.dqx.sales";
        // A value id has one description wherever it is used: the ids the
        // layer gives are read-only in every class.
        const ValueDescription customerId =
            ReadOnly(Value(u"i4", u"", u"CUSTOMER_ID", u"CUSTOMERS"));
        // Points at the same column as customerId but is not read-only. The order manager uses it
        // under the separate id CustomerNo, which keeps one description per id.
        const ValueDescription customerNo = Value(u"i4", u"", u"CUSTOMER_ID", u"CUSTOMERS");
        const ValueDescription orderId = ReadOnly(Value(u"i4", u"", u"ORDER_ID", u"ORDERS"));
        const ValueDescription lineNo = ReadOnly(Value(u"i2", u"", u"LINE_NO", u"ORDER_LINES"));
        const ValueDescription number = Value(u"i4");

        ManagerDescription customers{u"CustomerManager", {}, {}};
        // The batch nests in two steps: a CustomerBatch holds one CustomerSet, which holds any
        // number of Customer objects. CallID and SetComplete are also operands of
        // listCustomersInBatches with equal descriptions, so one definition serves both uses.
        customers.classes = {
            {u"Customer",
             u"CUSTOMERS",
             sales,
             {Member(u"CustomerId", customerId), Member(u"Name", Value(u"string", u"60")),
              Member(u"City", Value(u"string", u"40")),
              Member(u"CreditLimit", Value(u"r8"), u"Optional"), Member(u"Since", Value(u"date"))}},
            // What a library list of customers answers: a batch of them and
            // how to ask for the next.
            {u"CustomerSet", u"", sales, {Link(u"Customer", u"ZeroOrMore", false)}},
            {u"CustomerBatch",
             u"",
             sales,
             {Member(u"CallID", number), Member(u"SetComplete", Value(u"string", u"1")),
              Link(u"CustomerSet", u"", false)}},
        };
        // listCustomers takes Company, fromCustomerId and toCustomerId, in that order. The range
        // operands inherit the read-only mark of customerId.
        customers.operations = {
            List(u"listCustomers", u"Customer",
                 WithRange({Operand(u"Company", number)}, u"CustomerId", customerId)),
            Show(u"showCustomer", u"Customer", {Operand(u"CustomerId", customerId)}),
            {u"listCustomersInBatches",
             u"VorlanDLL",
             {Operand(u"SetSize", number), Operand(u"CallID", number),
              Operand(u"SetComplete", Value(u"string", u"1"))},
             u"CustomerBatch",
             u""},
        };

        ManagerDescription orders{u"OrderManager", {}, {}};
        // OrderId appears in three classes and several operations but is defined once, so all must
        // use the same orderId. A line holds OrderId and LineNo, the two operands of
        // showOrderLine, and has no link back to its order.
        orders.classes = {
            {u"Order",
             u"ORDERS",
             sales,
             {Member(u"OrderId", orderId), Member(u"CustomerNo", customerNo),
              Member(u"OrderDate", Value(u"date")), Member(u"Status", Value(u"string", u"10")),
              Member(u"Amount", Value(u"r8"), u"Optional"),
              Link(u"OrderLine", u"ZeroOrMore", false)}},
            {u"OrderLine",
             u"ORDER_LINES",
             sales,
             {Member(u"OrderId", orderId), Member(u"LineNo", lineNo),
              Member(u"Product", Value(u"string", u"40")), Member(u"Quantity", Value(u"ui4")),
              Member(u"Price", Value(u"r8"))}},
            {u"Confirmation",
             u"CONFIRMATIONS",
             sales,
             {Member(u"OrderId", orderId), Member(u"Reference", Value(u"string", u"20")),
              Member(u"ConfirmedOn", Value(u"dateTime"))}},
            {u"SelectionCriteria", u"", sales, {Member(u"FieldName", Value(u"string"))}},
        };
        const OperandDescription criteria{u"SelectionCriteria", u"", u"SelectionCriteria", {}};
        // The nested WithRange calls append from the inside out: Company, fromOrderId, toOrderId,
        // fromCustomerNo, toCustomerNo.
        orders.operations = {
            List(u"listOrders", u"Order",
                 WithRange(WithRange({Operand(u"Company", number)}, u"OrderId", orderId),
                           u"CustomerNo", customerNo)),
            Show(u"showOrder", u"Order", {Operand(u"OrderId", orderId)}),
            Show(u"showOrderLine", u"OrderLine",
                 {Operand(u"OrderId", orderId), Operand(u"LineNo", lineNo)}),
            List(u"getOrderChanges", u"Order",
                 {Operand(u"SubscriptionID", Value(u"string")),
                  Operand(u"RequestNumber", number, u"InOut"),
                  Operand(u"StoreID", Value(u"string")), criteria}),
            {u"confirmOrder",
             u"VorlanDLL",
             {Operand(u"OrderId", orderId), Operand(u"Note", Value(u"string", u"80"))},
             u"Confirmation",
             u""},
        };
        // The layer's own relay: the subscriptions of net change and the
        // stores whose listing tells that the layer keeps a change log.
        const std::u16string relay = u"com.vorlan.dqx.depotrelay";
        const ValueDescription dateTime = Value(u"dateTime");
        ManagerDescription subscriptions{u"SubscriptionsManager", {}, {}};
        subscriptions.classes = {
            {u"RequestPeriod",
             u"REQUESTS",
             relay,
             {Member(u"NewRequestNumber", number), Member(u"NewCommitTimeFrom", dateTime),
              Member(u"NewCommitTimeTo", dateTime)}},
            {u"Stores",
             u"STORES",
             relay,
             {Member(u"StoreId", ReadOnly(Value(u"i4", u"", u"STORE_ID", u"STORES"))),
              Member(u"Name", Value(u"string", u"40"))}},
        };
        // The three Out operands are also the members of RequestPeriod, so number and dateTime are
        // shared to keep their descriptions equal. listStores has no operands and gets an empty
        // Parameters element.
        subscriptions.operations = {
            {u"retrievenewrequest",
             u"VorlanDLL",
             {Operand(u"SubscriptionID", Value(u"string")),
              Operand(u"PreviousRequestNumber", number),
              Operand(u"NewRequestNumber", number, u"Out"),
              Operand(u"NewCommitTimeFrom", dateTime, u"Out"),
              Operand(u"NewCommitTimeTo", dateTime, u"Out")},
             u"RequestPeriod",
             u""},
            List(u"listStores", u"Stores", {}),
        };
        // Each library has a single manager, so its only document has index 0. Code that picks a
        // library by position relies on this order: customers, orders, relay.
        return std::vector<LibraryDescription>{{u"customers.dll", {customers}},
                                               {u"orders.dll", {orders}},
                                               {u"relay.dll", {subscriptions}}};
    }();
    return libraries;
}

}  // namespace tivano
