// Deltas through the client API against the stand-in's object store: a
// delta started on a class sees the objects made, changed and deleted
// afterwards, only those its filter admits, with the values its members had
// before and have after; its merger truncates what it read; the server's
// list shows it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NXApi.h"
#include "StandinErrors.h"
#include "testing/StoreFixture.h"
#include "testing/TestDoubles.h"

namespace {

using sqlmwtest::Api;
using sqlmwtest::Text;
using Strings = std::vector<std::string>;

// Only the part of the value that the type names is read, and a date's "@" tells it from a plain
// number. Any type without a case of its own is printed through its integer, so a new kind of
// member needs a case here first.
std::string Described(const RecordField& field) {
    switch (field.type) {
        case NXFT_STRING:
            return Text(field.value.text);
        case NXFT_NULL:
            return "null";
        case NXFT_DATETIME:
            return "@" + std::to_string(field.value.dateTime);
        default:
            return std::to_string(field.value.intValue);
    }
}

// The value is copied as it stands and the type decides how it is read, so the two must agree: a
// text passed with NXFT_INT would be stored as a number.
RecordFieldEx Named(const char* name, NXFieldType type, FieldValue value) {
    RecordFieldEx field{};
    field.name = Api(name);
    field.type = type;
    field.value = value;
    return field;
}

class DeltaStoreTest : public sqlmwtest::StoreTest {
  protected:
    DeltaStoreTest() : StoreTest(13, false, DELTA_TESTS_DIR "/people.schema") {}

    // Creates, defines and starts the delta D of the root transaction.
    NXDELTA_HDLS* Follow(const char* filter, std::vector<const char*> members) {
        // The checks in here are EXPECT, not ASSERT, because gtest's ASSERT macros can only stand
        // in functions that return void. A failed step therefore doesn't stop the ones after it.
        NXDELTA_HDLS* delta = nullptr;
        EXPECT_EQ(NXDeltaCreate(root_, Api("D"), &delta), 0);
        std::vector<const NXChar*> names;
        for (const char* member : members) {
            names.push_back(Api(member));
        }
        // A null filter is handed on as a null condition, which follows the whole class. The call
        // uses the condition up even when it is refused, so nothing here releases it.
        EXPECT_EQ(
            NXDeltaAddClass(delta, Api("Person"),
                            filter != nullptr ? NXMakeNewConditionFromString(Api(filter)) : nullptr,
                            static_cast<int>(names.size()), names.data()),
            0);
        EXPECT_EQ(NXDeltaStart(delta), 0);
        return delta;
    }
    // The value of one field of the object `id`, as Described.
    std::string ValueOf(LONG id, const char* field) {
        // The text is built before the object is released, so the result doesn't hang on the
        // handle.
        NXOBJHDL_HDLS* object = NXGetObject(root_, id);
        RecordField value{};
        EXPECT_EQ(NXGetValue(object, Api(field), &value), 0);
        const std::string text = Described(value);
        NXReleaseObject(object);
        return text;
    }
    // Every changed object of the iteration as "<id> <class> <status> |
    // key old/new | member=old/new ...".
    Strings Changes(NXDELTA_HDLS* delta) {
        // Starts at -1, which no list's size can equal, so a Begin that leaves the count unset
        // fails the comparison after the loop.
        int count = -1;
        EXPECT_EQ(NXDeltaLObjItrBegin(delta, Api(""), 0, &count), 0);
        Strings changes;
        DeltaLObjInfo info{};
        // Any code but 0 ends the loop, an error as much as the end of the list. The count checked
        // below is what tells a list cut short from a whole one.
        while (NXDeltaLObjItrNext(delta, &info) == 0) {
            std::string line = std::to_string(info.objId) + " " + Text(info.className) + " " +
                               std::to_string(info.status) + " |";
            // All old key values come first, then all new ones. One key gives " ada/ada"; two keys
            // a and b that became c and d would give " a b/c/d", not pairs.
            for (const int old : {1, 0}) {
                int keys = 0;
                const RecordField* values = nullptr;
                EXPECT_EQ(NXDeltaLObjItrGetPrimaryValueV(delta, old, &keys, &values), 0);
                for (int i = 0; i < keys; ++i) {
                    line += (old ? " " : "/") + Described(values[i]);
                }
            }
            line += " |";
            int members = 0;
            const DeltaFieldInfo* infos = nullptr;
            EXPECT_EQ(NXDeltaLObjItrGetFieldInfoV(delta, &members, &infos), 0);
            for (int i = 0; i < members; ++i) {
                line += " " + Text(infos[i].fieldName) + "=" + Described(infos[i].oldValue) + "/" +
                        Described(infos[i].newValue);
            }
            changes.push_back(line);
        }
        EXPECT_EQ(static_cast<int>(changes.size()), count);
        // The iteration has to be closed here, or the caller could neither begin another nor end
        // the merger.
        EXPECT_EQ(NXDeltaLObjItrEnd(delta), 0);
        return changes;
    }
};

// The changes are made in a transaction below the root and committed into it, then read through a
// merger. Each person stands for one case: ada enters the filter, cy stays outside, bob changes
// only in a member that isn't followed, eve is new and dee is deleted.
TEST_F(DeltaStoreTest, SeesWhatWasMadeChangedAndDeletedWithinItsFilter) {
    NXDELTA_HDLS* delta = Follow("age >= 40", {"age", "born"});
    // Read before anything is changed, because the expected line needs the old value and the
    // schema's own isn't repeated here.
    const std::string bornBefore = ValueOf(1, "born");

    NXTRNHDL_HDLS* work = NXStartTransaction(root_, 0, Api("Work"));
    FieldValue value{};
    // The lambda captures this by reference, so pointing it at the root later makes the same
    // lambda write there directly.
    NXTRNHDL_HDLS* in = work;
    // An ASSERT that fails in here leaves only the lambda; the test itself goes on.
    auto set = [&](LONG id, RecordFieldEx field) {
        NXOBJHDL_HDLS* object = NXGetObject(in, id);
        ASSERT_EQ(NXSetValues(object, &field, 1), 0);
        NXReleaseObject(object);
    };
    // Her age goes from 36 to 41. Only the new value meets age >= 40, and that is enough for her
    // to be listed.
    value.intValue = 41;
    set(1, Named("age", NXFT_INT, value));  // ada comes into the filter
    // 631238400 is midnight of that day, and 3 h 4 min 5 s add 11045 seconds.
    value.dateTime = 631249445;             // 1990-01-02 03:04:05 UTC
    set(1, Named("born", NXFT_DATETIME, value));
    // 30 is below 40, so no line is expected for cy. This value is also the old one in the second
    // reading further down.
    value.intValue = 30;
    set(3, Named("age", NXFT_INT, value));  // cy stays out of it
    value.text = Api("Robert");
    set(2, Named("name", NXFT_STRING, value));  // no member of bob changes
    NXOBJHDL_HDLS* eve = NXGetNewObject(work, Api("Person"));
    FieldValue code{};
    code.text = Api("eve");
    FieldValue age{};
    age.intValue = 60;
    const RecordFieldEx fields[] = {Named("code", NXFT_STRING, code), Named("age", NXFT_INT, age)};
    ASSERT_EQ(NXSetValues(eve, fields, 2), 0);
    // The id is given out at run time, so the expected line is put together from it.
    const LONG eveId = NXGetRecordID(eve);
    // Her age of 52 met the filter before the deletion, so the old value alone also admits an
    // object. The delta was started on Person and still reports her, under her own class Manager.
    ASSERT_EQ(NXDestroyObject(NXGetObject(work, 4)), 0);  // dee, a manager
    ASSERT_EQ(NXCommit(work, static_cast<NXCommitFlags>(0), 0, nullptr, 0), 0);

    const NXChar* readTrn = nullptr;
    ASSERT_EQ(NXDeltaMergerBegin(delta, &readTrn), 0);
    EXPECT_EQ(Text(readTrn), "Root");
    // The status is 2 for a changed object, 1 for a new one and 3 for a deleted one. A new object
    // has null on the old side, a deleted one on the new side. The order of the lines is compared
    // too.
    EXPECT_EQ(Changes(delta),
              (Strings{"1 Person 2 | ada/ada | age=36/41 born=" + bornBefore + "/@631249445",
                       std::to_string(eveId) + " Person 1 | null/eve | age=null/60 born=null/null",
                       "4 Manager 3 | dee/null | age=52/null born=null/null"}));

    // Read again from the start, and one member alone.
    ASSERT_EQ(NXDeltaLObjItrBegin(delta, Api(""), 0, nullptr), 0);
    DeltaLObjInfo info{};
    ASSERT_EQ(NXDeltaLObjItrNext(delta, &info), 0);
    RecordField old{};
    // The member was followed as "age", so names are matched without regard to case. The 1 asks
    // for the old value.
    ASSERT_EQ(NXDeltaLObjItrGetFieldValue(delta, Api("AGE"), 1, &old), 0);
    EXPECT_EQ(Described(old), "36");
    // The refusal leaves both the iteration and the merger open, which is why the calls below
    // still succeed.
    EXPECT_EQ(NXDeltaMergerEnd(delta), -2) << "an iteration is open";
    ASSERT_EQ(NXDeltaLObjItrEnd(delta), 0);

    // Truncated, the merger's changes are gone; a later one is seen.
    ASSERT_EQ(NXDeltaMergerTruncate(delta), 0);
    ASSERT_EQ(NXDeltaMergerEnd(delta), 0);
    in = root_;
    // cy now goes from 30 to 50 and so enters the filter. The old value is the 30 committed above.
    value.intValue = 50;
    set(3, Named("age", NXFT_INT, value));
    ASSERT_EQ(NXDeltaMergerBegin(delta, nullptr), 0);
    // ada, eve and dee are missing because their changes went with the truncation.
    EXPECT_EQ(Changes(delta), Strings{"3 Person 2 | cy/cy | age=30/50 born=null/null"});
    NXReleaseDelta(delta);
}

// The delta lives on the server under its name, not in the handle: it is started through one
// handle, which is then released, and read through another.
TEST_F(DeltaStoreTest, AFoundDeltaReadsWhatTheCreatedOneStarted) {
    NXDELTA_HDLS* created = Follow(nullptr, {});
    NXDELTA_HDLS* found = nullptr;
    ASSERT_EQ(NXDeltaFind(root_, Api("D"), &found), 0);
    ASSERT_NE(found, nullptr);
    NXDELTA_HDLS* none = nullptr;
    // A name that isn't there is no error. The code is 0 and only the null handle tells, so
    // callers must look at both.
    ASSERT_EQ(NXDeltaFind(root_, Api("Other"), &none), 0);
    EXPECT_EQ(none, nullptr);
    NXReleaseDelta(created);

    // The change is made in the root transaction itself.
    NXOBJHDL_HDLS* cy = NXGetObject(root_, 3);
    RecordField age{};
    age.type = NXFT_INT;
    age.value.intValue = 31;
    ASSERT_EQ(NXSetValue(cy, Api("age"), &age), 0);
    ASSERT_EQ(NXDeltaMergerBegin(found, nullptr), 0);
    // With no members followed the object is still listed with its key, and the line ends at the
    // second bar.
    EXPECT_EQ(Changes(found), Strings{"3 Person 2 | cy/cy |"});

    int count = 0;
    const DeltaInfo* deltas = nullptr;
    ASSERT_EQ(NXGetDeltaInfoV(server_, Api("Demo"), &count, &deltas), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(Text(deltas[0].deltaName), "D");
    EXPECT_EQ(Text(deltas[0].baseTrnName), "Root");
    ASSERT_EQ(deltas[0].classCount, 1);
    EXPECT_EQ(Text(deltas[0].classes[0].className), "Person");

    ASSERT_EQ(NXDeltaMergerEnd(found), 0);
    // A successful deletion releases the handle as well, so found isn't released afterwards.
    ASSERT_EQ(NXDeltaDelete(found), 0);
    ASSERT_EQ(NXDeltaFind(root_, Api("D"), &none), 0);
    EXPECT_EQ(none, nullptr);
    NXDELTA_HDLS* again = nullptr;
    EXPECT_EQ(NXDeltaCreate(root_, Api("D"), &again), 0) << "the name is free again";
}

// What the server refuses comes back with the server's own code, unlike the negative codes that
// the client gives for its own refusals.
TEST_F(DeltaStoreTest, TheServersRefusalsComeBackAsTheirCodes) {
    NXDELTA_HDLS* delta = Follow(nullptr, {});
    NXDELTA_HDLS* twin = nullptr;
    EXPECT_EQ(NXDeltaCreate(root_, Api("D"), &twin), standin::kErrorDeltaState);
    EXPECT_EQ(twin, nullptr);
    EXPECT_EQ(NXDeltaAddClass(delta, Api("Note"), nullptr, 0, nullptr), standin::kErrorDeltaState)
        << "started already";
    EXPECT_EQ(NXDeltaStart(delta), standin::kErrorDeltaState);
    const NXChar* unknownMember[] = {Api("nothing")};
    NXDELTA_HDLS* other = nullptr;
    // A second delta that hasn't been started, so that the refusal below can only be about the
    // member's name and not about the state.
    ASSERT_EQ(NXDeltaCreate(root_, Api("E"), &other), 0);
    EXPECT_EQ(NXDeltaAddClass(other, Api("Person"), nullptr, 1, unknownMember),
              standin::kErrorUnknownName);

    // A released handle leaves its merger open on the server.
    ASSERT_EQ(NXDeltaMergerBegin(delta, nullptr), 0);
    NXReleaseDelta(delta);
    NXDELTA_HDLS* found = nullptr;
    ASSERT_EQ(NXDeltaFind(root_, Api("D"), &found), 0);
    // The new handle knows of no open merger, so the call isn't stopped with -2 on the client. It
    // reaches the server, which still has the merger open and refuses.
    EXPECT_EQ(NXDeltaMergerBegin(found, nullptr), standin::kErrorDeltaState);
}

}  // namespace
