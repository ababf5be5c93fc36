// The face's deltas over the store's delta registry: what the SQL road
// changes in the store is what a delta's merger walks through the face.
#include <string>
#include <vector>

#include "FaceTesting.h"
#include "KCCondition.h"
#include "StandinErrors.h"
#include "records/VSRecords.h"

namespace facetest {
namespace {

using Texts = std::vector<std::string>;

// The people keyed by their names, and a service that a delta may name as
// its operation.
std::string KeyedSchema() {
    // The splice relies on kSchema holding this exact class line: if find() misses, replace() gets
    // npos and throws std::out_of_range.
    std::string schema = kSchema;
    const std::string head = "class 1 Person";
    schema.replace(schema.find(head), head.size(), head + " primary ByName");
    return schema + "service Payroll\nend\n";
}

class FaceDeltaTest : public FaceTest {
  protected:
    // The login sits in the body because it fills root_, which must be constructed by then.
    FaceDeltaTest() : FaceTest(KeyedSchema()) { session_ = LogIn(&root_); }

    // The delta's objects of a class, each as "id class status key:old>new
    // member:old>new ...".
    Texts Walk(IKvsDelta* delta, const char16_t* cls) {
        Texts walked;
        // ASSERT_* needs a function returning void, so the checks here are EXPECT_* and the walk
        // goes on after a failure. If BeginObjects leaves the count unwritten, -1 keeps the loop
        // from running.
        LONG count = -1;
        EXPECT_EQ(delta->BeginObjects(cls, 0, &count), S_OK);
        for (LONG i = 0; i < count; ++i) {
            ComRetVal<VS_DeltaLObjInfo> object;
            EXPECT_EQ(delta->NextObject(object.Out()), S_OK);
            std::string line = std::to_string(object.Get().objId) + " " +
                               KCString(object.Get().className).AsUTF8() + " " +
                               std::to_string(object.Get().status);
            ComRetVal<VS_FieldValueVector> before;
            ComRetVal<VS_FieldValueVector> after;
            // The first argument picks the side: 1 asks for the values before the change, 0 for
            // those after it. GetFieldValue takes its old flag the same way.
            EXPECT_EQ(delta->GetPrimaryValues(1, before.Out()), S_OK);
            EXPECT_EQ(delta->GetPrimaryValues(0, after.Out()), S_OK);
            // Stops at the shorter vector, so a key is printed only when both sides have it. An
            // inserted object still shows one, as NULL>Fay, because its old side holds a null
            // value and is not empty.
            for (ULONG k = 0; k < before.Get().count && k < after.Get().count; ++k) {
                line += " key:" + TextOf(before.Get().data[k]) + ">" + TextOf(after.Get().data[k]);
            }
            ComRetVal<VS_DeltaFieldInfoVector> fields;
            EXPECT_EQ(delta->GetChangedFields(fields.Out()), S_OK);
            for (ULONG f = 0; f < fields.Get().count; ++f) {
                const VS_DeltaFieldInfo& field = fields.Get().data[f];
                line += " " + KCString(field.fieldName).AsUTF8() + ":" + TextOf(field.oldValue) +
                        ">" + TextOf(field.newValue);
            }
            walked.push_back(line);
        }
        // One step beyond the announced count must be refused, which shows that the count was
        // neither short nor long.
        ComRetVal<VS_DeltaLObjInfo> past;
        EXPECT_EQ(delta->NextObject(past.Out()), ServerCode(1011));
        EXPECT_EQ(delta->EndObjects(), S_OK);
        return walked;
    }

    com::Ptr<IKvsTransaction> root_;
    com::Ptr<IKvsSession> session_;
};

TEST_F(FaceDeltaTest, AMergerWalksTheNetChangesOfTheFollowedClasses) {
    com::Ptr<IKvsDelta> delta;
    ASSERT_EQ(root_->CreateDelta(u"Moves", delta.Out()), S_OK);
    com::Ptr<IKvsDelta> again;
    EXPECT_EQ(root_->CreateDelta(u"Moves", again.Out()), ServerCode(standin::kErrorDeltaState));
    EXPECT_FALSE(again);

    // A text value that looks like a parameter stays a text value.
    const KCCondition filter =
        KCCondition(u"age", KCCondition::kGreaterOrEqual, 30) &
        KCCondition(u"name", KCCondition::kNotEqual, KCString(u"it's :NativeValue0"));
    // VS_StringVector takes pointers to writable text, so the name lives in a local array and not
    // in a literal.
    OLECHAR age[] = u"age";
    OLECHAR* members[] = {age};
    const VS_StringVector memberVector{1, members};
    // Follows only age, and only for people who pass the filter. This decides which of the updates
    // below reach the merger.
    ASSERT_EQ(delta->AddClass(u"Person", filter.ToString(true).c_str(), &memberVector), S_OK);
    ASSERT_EQ(delta->AddOperation(u"Payroll"), S_OK);
    EXPECT_EQ(delta->AddOperation(u"Nowhere"), ServerCode(standin::kErrorUnknownName));
    EXPECT_EQ(delta->AddOperation(u""), ServerCode(standin::kErrorUnknownName));
    EXPECT_EQ(delta->AddClass(u"Nowhere", nullptr, nullptr),
              ServerCode(standin::kErrorUnknownName));
    ASSERT_EQ(delta->Start(), S_OK);
    // Starting the delta closes its class list, so classes must be added before Start.
    EXPECT_EQ(delta->AddClass(u"Task", nullptr, nullptr), ServerCode(standin::kErrorDeltaState));

    // Five changes leave three objects to walk. Ada's age goes from 36 to 37 and passes the
    // filter; her salary is not followed and adds nothing to her line. Fay at 50 passes, Gus at 20
    // falls below 30, and Bob was 41 when deleted.
    Committed(u"UPDATE Person SET age = 37 WHERE name = 'Ada'");
    Committed(u"UPDATE Person SET salary = 9 WHERE name = 'Ada'");
    Committed(u"INSERT INTO Person (name, age) VALUES ('Fay', 50)");
    Committed(u"INSERT INTO Person (name, age) VALUES ('Gus', 20)");
    Committed(u"DELETE FROM Person WHERE name = 'Bob'");

    ComStringRetVal read;
    ASSERT_EQ(delta->MergerBegin(read.Out()), S_OK);
    EXPECT_EQ(KCString(read.Get()), u"Root");
    ComRetVal<VS_DeltaOperInfoVector> operations;
    ASSERT_EQ(delta->GetOperations(operations.Out()), S_OK);
    ASSERT_EQ(operations.Get().count, 1u);
    EXPECT_EQ(KCString(operations.Get().data[0].operName), u"Payroll");

    // An empty class name walks the objects of every followed class.
    const Texts walked = Walk(delta.Get(), u"");
    ASSERT_EQ(walked.size(), 3u);
    // The number after the class is the status: 2 for a changed object, 1 for an inserted one, 3
    // for a deleted one.
    EXPECT_EQ(walked[0], "1 Person 2 key:Ada>Ada age:36>37");
    // Fay's id is given out by the store, so the text is compared from the first space on, which
    // stays in the expected string.
    EXPECT_EQ(walked[1].substr(walked[1].find(' ')), " Person 1 key:NULL>Fay age:NULL>50");
    EXPECT_EQ(walked[2], "2 Person 3 key:Bob>NULL age:41>NULL");
    // A class the delta does not follow is no error: the walk opens and holds no objects.
    EXPECT_EQ(Walk(delta.Get(), u"Manager"), Texts{});

    // Field values of the object the walk stands on: members and keys as
    // recorded, other fields as they are now.
    LONG count = 0;
    // Opens a new walk, since Walk() ended its own, and stops on the first object, Ada.
    ASSERT_EQ(delta->BeginObjects(u"Person", 0, &count), S_OK);
    ComRetVal<VS_DeltaLObjInfo> first;
    ASSERT_EQ(delta->NextObject(first.Out()), S_OK);
    struct Case {
        const char16_t* field;
        BYTE old;
        HRESULT result;
        const char* value;
    };
    // Field names match whatever their case. The field state is not followed, so only its present
    // value can be read and asking for the old one is refused.
    const Case cases[] = {
        {u"AGE", 1, S_OK, "36"},
        {u"age", 0, S_OK, "37"},
        {u"name", 1, S_OK, "Ada"},
        {u"state", 0, S_OK, "1"},
        {u"state", 1, ServerCode(standin::kErrorUnknownName), ""},
        {u"shoeSize", 0, ServerCode(standin::kErrorUnknownName), ""},
    };
    for (const Case& c : cases) {
        ComRetVal<_VS_FieldValue> value;
        EXPECT_EQ(delta->GetFieldValue(c.field, c.old, value.Out()), c.result)
            << KCString(c.field).AsUTF8();
        if (c.result == S_OK) {
            EXPECT_EQ(TextOf(value.Get()), c.value) << KCString(c.field).AsUTF8();
        }
    }
    ASSERT_EQ(delta->EndObjects(), S_OK);
    ComRetVal<VS_FieldValueVector> none;
    // Key values belong to the object the walk stands on, so after EndObjects there is nothing to
    // ask about.
    EXPECT_EQ(delta->GetPrimaryValues(0, none.Out()), ServerCode(standin::kErrorDeltaState));

    // What the merger took is gone once truncated; later changes wait for
    // the next merger.
    ASSERT_EQ(delta->MergerTruncate(), S_OK);
    ASSERT_EQ(delta->MergerEnd(), S_OK);
    Committed(u"UPDATE Person SET age = 38 WHERE name = 'Ada'");
    ComStringRetVal readAgain;
    ASSERT_EQ(delta->MergerBegin(readAgain.Out()), S_OK);
    EXPECT_EQ(Walk(delta.Get(), u"Person"), (Texts{"1 Person 2 key:Ada>Ada age:37>38"}));
    ASSERT_EQ(delta->MergerEnd(), S_OK);
}

TEST_F(FaceDeltaTest, ADeltaIsFoundByNameUntilDeleted) {
    com::Ptr<IKvsDelta> made;
    ASSERT_EQ(root_->CreateDelta(u"Moves", made.Out()), S_OK);

    com::Ptr<IKvsTransaction> otherRoot;
    com::Ptr<IKvsSession> other = LogIn(&otherRoot);
    com::Ptr<IKvsDelta> found;
    // The name is found from another session and in another case.
    ASSERT_EQ(otherRoot->FindDelta(u"MOVES", found.Out()), S_OK);
    ASSERT_TRUE(found);
    ASSERT_EQ(found->Start(), S_OK);
    // Both pointers reach the same delta in the store, so a start through one counts for the
    // other.
    EXPECT_EQ(made->Start(), ServerCode(standin::kErrorDeltaState));

    com::Ptr<IKvsDelta> unknown;
    // A name that is not found still answers S_OK, so a caller must test the pointer and not the
    // result.
    EXPECT_EQ(root_->FindDelta(u"Stays", unknown.Out()), S_OK);
    EXPECT_FALSE(unknown);

    ASSERT_EQ(found->Delete(), S_OK);
    // The pointer outlives the delta it names: once the delta is deleted through found, calls
    // through made answer that it is unknown.
    EXPECT_EQ(made->Delete(), ServerCode(standin::kErrorUnknownDelta));
    EXPECT_EQ(root_->FindDelta(u"Moves", unknown.Out()), S_OK);
    EXPECT_FALSE(unknown);
    ComStringRetVal read;
    EXPECT_EQ(made->MergerBegin(read.Out()), ServerCode(standin::kErrorUnknownDelta));
}

}  // namespace
}  // namespace facetest
