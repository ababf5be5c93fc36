// The catalogue a session reads through the face: the schema's classes as
// table records in the client API's codes, the table objects beside them,
// and the record counts that the store answers.
#include "FaceTesting.h"
#include "StandinErrors.h"
#include "records/VSRecords.h"

namespace facetest {
namespace {

using Names = std::vector<std::u16string>;

Names NamesOf(const VS_StringVector& vector) {
    Names names;
    for (ULONG i = 0; i < vector.count; ++i) {
        names.push_back(vector.data[i] != nullptr ? vector.data[i] : u"(null)");
    }
    return names;
}

const VS_FieldInfo* FieldOf(const VS_TableInfo& table, const char16_t* name) {
    for (ULONG i = 0; i < table.fields.count; ++i) {
        if (KCString(table.fields.data[i].name) == KCString(name)) {
            return &table.fields.data[i];
        }
    }
    return nullptr;
}

class FaceCatalogueTest : public FaceTest {
  protected:
    FaceCatalogueTest() : session_(LogIn(&root_)) {}

    com::Ptr<IKvsTransaction> root_;
    com::Ptr<IKvsSession> session_;
};

TEST_F(FaceCatalogueTest, ClassesAreListedAsTheSchemaHasThem) {
    ComRetVal<VS_TableInfoVector> tables;
    ASSERT_EQ(session_->GetTableInfos(tables.Out()), S_OK);
    ASSERT_EQ(tables.Get().count, 5u);
    const VS_TableInfo& person = tables.Get().data[0];
    const VS_TableInfo& task = tables.Get().data[1];
    const VS_TableInfo& manager = tables.Get().data[2];

    struct ClassCase {
        const VS_TableInfo* table;
        const char16_t* name;
        LONG classId;
        const char16_t* base;
        LONG visibility;
        LONG versionAccess;
    };
    const ClassCase classes[] = {
        {&person, u"Person", 1, nullptr, 2, 1},
        {&task, u"Task", 2, nullptr, 0, 1},
        {&manager, u"Manager", 3, u"Person", 2, 1},
    };
    for (const ClassCase& c : classes) {
        const std::string name = KCString(c.name).AsUTF8();
        EXPECT_EQ(KCString(c.table->name), KCString(c.name));
        EXPECT_EQ(c.table->classId, c.classId) << name;
        if (c.base == nullptr) {
            EXPECT_EQ(c.table->baseClassName, nullptr) << name;
        } else {
            EXPECT_EQ(KCString(c.table->baseClassName), KCString(c.base)) << name;
        }
        EXPECT_EQ(c.table->visibility, c.visibility) << name;
        EXPECT_EQ(c.table->versionAccess, c.versionAccess) << name;
    }

    ASSERT_EQ(person.indexes.count, 1u);
    EXPECT_EQ(KCString(person.indexes.data[0].name), u"ByName");
    EXPECT_EQ(person.indexes.data[0].unique, 1);
    EXPECT_EQ(NamesOf(person.indexes.data[0].fields), Names{u"name"});
    // A class lists its own fields; the client adds the inherited ones.
    EXPECT_EQ(manager.fields.count, 1u);
    EXPECT_EQ(person.fields.count, 7u);

    struct FieldCase {
        const VS_TableInfo* table;
        const char16_t* field;
        VS_FieldType type;
        LONG flags;
        LONG valueListId;
        const char16_t* refTable;
        LONG length;
        LONG versionAccess;
    };
    const FieldCase fields[] = {
        {&person, u"name", VS_FT_STRING, 1, -1, nullptr, 40, 1},
        {&person, u"age", VS_FT_INT, 0, -1, nullptr, 0, 1},
        {&person, u"salary", VS_FT_DOUBLE, 0, -1, nullptr, 0, 1},
        {&person, u"born", VS_FT_DATETIME, 0, -1, nullptr, 0, 1},
        {&person, u"active", VS_FT_BOOL, 0, -1, nullptr, 0, 1},
        {&person, u"photo", VS_FT_BLOB, 0, -1, nullptr, 0, 1},
        {&person, u"state", VS_FT_ENUM, 0, 7, nullptr, 0, 1},
        {&task, u"owner", VS_FT_OBJECT_REF, 0, -1, u"Person", 0, 0},
        {&manager, u"budget", VS_FT_DOUBLE, 0, -1, nullptr, 0, 1},
    };
    for (const FieldCase& c : fields) {
        const std::string name = KCString(c.field).AsUTF8();
        const VS_FieldInfo* field = FieldOf(*c.table, c.field);
        ASSERT_NE(field, nullptr) << name;
        EXPECT_EQ(field->type, c.type) << name;
        EXPECT_EQ(field->flags, c.flags) << name;
        EXPECT_EQ(field->valueListId, c.valueListId) << name;
        EXPECT_EQ(field->length, c.length) << name;
        EXPECT_EQ(field->versionAccess, c.versionAccess) << name;
        if (c.refTable == nullptr) {
            EXPECT_EQ(field->refTable, nullptr) << name;
        } else {
            EXPECT_EQ(KCString(field->refTable), KCString(c.refTable)) << name;
        }
    }
    const VS_FieldInfo* state = FieldOf(person, u"state");
    ASSERT_EQ(state->defaultValue.type, VS_FT_ENUM);
    EXPECT_EQ(state->defaultValue.value.lVal, 1);
    EXPECT_EQ(FieldOf(person, u"age")->defaultValue.type, VS_FT_NONE);
}

TEST_F(FaceCatalogueTest, OneClassIsDescribedByNameAndTheHierarchyInItsOrder) {
    ComRetVal<VS_TableInfo> manager;
    ASSERT_EQ(session_->GetTableInfo(u"manager", manager.Out(), 0), S_OK);
    EXPECT_EQ(KCString(manager.Get().name), u"Manager");
    ComRetVal<VS_TableInfo> unknown;
    EXPECT_EQ(session_->GetTableInfo(u"Nobody", unknown.Out(), 0),
              MAKE_HRESULT(1, 61, standin::kErrorUnknownName));

    ComRetVal<VS_StringVector> ordered;
    ASSERT_EQ(session_->GetClassNamesInHierarchyOrder(ordered.Out()), S_OK);
    EXPECT_EQ(NamesOf(ordered.Get()),
              (Names{u"Person", u"Manager", u"Task", u"Project", u"Membership"}));
}

TEST_F(FaceCatalogueTest, TablesStandInTheOrderOfTheRecordsAndAnswerForTheirClass) {
    const std::vector<com::Ptr<IKvsTable>> held = Tables(session_.Get());
    ASSERT_EQ(held.size(), 5u);

    LONG id = 0;
    ASSERT_EQ(held[2]->GetClassId(&id), S_OK);
    EXPECT_EQ(id, 3);

    BYTE unique = 0;
    ASSERT_EQ(held[0]->IsIndexUnique(u"byname", &unique), S_OK);
    EXPECT_EQ(unique, 1);
    ASSERT_EQ(held[2]->IsIndexUnique(u"ByName", &unique), S_OK);  // inherited
    EXPECT_EQ(unique, 1);
    ASSERT_EQ(held[0]->IsIndexUnique(u"tasks", &unique), S_OK);
    EXPECT_EQ(unique, 0);
    EXPECT_EQ(held[1]->IsIndexUnique(u"ByName", &unique),
              MAKE_HRESULT(1, 61, standin::kErrorUnknownName));
    ComRetVal<VS_StringVector> names;
    ASSERT_EQ(held[0]->GetIndexFieldNames(u"tasks", 0, names.Out()), S_OK);
    EXPECT_EQ(NamesOf(names.Get()), Names{u"title"});

    ComRetVal<VS_FieldInfoVector> fields;
    ASSERT_EQ(held[1]->GetFieldInfos(session_.Get(), 0, fields.Out(), 0), S_OK);
    ASSERT_EQ(fields.Get().count, 2u);
    EXPECT_EQ(KCString(fields.Get().data[1].name), u"owner");
}

TEST_F(FaceCatalogueTest, ARecordCountIsWhatIsCommitted) {
    const std::vector<com::Ptr<IKvsTable>> held = Tables(session_.Get());
    ASSERT_EQ(held.size(), 5u);
    LONG records = -1;
    ASSERT_EQ(held[0]->GetRecordCount(&records), S_OK);
    EXPECT_EQ(records, 2);

    // Another session makes a manager; once committed, the person count
    // of this session's table holds it.
    com::Ptr<IKvsTransaction> otherRoot;
    com::Ptr<IKvsSession> other = LogIn(&otherRoot);
    com::Ptr<IKvsTransaction> child = Begin(otherRoot.Get(), u"T");
    LONG id = -1;
    Make(child.Get(), u"Manager", u"name", u"Mo", &id);
    ASSERT_EQ(held[0]->GetRecordCount(&records), S_OK);
    EXPECT_EQ(records, 2);
    ComRetVal<VS_ErrorInfoVector> errors;
    ASSERT_EQ(child->Commit(0, errors.Out()), S_OK);
    ASSERT_EQ(held[0]->GetRecordCount(&records), S_OK);
    EXPECT_EQ(records, 3);
    ASSERT_EQ(held[2]->GetRecordCount(&records), S_OK);
    EXPECT_EQ(records, 1);
}

// Parties keyed by code, firms inheriting the key with a number after it,
// notes without a primary index.
const char kKeyedSchema[] = R"(
server Vantrel
user ann pw
database Main
type 1 Text KCSTRING
type 2 Int INT
class 1 Party primary PartyCode
    field code Text required
    field name Text
    index PartyCode primary unique code
end
class 2 Firm : Party
    field number Int
    index PartyCode extends Party number
end
class 3 Note
    field text Text
    index ByText text
end
)";

class FaceKeyTest : public FaceTest {
  protected:
    FaceKeyTest() : FaceTest(kKeyedSchema) {}
};

TEST_F(FaceKeyTest, TheEmptyIndexNameGivesTheFieldsOfTheClassPrimaryKey) {
    com::Ptr<IKvsTransaction> root;
    const com::Ptr<IKvsSession> session = LogIn(&root);
    ASSERT_TRUE(session);
    const std::vector<com::Ptr<IKvsTable>> held = Tables(session.Get());
    ASSERT_EQ(held.size(), 3u);
    const struct {
        std::size_t table;
        Names key;
    } cases[] = {
        {0, {u"code"}},
        {1, {u"code", u"number"}},
    };
    for (const auto& c : cases) {
        ComRetVal<VS_StringVector> names;
        ASSERT_EQ(held[c.table]->GetIndexFieldNames(u"", 0, names.Out()), S_OK) << c.table;
        EXPECT_EQ(NamesOf(names.Get()), c.key) << c.table;
    }
    ComRetVal<VS_StringVector> none;
    EXPECT_EQ(held[2]->GetIndexFieldNames(u"", 0, none.Out()),
              ServerCode(standin::kErrorUnknownName));
}

}  // namespace
}  // namespace facetest
