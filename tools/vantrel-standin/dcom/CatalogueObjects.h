// The schema as the server's records describe it: a class as a
// VS_TableInfo (its fields as VS_FieldInfo, its global indexes as
// VS_IndexInfo), in the codes of the client API, as the SQL middleware
// derives them from the catalogue; and the table object (IKvsTable) that
// answers the questions about one class that need the store each time.
#ifndef TOOLS_VANTREL_STANDIN_DCOM_CATALOGUEOBJECTS_H_
#define TOOLS_VANTREL_STANDIN_DCOM_CATALOGUEOBJECTS_H_

#include <memory>
#include <optional>
#include <vector>

#include "FaceObject.h"
#include "Schema.h"

namespace standin::dcom {

// The classes a session's catalogue lists: the schema's, in file order,
// without the store's own.
std::vector<const store::Class*> ListedClasses(const store::Schema& schema);

// `out` is overwritten; its texts and vectors come from the task allocator.
// A class's record lists the global indexes that apply to it, its own fields
// (FillFieldInfos) and its schema's default values.
void FillTableInfo(const store::Schema& schema, const store::Class& cls, bool chronological,
                   VS_TableInfo& out);
// The class's own fields as its record lists them: for a root class the
// built-in id and cls, then the schema's fields, then one link field per
// link name.  Each group by name, letter case aside, as a catalogue reads
// best; `chronological` keeps the order in which the schema made them.
void FillFieldInfos(const store::Schema& schema, const store::Class& cls, bool chronological,
                    VS_FieldInfoVector& out);
void FillFieldInfo(const store::Field& field, VS_FieldInfo& out);

// A global index as it applies to a class: the index that defines it, in
// the class or an ancestor, and its fields for the class, which an index of
// the same name that extends it lengthens.
struct ClassIndex {
    const store::GlobalIndex* definition = nullptr;
    std::vector<store::IndexField> fields;
};
// Nothing when neither the class nor an ancestor defines an index of that
// name.
std::optional<ClassIndex> FindIndex(const store::Class& cls, const KCString& name);

class TableObject final : public FaceObject<IKvsTable> {
  public:
    TableObject(std::shared_ptr<FaceContext> context, std::shared_ptr<FaceSession> session,
                const store::Class& cls)
        : FaceObject(std::move(context)), session_(std::move(session)), class_(cls) {}

  protected:
    HRESULT ServeGetClassId(LONG* classId) override;
    // An expression is valid when the store can select it from the class:
    // the store reads it in its dialect, as it reads the SQL road's.
    HRESULT ServeIsFieldValid(LPCOLESTR expression, BYTE* valid) override;
    // The type of the expression's value as the store prepares its
    // selection from the class; the store's refusal for one it cannot read.
    HRESULT ServeGetVirtualFieldType(LPCOLESTR expression, VS_FieldType* type) override;
    HRESULT ServeGetFieldInfos(IKvsSession* session, BYTE flag, VS_FieldInfoVector* fields,
                               BYTE chronological) override;
    // The long format names, for a reference, the key fields of the object
    // it refers to.
    HRESULT ServeGetIndexFieldNames(LPCOLESTR index, BYTE longFormat,
                                    VS_StringVector* names) override;
    HRESULT ServeIsIndexUnique(LPCOLESTR index, BYTE* unique) override;
    HRESULT ServeGetRecordCount(LONG* count) override;

  private:
    friend const store::Class* ClassOfTable(const store::Schema& schema, IKvsTable* table);

    // The type of the expression's value; VS_FT_NONE, with the store's
    // refusal in *refusal, for one that it cannot read.
    VS_FieldType VirtualType(LPCOLESTR expression, Error* refusal) const;

    const std::shared_ptr<FaceSession> session_;
    const store::Class& class_;
};

// The class of a table that a client hands back to the server.  The server
// reads its own object in its own process: no call of the client's road,
// so the hooks neither journal nor strike it.  Null for a table that is
// not one of the face's, or whose class the schema no longer has.
const store::Class* ClassOfTable(const store::Schema& schema, IKvsTable* table);

}  // namespace standin::dcom

#endif  // TOOLS_VANTREL_STANDIN_DCOM_CATALOGUEOBJECTS_H_
