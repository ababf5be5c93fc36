// One description of a manager library: its managers, their classes with
// attributes and their operations with operands.  The fixtures of the
// adapter's tests are written from it (the metadata documents that the
// library carries, and what the layer's objects offer), so that the
// documents and the objects never disagree.
//
// Names are those of the metadata: a class is known by its id, an
// attribute or operand by the id of the value it holds.  Every value id
// has one description across the library; the documents define it once.
#ifndef TOOLS_TIVANO_STANDIN_METADATAMODEL_H_
#define TOOLS_TIVANO_STANDIN_METADATAMODEL_H_

#include <string>
#include <vector>

namespace tivano {

// A simple value: empty texts leave their XML attribute out.
struct ValueDescription {
    std::u16string datatype;  // "string", "i4", "date", ...; empty: the reader's "String"
    std::u16string length;    // the "Length" text
    bool readOnly = false;
    std::u16string relatedTable;
    std::u16string relatedColumn;
};

// An attribute of a class.  With `classId` it refers to objects of that
// class; otherwise it holds `value`.
struct MemberDescription {
    enum Form {
        kGroupElement,     // an <Element> in a <Group> of the class, an <ElementDef>
        kAttributeMember,  // an <Attribute> of the class, an <AttributeDef>
    };
    std::u16string name;
    Form form = kGroupElement;
    std::u16string occurs;  // the group's "Occurs" (or the AttributeDef's); empty: one
    bool reference = false;
    std::u16string classId;
    ValueDescription value;
};

struct ClassDescription {
    std::u16string id;
    std::u16string nativeType;  // the table behind the class
    std::u16string javaPackage;
    std::vector<MemberDescription> members;
};

struct OperandDescription {
    std::u16string name;
    std::u16string scope;  // "", "InOut" or "Out"
    std::u16string classId;
    ValueDescription value;
};

struct OperationDescription {
    std::u16string name;
    std::u16string language;  // empty: the layer's query language
    std::vector<OperandDescription> operands;
    std::u16string returnClass;
    std::u16string returnOccurs;
};

struct ManagerDescription {
    std::u16string type;  // such as "OrderManager"
    std::vector<ClassDescription> classes;
    std::vector<OperationDescription> operations;
};

struct LibraryDescription {
    std::u16string path;
    std::vector<ManagerDescription> managers;
};

// The metadata document of one manager of the library (UTF-8), with its
// classes and the values they and its operations use.
std::string WriteMetadataDocument(const LibraryDescription& library, std::size_t manager);
// One document per manager, in the order of the description.
std::vector<std::string> WriteMetadataDocuments(const LibraryDescription& library);

// The sample library: an order manager and a product manager.
const LibraryDescription& SampleLibrary();

// One manager of `classes` small classes ("Table0", "Table1", ...) of one
// text value each and a list operation of the first: a library generated
// with a class for every table of a large schema, which costs the reader
// far more than the bytes of its definitions.
LibraryDescription ManyClassesLibrary(std::size_t classes);

// The main job's sample, the layer's own small order book: a customer
// library and an order library (orders with their lines), each path a
// file name to be placed in a folder.  Each class has a show operation
// whose operands make its key and the top classes a list operation over
// key ranges, the customers also a library list that hands them out in
// batches; an order holds its lines as a vector; the order manager
// confirms an order through a library call, its service.  A third library
// holds the layer's relay: the subscriptions manager and the class
// "Stores" of the package "depotrelay".
const std::vector<LibraryDescription>& OrderBookLibraries();

}  // namespace tivano

#endif  // TOOLS_TIVANO_STANDIN_METADATAMODEL_H_
