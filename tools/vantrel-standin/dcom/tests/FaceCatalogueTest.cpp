// The catalogue a session reads through the face: the schema's classes as
// table records in the client API's codes, the table objects beside them,
// and the record counts that the store answers.
#include "FaceTesting.h"
#include "StandinErrors.h"
#include "records/VSRecords.h"

namespace facetest {
namespace {

using Names = std::vector<std::u16string>;

// Copies the names in their order, so the result no longer depends on the vector's memory. A null
// entry becomes "(null)": building a string from a null pointer is undefined, and this way the
// entry shows up as a failed comparison.
Names NamesOf(const VS_StringVector& vector) {
    Names names;
    for (ULONG i = 0; i < vector.count; ++i) {
        names.push_back(vector.data[i] != nullptr ? vector.data[i] : u"(null)");
    }
    return names;
}

// Returns a pointer into the table's own array, or null if no field has the name. The pointer is
// good only as long as the table record is held, so the caller must keep the ComRetVal that owns
// it.
const VS_FieldInfo* FieldOf(const VS_TableInfo& table, const char16_t* name) {
    for (ULONG i = 0; i < table.fields.count; ++i) {
        if (KCString(table.fields.data[i].name) == KCString(name)) {
            return &table.fields.data[i];
        }
    }
    return nullptr;
}

// Keeps the order of the vector, which the tests of field order rely on. Unlike NamesOf it has no
// case for a null name, so each field must have one.
Names FieldNames(const VS_FieldInfoVector& fields) {
    Names names;
    for (ULONG i = 0; i < fields.count; ++i) {
        names.push_back(fields.data[i].name);
    }
    return names;
}

class FaceCatalogueTest : public FaceTest {
  protected:
    FaceCatalogueTest() : session_(LogIn(&root_)) {}

    // Must stay declared before session_: members are initialised in the order of their
    // declaration, and the initialiser of session_ has LogIn write into root_. The other way
    // round, root_ would be constructed after LogIn had filled it, and the transaction would be
    // lost.
    com::Ptr<IKvsTransaction> root_;
    com::Ptr<IKvsSession> session_;
};

TEST_F(FaceCatalogueTest, ClassesAreListedAsTheSchemaHasThem) {
    ComRetVal<VS_TableInfoVector> tables;
    ASSERT_EQ(session_->GetTableInfos(tables.Out()), S_OK);
    // The references below reach as far as data[3] and point into this result, so the count is
    // asserted first and tables has to live until the end of the test.
    ASSERT_EQ(tables.Get().count, 5u);
    const VS_TableInfo& person = tables.Get().data[0];
    const VS_TableInfo& task = tables.Get().data[1];
    const VS_TableInfo& manager = tables.Get().data[2];
    const VS_TableInfo& project = tables.Get().data[3];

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
        // A class without a base must answer with a null pointer. The pointer itself is checked,
        // because an empty text would be a different answer.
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

    // The expected record of one field. A null refTable or refField asks for a null pointer in the
    // record, and a valueListId of -1 is what the fields without a value list carry; only state
    // has one, 7.
    struct FieldCase {
        const VS_TableInfo* table;
        const char16_t* field;
        VS_FieldType type;
        LONG flags;
        LONG valueListId;
        const char16_t* refTable;
        const char16_t* refField;
        LONG length;
        LONG versionAccess;
    };
    const FieldCase fields[] = {
        {&person, u"name", VS_FT_STRING, 1, -1, nullptr, nullptr, 40, 1},
        {&person, u"age", VS_FT_INT, 0, -1, nullptr, nullptr, 0, 1},
        {&person, u"salary", VS_FT_DOUBLE, 0, -1, nullptr, nullptr, 0, 1},
        {&person, u"born", VS_FT_DATETIME, 0, -1, nullptr, nullptr, 0, 1},
        {&person, u"active", VS_FT_BOOL, 0, -1, nullptr, nullptr, 0, 1},
        {&person, u"photo", VS_FT_BLOB, 0, -1, nullptr, nullptr, 0, 1},
        // An enumeration names its type.
        {&person, u"state", VS_FT_ENUM, 0, 7, nullptr, u"State", 0, 1},
        {&task, u"owner", VS_FT_OBJECT_REF, 0, -1, u"Person", u"id", 0, 0},
        {&manager, u"budget", VS_FT_DOUBLE, 0, -1, nullptr, nullptr, 0, 1},
        // The built-in fields of a root class, read only.
        {&person, u"id", VS_FT_RECORD_ID, 8, -1, nullptr, nullptr, 0, 0},
        {&person, u"cls", VS_FT_INT, 8, -1, nullptr, nullptr, 0, 0},
        // Links, written through their objects.
        {&person, u"tasks", VS_FT_LINK, 0, -1, u"Task", u"owner", 0, 1},
        {&project, u"members", VS_FT_LINK, 0, -1, u"Person", nullptr, 0, 1},
    };
    for (const FieldCase& c : fields) {
        const std::string name = KCString(c.field).AsUTF8();
        const VS_FieldInfo* field = FieldOf(*c.table, c.field);
        // The field is dereferenced in the next lines, so a missing one ends the test here. This
        // also lets the lookups after the loop do without a check of their own.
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
        if (c.refField == nullptr) {
            EXPECT_EQ(field->refField, nullptr) << name;
        } else {
            EXPECT_EQ(KCString(field->refField), KCString(c.refField)) << name;
        }
    }
    // A link field carries an index record for the objects it leads to. The link tasks runs over
    // the owner field of Task, so it has a refField and nnLink 0; members has no such field, has
    // nnLink 1 and names its link, ProjectMembers.
    const VS_IndexInfo& tasks = FieldOf(person, u"tasks")->link;
    EXPECT_EQ(KCString(tasks.name), u"tasks");
    EXPECT_EQ(NamesOf(tasks.fields), Names{u"title"});
    EXPECT_EQ(tasks.nnLink, 0);
    const VS_IndexInfo& members = FieldOf(project, u"members")->link;
    EXPECT_EQ(members.nnLink, 1);
    EXPECT_EQ(KCString(members.linkName), u"ProjectMembers");
    const VS_FieldInfo* state = FieldOf(person, u"state");
    ASSERT_EQ(state->defaultValue.type, VS_FT_ENUM);
    // The default of an enumeration is kept as its number, here 1, which list 7 gives the text
    // "Open". A field without a default, such as age, has a default value of type VS_FT_NONE.
    EXPECT_EQ(state->defaultValue.value.lVal, 1);
    EXPECT_EQ(FieldOf(person, u"age")->defaultValue.type, VS_FT_NONE);
}

TEST_F(FaceCatalogueTest, OneClassIsDescribedByNameAndTheHierarchyInItsOrder) {
    ComRetVal<VS_TableInfo> manager;
    // Asked for in lower case and answered with the schema's spelling: the lookup ignores case,
    // but the record does not repeat what the caller typed.
    ASSERT_EQ(session_->GetTableInfo(u"manager", manager.Out(), 0), S_OK);
    EXPECT_EQ(KCString(manager.Get().name), u"Manager");
    ComRetVal<VS_TableInfo> unknown;
    // The failure is an HRESULT of severity 1 and facility 61, with the server's own error number
    // in its low 16 bits.
    EXPECT_EQ(session_->GetTableInfo(u"Nobody", unknown.Out(), 0),
              MAKE_HRESULT(1, 61, standin::kErrorUnknownName));

    ComRetVal<VS_StringVector> ordered;
    ASSERT_EQ(session_->GetClassNamesInHierarchyOrder(ordered.Out()), S_OK);
    // A base class comes before the classes derived from it, and these follow it directly:
    // Manager, class 3, stands ahead of Task, class 2, though the table records list Task first.
    // The outer parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(NamesOf(ordered.Get()),
              (Names{u"Person", u"Manager", u"Task", u"Project", u"Membership"}));
}

TEST_F(FaceCatalogueTest, TablesStandInTheOrderOfTheRecordsAndAnswerForTheirClass) {
    const std::vector<com::Ptr<IKvsTable>> held = Tables(session_.Get());
    // The positions are those of the table records: 0 is Person, 1 is Task and 2 is Manager. The
    // asserted size covers the indexing below.
    ASSERT_EQ(held.size(), 5u);

    LONG id = 0;
    ASSERT_EQ(held[2]->GetClassId(&id), S_OK);
    EXPECT_EQ(id, 3);

    BYTE unique = 0;
    ASSERT_EQ(held[0]->IsIndexUnique(u"byname", &unique), S_OK);
    EXPECT_EQ(unique, 1);
    ASSERT_EQ(held[2]->IsIndexUnique(u"ByName", &unique), S_OK);  // inherited
    EXPECT_EQ(unique, 1);
    // The name of a link is accepted where an index name is expected, and a link is not unique.
    // Task does not descend from Person, so ByName is unknown to it, whereas Manager finds it
    // through its base.
    ASSERT_EQ(held[0]->IsIndexUnique(u"tasks", &unique), S_OK);
    EXPECT_EQ(unique, 0);
    EXPECT_EQ(held[1]->IsIndexUnique(u"ByName", &unique),
              MAKE_HRESULT(1, 61, standin::kErrorUnknownName));
    ComRetVal<VS_StringVector> names;
    ASSERT_EQ(held[0]->GetIndexFieldNames(u"tasks", 0, names.Out()), S_OK);
    EXPECT_EQ(NamesOf(names.Get()), Names{u"title"});

    ComRetVal<VS_FieldInfoVector> fields;
    ASSERT_EQ(held[1]->GetFieldInfos(session_.Get(), 0, fields.Out(), 0), S_OK);
    EXPECT_EQ(FieldNames(fields.Get()), (Names{u"cls", u"id", u"owner", u"title"}));
}

TEST_F(FaceCatalogueTest, ARecordCountIsWhatIsCommitted) {
    const std::vector<com::Ptr<IKvsTable>> held = Tables(session_.Get());
    ASSERT_EQ(held.size(), 5u);
    // Starts at -1, a count no table can have, so an output left unwritten cannot pass for an
    // answer.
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
    // Mo exists only in the uncommitted child transaction of the other session, so the count stays
    // at 2.
    ASSERT_EQ(held[0]->GetRecordCount(&records), S_OK);
    EXPECT_EQ(records, 2);
    ComRetVal<VS_ErrorInfoVector> errors;
    ASSERT_EQ(child->Commit(0, errors.Out()), S_OK);
    ASSERT_EQ(held[0]->GetRecordCount(&records), S_OK);
    EXPECT_EQ(records, 3);
    // A manager counts in both tables: Person goes from 2 to 3, and Manager, which does not count
    // plain persons, holds Mo alone.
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
    // Hands its own schema to FaceTest in place of the default one. The login is left to the test.
    FaceKeyTest() : FaceTest(kKeyedSchema) {}
};

TEST_F(FaceKeyTest, TheEmptyIndexNameGivesTheFieldsOfTheClassPrimaryKey) {
    com::Ptr<IKvsTransaction> root;
    const com::Ptr<IKvsSession> session = LogIn(&root);
    ASSERT_TRUE(session);
    const std::vector<com::Ptr<IKvsTable>> held = Tables(session.Get());
    ASSERT_EQ(held.size(), 3u);
    // The table positions follow the schema: 0 is Party, 1 is Firm. Firm extends the primary index
    // of Party, so the inherited code comes first and its own number after it.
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
    // Note does have an index, ByText, but not a primary one. The call must fail and not fall back
    // on the index that happens to be there.
    EXPECT_EQ(held[2]->GetIndexFieldNames(u"", 0, none.Out()),
              ServerCode(standin::kErrorUnknownName));
}

// The record of a class lists what a catalogue shows of it: the built-in
// fields of a root class, its own fields by name, then its links.
TEST_F(FaceCatalogueTest, FieldsComeBuiltInOwnAndLinksByNameOrAsMade) {
    struct Case {
        const char16_t* table;
        BYTE chronological;
        Names fields;
    };
    // By name, the built-in cls and id are sorted in among the class's own fields; as made, id and
    // cls come first and the rest follows in the order of creation. Project shows that links are
    // kept apart: members stands after title, although it sorts before it. Manager lists budget
    // alone, as the built-in fields belong to its root class.
    const Case cases[] = {
        {u"Person",
         0,
         {u"active", u"age", u"born", u"cls", u"id", u"name", u"photo", u"salary", u"state",
          u"tasks"}},
        {u"Person",
         1,
         {u"id", u"cls", u"name", u"age", u"salary", u"born", u"active", u"photo", u"state",
          u"tasks"}},
        {u"Manager", 0, {u"budget"}},
        {u"Project", 0, {u"cls", u"id", u"title", u"members"}},
    };
    for (const Case& c : cases) {
        const std::string name = KCString(c.table).AsUTF8();
        ComRetVal<VS_TableInfo> table;
        ASSERT_EQ(session_->GetTableInfo(c.table, table.Out(), c.chronological), S_OK) << name;
        EXPECT_EQ(FieldNames(table.Get().fields), c.fields)
            << name << (c.chronological != 0 ? " as made" : " by name");
    }
}

TEST_F(FaceCatalogueTest, AValueOfAListHasItsText) {
    struct TextCase {
        LONG listId;
        LONG value;
        HRESULT result;
        const char16_t* text;
    };
    // A number that list 7 does not have, such as 9, is no error: the call succeeds and gives no
    // text. An id that is not a value list, here 3 or 99, fails the call.
    const TextCase texts[] = {
        {7, 1, S_OK, u"Open"},
        {7, 2, S_OK, u"Done"},
        {7, 9, S_OK, nullptr},
        {3, 1, MAKE_HRESULT(1, 61, standin::kErrorUnknownName), nullptr},
        {99, 1, MAKE_HRESULT(1, 61, standin::kErrorUnknownName), nullptr},
    };
    for (const TextCase& c : texts) {
        OLECHAR* text = nullptr;
        EXPECT_EQ(session_->GetValueListText(c.listId, c.value, &text), c.result)
            << c.listId << "/" << c.value;
        EXPECT_EQ(KCString(text), KCString(c.text)) << c.listId << "/" << c.value;
        // The caller owns the returned text and must release it with COM's task allocator.
        // CoTaskMemFree accepts null, so the cases without a text need no branch.
        CoTaskMemFree(text);
    }
}

// Indexes of an ancestor apply to its descendants: an index that extends one
// lengthens its fields there.
const char kIndexSchema[] = R"(
server Vantrel
user ann pw
database Main
type 1 Id   LONG ID
type 2 Text KCSTRING
type 3 Int  INT
type 4 Ref  LONG FK
class 1 Party primary PartyCode from Party
    field code Text required
    field name Text
    index PartyCode primary unique code
    index ByName name
end
class 2 Customer : Party
    field manager Text
    index ByName extends Party manager
end
class 3 Order primary OrderKey from Order
    field customer Ref required ref Customer.id
    field number   Int required
    index OrderKey primary unique customer number
end
class 4 Note
    field text Text
end
service Tally versionaccess 0
end
)";

class FaceIndexTest : public FaceTest {
  protected:
    // These tests only read the catalogue, so no root transaction is asked for.
    FaceIndexTest() : FaceTest(kIndexSchema), session_(LogIn(nullptr)) {}

    com::Ptr<IKvsSession> session_;
};

TEST_F(FaceIndexTest, IndexesApplyBelowTheirClassWithTheFieldsTheirExtensionsAdd) {
    ComRetVal<VS_TableInfoVector> tables;
    ASSERT_EQ(session_->GetTableInfos(tables.Out()), S_OK);
    ASSERT_EQ(tables.Get().count, 4u);
    struct RecordCase {
        std::size_t table;
        std::vector<std::pair<Names, Names>> indexes;  // {name}, fields
    };
    // Indexes come by name, ByName before PartyCode, although the schema declares them the other
    // way round. Customer, at 1, has both from Party: PartyCode unchanged, and ByName with its own
    // manager added after the inherited name. Note, at 3, has none.
    const RecordCase records[] = {
        {0, {{{u"ByName"}, {u"name"}}, {{u"PartyCode"}, {u"code"}}}},
        {1, {{{u"ByName"}, {u"name", u"manager"}}, {{u"PartyCode"}, {u"code"}}}},
        {3, {}},
    };
    for (const RecordCase& c : records) {
        const VS_TableInfo& table = tables.Get().data[c.table];
        const std::string name = KCString(table.name).AsUTF8();
        // A differing count ends the test, since the loop below would otherwise index past the end
        // of the table's array.
        ASSERT_EQ(table.indexes.count, c.indexes.size()) << name;
        for (std::size_t i = 0; i < c.indexes.size(); ++i) {
            EXPECT_EQ(Names{table.indexes.data[i].name}, c.indexes[i].first) << name;
            EXPECT_EQ(NamesOf(table.indexes.data[i].fields), c.indexes[i].second) << name;
        }
    }

    const std::vector<com::Ptr<IKvsTable>> held = Tables(session_.Get());
    ASSERT_EQ(held.size(), 4u);
    struct FieldsCase {
        std::size_t table;
        const char16_t* index;
        BYTE longFormat;
        Names fields;
    };
    // In the long format customer refers to a Customer, whose primary index, taken from Party,
    // holds code; the field is therefore given as customer.code, while number is no reference and
    // stays as it is.
    const FieldsCase keys[] = {
        {0, u"PartyCode", 0, {u"code"}},
        {1, u"PartyCode", 0, {u"code"}},
        {1, u"byname", 0, {u"name", u"manager"}},
        {2, u"OrderKey", 0, {u"customer", u"number"}},
        // A reference stands for the key of the object it refers to.
        {2, u"OrderKey", 1, {u"customer.code", u"number"}},
    };
    for (const FieldsCase& c : keys) {
        ComRetVal<VS_StringVector> names;
        const std::string label = std::to_string(c.table) + " '" + KCString(c.index).AsUTF8() + "'";
        ASSERT_EQ(held[c.table]->GetIndexFieldNames(c.index, c.longFormat, names.Out()), S_OK)
            << label;
        EXPECT_EQ(NamesOf(names.Get()), c.fields) << label;
    }
    ComRetVal<VS_StringVector> none;
    EXPECT_EQ(held[3]->GetIndexFieldNames(u"ByName", 0, none.Out()),
              MAKE_HRESULT(1, 61, standin::kErrorUnknownName));
    // Starts at 1, so the 0 must come from the call. ByName is not declared unique in Party, and
    // extending it in Customer does not change that.
    BYTE unique = 1;
    ASSERT_EQ(held[1]->IsIndexUnique(u"ByName", &unique), S_OK);
    EXPECT_EQ(unique, 0);
}

TEST_F(FaceIndexTest, AServiceTellsInWhichTransactionsItMayRun) {
    // Both outputs start at the opposite of what is expected, so neither can pass unwritten. The
    // schema gives Tally versionaccess 0, which comes back in version; it says nothing about root
    // transactions, and the answer for those is 1.
    BYTE root = 0;
    BYTE version = 1;
    ASSERT_EQ(session_->GetServicePrivileges(u"tally", &root, &version), S_OK);
    EXPECT_EQ(root, 1);
    EXPECT_EQ(version, 0);
    EXPECT_EQ(session_->GetServicePrivileges(u"Nothing", &root, &version),
              MAKE_HRESULT(1, 61, standin::kErrorUnknownName));
}

}  // namespace
}  // namespace facetest
