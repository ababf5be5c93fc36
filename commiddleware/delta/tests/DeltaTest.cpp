// Deltas on the COM road against the face: a merger walks what the SQL road
// changed in the store; conditions are consumed, refused deletions still
// free the handle, and what the server leaves out is read safely.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "FaceContext.h"
#include "FaceTesting.h"
#include "FaceValues.h"
#include "NXApi.h"
#include "NXMiddlewareRows.h"
#include "ServerTesting.h"
#include "StandinErrors.h"
#include "delta/APIDelta_COM.h"
#include "registry/Shared.h"

namespace servertest {
namespace {

using standin::dcom::TaskArray;
using standin::dcom::TaskText;
using Texts = std::vector<std::string>;

// The people keyed by their names, and a service that a delta may name as
// its operation.
std::string KeyedSchema() {
    std::string schema = facetest::kSchema;
    const std::string head = "class 1 Person";
    // The schema must contain this text: if it did not, find would give npos and replace would
    // throw std::out_of_range. The key is put right behind the class name.
    schema.replace(schema.find(head), head.size(), head + " primary ByName");
    return schema + "service Payroll\nend\n";
}

// A missing value reads as "NULL", which is how the old side of an insert and the new side of a
// delete appear in the walked lines. Types other than text and null are read as integers, so
// callers pass no others.
std::string TextOf(const RecordField& value) {
    switch (value.type) {
        case NXFT_STRING:
            return KCString(value.value.text).AsUTF8();
        case NXFT_NULL:
            return "NULL";
        default:
            return std::to_string(value.value.intValue);
    }
}

// Each call makes a new condition handle. It is needed because a successful NXDeltaAddClass uses
// its handle up, so one handle cannot serve two calls.
NXCONDITION_HDLS* AgeAtLeast(INT age) {
    RecordField value{};
    value.type = NXFT_INT;
    value.value.intValue = age;
    return NXMakeNewCondition(u"age", CD_GREATER_OR_EQUAL, &value, CMPA_VALUE);
}

// Gives each test a server with the keyed schema, a session and its root transaction. Deltas are
// made on that transaction and then driven through the NX functions, while hooks on face_ count,
// script or fail the server's calls.
class DeltaTest : public ServerTest {
  protected:
    DeltaTest() : ServerTest(KeyedSchema()) {}

    void SetUp() override {
        CatchEvents();
        session_ = LogIn(&root_);
        ASSERT_TRUE(root_);
    }

    // Tests may end with deltas still registered. This body runs before session_ and root_ are
    // destroyed, so the handles go while both still exist.
    ~DeltaTest() override { Shared::Instance().Clear({ComHandleKind::Delta}); }

    // Creates the delta at the server directly and wraps it without a session, so the tests do not
    // depend on the create row.
    NXDELTA_HDLS* Make(const char16_t* name) {
        com::Ptr<IKvsDelta> delta;
        EXPECT_EQ(root_->CreateDelta(name, delta.Out()), S_OK);
        return APIDelta_COM::Create(delta.Get(), nullptr);
    }

    // A change through the SQL road, committed in the store.
    void Commit(const char16_t* text) {
        standin::dcom::FaceContext reader(store_);
        EXPECT_FALSE(reader.Run(7, KCString(text)).Failed()) << KCString(text).AsUTF8();
    }

    // The delta's objects of a class, each "class status key:old>new
    // field:old>new ...".
    Texts Walk(NXDELTA_HDLS* delta, const char16_t* cls) {
        // Starts and ends a walk of its own, so it needs an open merger with no walk in progress.
        // The lines keep the order in which the server gives the objects.
        Texts walked;
        // If the begin fails and writes no count, -1 keeps the loop from running.
        int count = -1;
        EXPECT_EQ(NXDeltaLObjItrBegin(delta, cls, 0, &count), 0);
        // Goes by the count from the begin and does not ask for an object past the last, so the
        // number of NextObject calls equals the number of objects.
        for (int i = 0; i < count; ++i) {
            DeltaLObjInfo object{};
            EXPECT_EQ(NXDeltaLObjItrNext(delta, &object), 0);
            std::string line =
                KCString(object.className).AsUTF8() + " " + std::to_string(object.status);
            int before = 0;
            const RecordField* old = nullptr;
            EXPECT_EQ(NXDeltaLObjItrGetPrimaryValueV(delta, 1, &before, &old), 0);
            // Copied at once, because the proxy keeps one array for old and new values and the
            // next read refills it.
            const std::vector<RecordField> oldKey(old, old + before);
            int after = 0;
            const RecordField* now = nullptr;
            EXPECT_EQ(NXDeltaLObjItrGetPrimaryValueV(delta, 0, &after, &now), 0);
            // Stops at the shorter key, so no entry is read beyond either array.
            for (int k = 0; k < before && k < after; ++k) {
                line += " key:" + TextOf(oldKey[k]) + ">" + TextOf(now[k]);
            }
            int changed = 0;
            const DeltaFieldInfo* fields = nullptr;
            EXPECT_EQ(NXDeltaLObjItrGetFieldInfoV(delta, &changed, &fields), 0);
            for (int f = 0; f < changed; ++f) {
                line += " " + KCString(fields[f].fieldName).AsUTF8() + ":" +
                        TextOf(fields[f].oldValue) + ">" + TextOf(fields[f].newValue);
            }
            walked.push_back(line);
        }
        // Closing the walk brings the delta back to the merger, from which another walk can begin.
        EXPECT_EQ(NXDeltaLObjItrEnd(delta), 0);
        return walked;
    }

    com::Ptr<IKvsSession> session_;
    com::Ptr<IKvsTransaction> root_;
};

// Deltas draw their handles from the counter of every kind, in turn.
TEST_F(DeltaTest, DeltasTakeTheNextHandlesOfTheCounter) {
    // Draws a number from the same counter to learn where it stands; the next two deltas must then
    // get exactly +1 and +2. Nothing else may draw a handle in between.
    const std::uintptr_t drawn = NewComHandleNumber();
    EXPECT_EQ(Make(u"First"), reinterpret_cast<NXDELTA_HDLS*>(drawn + 1));
    EXPECT_EQ(Make(u"Second"), reinterpret_cast<NXDELTA_HDLS*>(drawn + 2));
    // Without a server delta no proxy is made, and the handle is null.
    EXPECT_EQ(APIDelta_COM::Create(nullptr, nullptr), nullptr);
}

// Runs one delta from its definition to the end of its merger. The class, its member and the
// operation are added before Start, and the changes to be found are committed after it.
TEST_F(DeltaTest, AMergerWalksWhatTheSqlRoadChangedOneCallAnObject) {
    NXDELTA_HDLS* delta = Make(u"Moves");
    // Only age is followed, so the change of Ada's salary must not show up in the walk.
    const NXChar* members[] = {u"age"};
    ASSERT_EQ(NXDeltaAddClass(delta, u"Person", AgeAtLeast(30), 1, members), 0);
    ASSERT_EQ(NXDeltaAddOper(delta, u"Payroll"), 0);
    ASSERT_EQ(NXDeltaStart(delta), 0);

    // Two updates of the same person must give one object. Fay, with 50, passes the filter of 30
    // and Gus, with 20, does not; Bob is deleted.
    Commit(u"UPDATE Person SET age = 37 WHERE name = 'Ada'");
    Commit(u"UPDATE Person SET salary = 9 WHERE name = 'Ada'");
    Commit(u"INSERT INTO Person (name, age) VALUES ('Fay', 50)");
    Commit(u"INSERT INTO Person (name, age) VALUES ('Gus', 20)");
    Commit(u"DELETE FROM Person WHERE name = 'Bob'");

    const NXChar* read = nullptr;
    ASSERT_EQ(NXDeltaMergerBegin(delta, &read), 0);
    EXPECT_EQ(std::u16string(read), u"Root");
    int count = 0;
    const DeltaOperInfo* operations = nullptr;
    // The operations can be read as soon as the merger is open, before any walk.
    ASSERT_EQ(NXDeltaGetOperInfoV(delta, &count, &operations), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(std::u16string(operations[0].operName), u"Payroll");

    // Clears the record of earlier calls so that the counts below belong to this walk alone.
    face_.Hooks().ClearJournal();
    const Texts walked = Walk(delta, u"Person");
    // Status 2 is the update, 1 the insert and 3 the deletion. Ada keeps her key and goes from 36
    // to 37; Fay has no old side and Bob, who was 41, no new one.
    EXPECT_EQ(walked, (Texts{"Person 2 key:Ada>Ada age:36>37", "Person 1 key:NULL>Fay age:NULL>50",
                             "Person 3 key:Bob>NULL age:41>NULL"}));
    // Three objects cost three calls of NextObject and one BeginObjects, with no extra call to
    // find the end.
    EXPECT_EQ(Calls("IKvsDelta.NextObject"), 3);
    EXPECT_EQ(Calls("IKvsDelta.BeginObjects"), 1);

    RecordField age{};
    // A second walk in the same merger starts again at the first object, Ada. The flags 7 here and
    // 3 below check that values other than 1 count as true.
    ASSERT_EQ(NXDeltaLObjItrBegin(delta, u"Person", 7, &count), 0);
    DeltaLObjInfo first{};
    ASSERT_EQ(NXDeltaLObjItrNext(delta, &first), 0);
    // The nonzero flag asks for the value before the change, 36; the 0 further down asks for the
    // one after it, 37.
    ASSERT_EQ(NXDeltaLObjItrGetFieldValue(delta, u"age", 3, &age), 0);
    EXPECT_EQ(TextOf(age), "36");
    ASSERT_EQ(NXDeltaLObjItrGetFieldValue(delta, u"age", 0, &age), 0);
    EXPECT_EQ(TextOf(age), "37");
    // The order matters: MergerEnd would be refused with -2 while the walk is open.
    EXPECT_EQ(NXDeltaLObjItrEnd(delta), 0);
    EXPECT_EQ(NXDeltaMergerEnd(delta), 0);
}

// Drives NXDeltaAddClass through a table of member lists and server answers, and looks after each
// call at what was sent and whether the condition handle is gone.
TEST_F(DeltaTest, AddClassConsumesItsConditionWhateverTheResult) {
    NXDELTA_HDLS* delta = Make(u"Classes");
    // What the hook saw, copied during the call, because the filter text and the member array are
    // locals of the proxy's AddClass. The starting values 99 and true match no row without
    // members.
    struct Sent {
        std::u16string filter;
        ULONG members = 99;
        bool withArray = true;
    };
    Sent sent;
    int calls = 0;
    // The hook captures this by reference, so each case sets the server's answer before its call.
    HRESULT answer = S_OK;
    face_.Hooks().Script<&IKvsDelta::AddClass>(
        [&](LPCOLESTR, LPCOLESTR filter, const VS_StringVector* members) {
            ++calls;
            sent = {filter, members->count, members->data != nullptr};
            return answer;
        });
    const NXChar* names[] = {u"age", u"name"};
    // The null stands second, so the check has to look past the first name to find it.
    const NXChar* withNull[] = {u"age", nullptr};
    struct Case {
        const char* what;
        HRESULT server;
        int count;
        const NXChar* const* members;
        int result;
        int calls;
        ULONG sentMembers;
        bool sentArray;
    };
    // Where the expected number of calls is 0, the last two columns are placeholders and are not
    // compared. The row with 4711 does reach the server, and its code must come back unchanged.
    const Case cases[] = {
        {"two members", S_OK, 2, names, 0, 1, 2, true},
        {"no members: no array", S_OK, 0, names, 0, 1, 0, false},
        {"a negative count", S_OK, -3, names, -2, 0, 0, false},
        {"refused", facetest::ServerCode(4711), 2, names, 4711, 1, 2, true},
        {"a null member name", S_OK, 2, withNull, -2, 0, 0, false},
        {"a count without names", S_OK, 2, nullptr, -2, 0, 0, false},
    };
    for (const Case& c : cases) {
        calls = 0;
        answer = c.server;
        NXCONDITION_HDLS* condition = AgeAtLeast(30);
        // Read and copied before the call, since the handle answers null afterwards.
        const std::u16string native = NXGetConditionAsNativeString(condition);
        EXPECT_EQ(NXDeltaAddClass(delta, u"Person", condition, c.count, c.members), c.result)
            << c.what;
        // A null text shows that the handle no longer names a condition, whether the call
        // succeeded or not.
        EXPECT_EQ(NXGetConditionAsNativeString(condition), nullptr) << c.what;
        EXPECT_EQ(calls, c.calls) << c.what;
        // Without a call `sent` still holds what an earlier case left there.
        if (c.calls > 0) {
            EXPECT_EQ(sent.filter, native) << c.what;
            EXPECT_EQ(sent.members, c.sentMembers) << c.what;
            EXPECT_EQ(sent.withArray, c.sentArray) << c.what;
        }
    }
    // Without a condition the class goes without a filter.
    ASSERT_EQ(NXDeltaAddClass(delta, u"Task", nullptr, 0, nullptr), 0);
    EXPECT_EQ(sent.filter, u"");

    // A condition handle that no one holds is no "no filter": the delta
    // would follow the whole class.  It is refused, and nothing is sent.
    NXCONDITION_HDLS* released = AgeAtLeast(40);
    NXReleaseCondition(released);
    NXCONDITION_HDLS* usedUp = AgeAtLeast(50);
    // The last case left `answer` at S_OK, so this call succeeds and uses the condition up.
    ASSERT_EQ(NXDeltaAddClass(delta, u"Task", usedUp, 0, nullptr), 0);
    calls = 0;
    // Three ways for a handle to name nothing: released by its owner, used up by an earlier
    // AddClass, and a number this test was never given.
    for (NXCONDITION_HDLS* unheld :
         {released, usedUp, reinterpret_cast<NXCONDITION_HDLS*>(std::uintptr_t{0x7FFFFFF1})}) {
        EXPECT_EQ(NXDeltaAddClass(delta, u"Person", unheld, 0, nullptr), NXRC_INVALID_HANDLE);
    }
    EXPECT_EQ(calls, 0);
}

// Checks the three outcomes of a deletion, a code, success and a thrown event, and the plain
// release. A later call that answers -3 proves that the handle is gone.
TEST_F(DeltaTest, ARefusedDeleteStillFreesTheHandle) {
    NXDELTA_HDLS* refused = Make(u"Refused");
    // The failure is set for one call, so the deletion of the next delta reaches the server and
    // succeeds.
    face_.Hooks().Inject<&IKvsDelta::Delete>(facetest::ServerCode(4711), 1);
    EXPECT_EQ(NXDeltaDelete(refused), 4711);
    EXPECT_EQ(NXDeltaStart(refused), -3);

    NXDELTA_HDLS* deleted = Make(u"Deleted");
    EXPECT_EQ(NXDeltaDelete(deleted), 0);
    EXPECT_EQ(NXDeltaDelete(deleted), -3);
    com::Ptr<IKvsDelta> found;
    // A name that is gone is no error for FindDelta: it answers S_OK and leaves the pointer empty,
    // the case that Open turns into code 0 with a null handle.
    EXPECT_EQ(root_->FindDelta(u"Deleted", found.Out()), S_OK);
    EXPECT_FALSE(found);

    // Release is not a deletion but ends the handle just the same.
    NXDELTA_HDLS* released = Make(u"Released");
    NXReleaseDelta(released);
    EXPECT_EQ(NXDeltaStart(released), -3);

    // Without a process-wide callback the refusal is thrown as its error
    // event.
    Shared::Instance().RegisterGlobalEventCallBack(nullptr, 0);
    NXDELTA_HDLS* thrown = Make(u"Thrown");
    // This HRESULT leaves the proxy as an exception instead of a code, so the row has to pass
    // through its catch block, free the handle there and throw again.
    face_.Hooks().Inject<&IKvsDelta::Delete>(RPC_E_SERVERFAULT, 1);
    EXPECT_THROW(NXDeltaDelete_COM(thrown), NXEvent);
    // The call after the exception must find no delta, just as after a returned refusal.
    EXPECT_EQ(NXDeltaStart(thrown), -3);
}

// Scripts each read of the delta to leave something out. Null texts must arrive as empty texts and
// a count without data as no entries.
TEST_F(DeltaTest, NullStringsAndCountsBeyondTheirDataAreReadSafely) {
    NXDELTA_HDLS* delta = Make(u"Odd");
    face_.Hooks().Script<&IKvsDelta::MergerBegin>([](OLECHAR** name) {
        *name = nullptr;
        return S_OK;
    });
    // Data returned by a COM call is allocated by the server side and freed by the receiver, so
    // the script builds it with TaskArray and TaskText. The first of the two names is missing.
    face_.Hooks().Script<&IKvsDelta::GetOperations>([](VS_DeltaOperInfoVector* operations) {
        operations->count = 2;
        operations->data = TaskArray<VS_DeltaOperInfo>(2);
        operations->data[0].operName = nullptr;
        operations->data[1].operName = TaskText(KCString(u"Close"));
        return S_OK;
    });
    face_.Hooks().Script<&IKvsDelta::BeginObjects>([](LPCOLESTR, BYTE, LONG* objects) {
        *objects = 1;
        return S_OK;
    });
    // The object has id 12, no class name and status 2.
    face_.Hooks().Script<&IKvsDelta::NextObject>([](VS_DeltaLObjInfo* object) {
        *object = {12, nullptr, 2};
        return S_OK;
    });
    face_.Hooks().Script<&IKvsDelta::GetChangedFields>([](VS_DeltaFieldInfoVector* fields) {
        fields->count = 1;
        fields->data = TaskArray<VS_DeltaFieldInfo>(1);
        // The zeroed entry leaves the field name null. Both values then get the integer type, so
        // that the conversion has a type to work with.
        fields->data[0] = VS_DeltaFieldInfo{};
        fields->data[0].oldValue.type = VS_FT_INT;
        fields->data[0].newValue.type = VS_FT_INT;
        return S_OK;
    });
    // The count claims 5 entries while there is no array; following it would read through a null
    // pointer.
    face_.Hooks().Script<&IKvsDelta::GetPrimaryValues>([](BYTE, VS_FieldValueVector* values) {
        values->count = 5;
        values->data = nullptr;
        return S_OK;
    });

    const NXChar* read = nullptr;
    ASSERT_EQ(NXDeltaMergerBegin(delta, &read), 0);
    // The pointer itself must be set, since the u16string below cannot be built from null.
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(std::u16string(read), u"");
    int count = 0;
    const DeltaOperInfo* operations = nullptr;
    ASSERT_EQ(NXDeltaGetOperInfoV(delta, &count, &operations), 0);
    // Both entries count, though the first has no name: a missing text does not drop its entry.
    ASSERT_EQ(count, 2);
    EXPECT_EQ(std::u16string(operations[0].operName), u"");
    EXPECT_EQ(std::u16string(operations[1].operName), u"Close");
    // The proxy needs this walk, and the step to an object after it, before it lets the field and
    // key reads through.
    ASSERT_EQ(NXDeltaLObjItrBegin(delta, u"", 1, &count), 0);
    DeltaLObjInfo object{};
    ASSERT_EQ(NXDeltaLObjItrNext(delta, &object), 0);
    EXPECT_EQ(object.objId, 12);
    ASSERT_NE(object.className, nullptr);
    EXPECT_EQ(std::u16string(object.className), u"");
    const DeltaFieldInfo* fields = nullptr;
    ASSERT_EQ(NXDeltaLObjItrGetFieldInfoV(delta, &count, &fields), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(std::u16string(fields[0].fieldName), u"");
    const RecordField* values = nullptr;
    ASSERT_EQ(NXDeltaLObjItrGetPrimaryValueV(delta, 0, &count, &values), 0);
    // `count` was 1 from the read before, so 0 shows that it was written and not just left alone.
    EXPECT_EQ(count, 0);
}

// The first half checks that the caller's variables survive an error, the second that any nonzero
// flag reaches the server as 1.
TEST_F(DeltaTest, AFailedCallWritesNoOutParameterAndFlagsActAsTrue) {
    NXDELTA_HDLS* delta = Make(u"Flags");
    face_.Hooks().Script<&IKvsDelta::MergerBegin>([](OLECHAR** name) {
        *name = nullptr;
        return S_OK;
    });
    // The caller may pass null for the name. The merger has to open all the same, because the
    // calls below need it.
    ASSERT_EQ(NXDeltaMergerBegin(delta, nullptr), 0);
    face_.Hooks().Inject<&IKvsDelta::GetOperations>(facetest::ServerCode(4711));
    // 99 and the address of `count` are values the call would not produce itself, so finding them
    // again afterwards proves that neither was written.
    int count = 99;
    const DeltaOperInfo* operations = reinterpret_cast<const DeltaOperInfo*>(&count);
    EXPECT_EQ(NXDeltaGetOperInfoV(delta, &count, &operations), 4711);
    EXPECT_EQ(count, 99);
    EXPECT_EQ(operations, reinterpret_cast<const DeltaOperInfo*>(&count));

    std::vector<int> flags;
    // Each hook notes the byte it receives; together they add two entries to `flags` per pass,
    // first the one for `all`, then the one for `wantOld`.
    face_.Hooks().Script<&IKvsDelta::BeginObjects>([&](LPCOLESTR, BYTE all, LONG* objects) {
        flags.push_back(all);
        *objects = 0;
        return S_OK;
    });
    face_.Hooks().Script<&IKvsDelta::GetPrimaryValues>([&](BYTE wantOld, VS_FieldValueVector*) {
        flags.push_back(wantOld);
        return S_OK;
    });
    // Gives an object although BeginObjects counted 0. The proxy goes by the answer of NextObject
    // and not by the count, so the key read after it is allowed.
    face_.Hooks().Script<&IKvsDelta::NextObject>([](VS_DeltaLObjInfo* object) {
        *object = {12, nullptr, 2};
        return S_OK;
    });
    // The end must succeed, or the proxy would stay in its walk and refuse the begin of the next
    // pass with -2.
    face_.Hooks().Script<&IKvsDelta::EndObjects>([] { return S_OK; });
    for (int given : {0, 1, 2, -1}) {
        int objects = -1;
        EXPECT_EQ(NXDeltaLObjItrBegin(delta, u"Person", given, &objects), 0);
        DeltaLObjInfo object{};
        EXPECT_EQ(NXDeltaLObjItrNext(delta, &object), 0);
        const RecordField* values = nullptr;
        EXPECT_EQ(NXDeltaLObjItrGetPrimaryValueV(delta, given, &count, &values), 0);
        EXPECT_EQ(NXDeltaLObjItrEnd(delta), 0);
    }
    // Two entries for each of 0, 1, 2 and -1: the 0 stays 0, the others become 1. Without the
    // comparison with 0 in the rows, -1 would arrive in a BYTE as 255.
    EXPECT_EQ(flags, (std::vector<int>{0, 0, 1, 1, 1, 1, 1, 1}));
}

}  // namespace
}  // namespace servertest
