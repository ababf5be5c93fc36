// The store's batch insertion: objects and links written from one stream,
// references found by condition, updates of existing objects, the
// progression a session asks for, and streams that cannot be read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KCBlob.h"
#include "ObjectStore.h"
#include "StandinErrors.h"
#include "StoreTesting.h"
#include "TransactionNotifications.h"

namespace {

using standin::Reply;
using standin::store::ObjectStore;
using storetest::kSession;
using storetest::Text;
using Rows = std::vector<std::string>;

// Both parameters are bound by name. Insert names the transaction Root, so a test that writes
// elsewhere has to send this text itself, as the one with 'Side' does.
constexpr char16_t kInsert[] = u"CALL DeprecatedBatchInsert( TrnName: :TrnName, Stream: :Stream )";
constexpr char16_t kWithProgression[] =
    u"PRAGMA BatchProgression TRUE;  CALL DeprecatedBatchInsert( TrnName: :TrnName, Stream: "
    u":Stream )";

// A stream written byte by byte, as a client lays it out.
class Bytes {
  public:
    // Writes the low byte first, four bytes for each number: 120 becomes 78 00 00 00. The cast to
    // ULONG makes the shift work on the bit pattern, so -1 comes out as four FF bytes.
    Bytes& Int(LONG value) {
        for (int i = 0; i < 4; ++i) {
            bytes_.push_back(static_cast<BYTE>(static_cast<ULONG>(value) >> (8 * i)));
        }
        return *this;
    }
    Bytes& Byte(BYTE value) {
        bytes_.push_back(value);
        return *this;
    }
    // The length counts UTF-16 units, not bytes, and each unit follows low byte first. "Fay" is
    // the number 3 and then six bytes, ten in all.
    Bytes& Text(std::u16string_view text) {
        Int(static_cast<LONG>(text.size()));
        for (char16_t unit : text) {
            bytes_.push_back(static_cast<BYTE>(unit & 0xFF));
            bytes_.push_back(static_cast<BYTE>(unit >> 8));
        }
        return *this;
    }
    // Values with their kind byte.
    Bytes& IntValue(LONG value) { return Byte(SQLValueI::LONG).Int(value); }
    Bytes& TextValue(std::u16string_view text) { return Byte(SQLValueI::KCSTRING).Text(text); }
    // The kind byte stands alone; no value may follow it, or the reader would take those bytes for
    // the next field.
    Bytes& Absent() { return Byte(SQLValueI::UNDEFINED); }
    // The kind byte 0xFF marks a reference given by a condition instead of an id; the condition
    // follows as counted text.
    Bytes& Found(std::u16string_view native) { return Byte(0xFF).Text(native); }

    // The header of an object batch.
    static Bytes Objects(LONG count, std::u16string_view table,
                         std::vector<std::u16string_view> fields) {
        // The order is version, batch kind 0, entry count, class, number of fields and their
        // names. Each entry appended later is an update flag byte and then one value per field, in
        // the order named here. The count is written as given and not compared with the entries,
        // which lets a test announce more or fewer than it appends.
        Bytes bytes;
        bytes.Int(1).Int(0).Int(count).Text(table).Int(static_cast<LONG>(fields.size()));
        for (std::u16string_view field : fields) {
            bytes.Text(field);
        }
        return bytes;
    }
    static Bytes Links(LONG kind, LONG count, std::u16string_view left, std::u16string_view link,
                       std::u16string_view right, bool searchIfExists) {
        // Kind 1 takes entries of two ids, kind 2 entries of two condition texts, the left end
        // first in both. The search flag is written once, in the header, and so holds for the
        // whole batch; entries carry no flag of their own.
        Bytes bytes;
        bytes.Int(1).Int(kind).Int(count).Text(left).Text(link).Text(right).Byte(
            searchIfExists ? 1 : 0);
        return bytes;
    }

    // Leaves the stream as it is, so the same bytes can be sent a second time.
    KCBlob Blob() const { return KCBlob(bytes_.data(), bytes_.size()); }

  private:
    std::vector<BYTE> bytes_;
};

// GoogleTest builds a fresh fixture for each test, so store_ is set up anew each time. The queries
// use id > 24 to pick out what a batch made from the objects that were there before.
class BatchInsertTest : public ::testing::Test {
  protected:
    Reply Insert(const Bytes& stream, const char16_t* text = kInsert) {
        return storetest::Send(
            *store_, kSession, text,
            {Text(u"TrnName", u"Root"), storetest::Param(u"Stream", SQLValue(stream.Blob()))});
    }
    // The count the insertion answers; its error's code as a negative
    // number when it fails.
    LONG Count(const Bytes& stream) {
        // Success and failure share one number, so that a test can compare either in one line: 2
        // for two entries, -code for a refusal. A reply without an error that does not hold
        // exactly one row gives -1.
        const Reply reply = Insert(stream);
        if (reply.error.IsFailure()) {
            return -reply.error.code;
        }
        const Rows rows = storetest::RowsOf(reply, {{u"Count", SQLValueI::LONG, 0}});
        return rows.size() == 1 ? std::stol(rows[0]) : -1;
    }
    Rows Query(const std::u16string& text) { return storetest::Query(*store_, kSession, text); }

    std::shared_ptr<ObjectStore> store_ = storetest::StoreOf(storetest::kSmallSchema);
};

TEST_F(BatchInsertTest, ObjectsGetTheirValuesAndAnAbsentFieldItsDefault) {
    Bytes stream = Bytes::Objects(2, u"Task", {u"title", u"state", u"effort"});
    stream.Byte(0).TextValue(u"review").IntValue(2).Absent();
    // The absent state reads back as 1 while the absent effort of the entry before reads back as
    // NULL: the default belongs to the field, not to the stream. The duration is its kind byte and
    // a plain number.
    stream.Byte(0).TextValue(u"deploy").Absent().Byte(SQLValueI::KCDURATION).Int(120);
    EXPECT_EQ(Count(stream), 2);
    EXPECT_EQ(Query(u"SELECT title, state, effort FROM Task WHERE id > 24 ORDER BY id"),
              (Rows{"review|2|NULL", "deploy|1|120"}));
}

TEST_F(BatchInsertTest, ReferencesAreFoundByConditionAlsoAmongTheBatchsOwnObjects) {
    Bytes stream = Bytes::Objects(3, u"Person", {u"name", u"boss"});
    // Fay's boss exists already; Gil's is Fay, made just before him.
    stream.Byte(0).TextValue(u"Fay").Found(u"@@4@name@3@1@3@Bob@0@");
    stream.Byte(0).TextValue(u"Gil").Found(u"@@4@name@3@1@3@Fay@0@");
    // A reference may also be given directly by id, as an ordinary number; 1 is Ada.
    stream.Byte(0).TextValue(u"Hal").IntValue(1);
    EXPECT_EQ(Count(stream), 3);
    EXPECT_EQ(Query(u"SELECT name, boss.name FROM Person WHERE id > 24 ORDER BY id"),
              (Rows{"Fay|Bob", "Gil|Fay", "Hal|Ada"}));
}

// Of several objects a condition finds, a reference refers to the first by
// record id of the least derived class among them, as one written alone
// does; an object the batch made before may be that one.
TEST_F(BatchInsertTest, OfSeveralFoundTheLeastDerivedClasssFirstIsReferredTo) {
    const char16_t* const overForty = u"@@3@age@5@2@40@0@";
    Bytes stream = Bytes::Objects(3, u"Person", {u"name", u"age", u"boss"});
    // Fay finds the managers Bob and Dee; Gil and Hal find Fay first.
    stream.Byte(0).TextValue(u"Fay").IntValue(60).Found(overForty);
    stream.Byte(0).TextValue(u"Gil").IntValue(70).Found(overForty);
    // Gil has been made by now too, but Fay has the lower record id, so Hal's boss is Fay as well.
    stream.Byte(0).TextValue(u"Hal").IntValue(80).Found(overForty);
    EXPECT_EQ(Count(stream), 3);
    EXPECT_EQ(Query(u"SELECT name, boss.name FROM Person WHERE id > 24 ORDER BY id"),
              (Rows{"Fay|Bob", "Gil|Fay", "Hal|Fay"}));
}

TEST_F(BatchInsertTest, AnEntryThatCannotBeWrittenLeavesNothingOfTheBatch) {
    struct Case {
        const char* name;
        // The bytes of one entry without a header; the loop puts them behind a header and a good
        // first entry.
        Bytes second;
        LONG code;
    };
    // In the second case 10 is the id of a project, which a boss cannot be. In the third Ada
    // exists already and the update flag is 0, so the entry is an insertion that collides. In the
    // last a number stands where the name's text belongs.
    const Case cases[] = {
        {"a condition that finds nothing",
         Bytes().Byte(0).TextValue(u"Gil").Found(u"@@4@name@3@1@3@Zed@0@"),
         standin::kErrorNoSuchObject},
        {"a reference to an object of another class",
         Bytes().Byte(0).TextValue(u"Gil").IntValue(10), standin::kErrorNoSuchObject},
        {"a unique key taken", Bytes().Byte(0).TextValue(u"Ada").Absent(),
         standin::kErrorConstraint},
        {"a value that does not fit", Bytes().Byte(0).IntValue(7).TextValue(u"x"),
         standin::kErrorBadParameter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes stream = Bytes::Objects(2, u"Person", {u"name", u"boss"});
        // Fay's entry is sound and comes first, so a batch that was undone only in part would
        // leave her behind.
        stream.Byte(0).TextValue(u"Fay").Absent();
        const KCBlob second = c.second.Blob();
        // Copied byte by byte because Text would put a length in front.
        for (std::size_t i = 0; i < second.Size(); ++i) {
            stream.Byte(second.Data()[i]);
        }
        EXPECT_EQ(Count(stream), -c.code);
        // The cases share one store, so this must hold after each: a Fay left over would make the
        // next case fail on her name instead of on its own fault.
        EXPECT_EQ(Query(u"SELECT COUNT(*) FROM Person WHERE id > 24"), Rows{"0"});
    }
}

// A value of the field's kind that the field still cannot hold refuses the
// batch as an UPDATE refuses it.
TEST_F(BatchInsertTest, AValueOutsideAnEnumerationRefusesTheBatch) {
    Bytes stream = Bytes::Objects(2, u"Task", {u"title", u"state"});
    stream.Byte(0).TextValue(u"review").IntValue(2);
    // 7 has the right kind, a number, but is not among the state's values; the error is the same
    // as for a value of the wrong kind.
    stream.Byte(0).TextValue(u"deploy").IntValue(7);
    EXPECT_EQ(Count(stream), -standin::kErrorBadParameter);
    EXPECT_EQ(Query(u"SELECT COUNT(*) FROM Task WHERE id > 24"), Rows{"0"});
}

TEST_F(BatchInsertTest, UpdateIfExistsUpdatesTheObjectOfTheSameKey) {
    Bytes stream = Bytes::Objects(2, u"Person", {u"name", u"age"});
    // With the flag set, the name decides: Cy exists and keeps id 3 with the new age, while Fay is
    // not found and is inserted. Both entries count, hence 2.
    stream.Byte(1).TextValue(u"Cy").IntValue(30);
    stream.Byte(1).TextValue(u"Fay").IntValue(22);
    EXPECT_EQ(Count(stream), 2);
    EXPECT_EQ(Query(u"SELECT id, name, age FROM Person WHERE name = 'Cy' OR name = 'Fay'"),
              (Rows{"3|Cy|30", "34|Fay|22"}));
}

TEST_F(BatchInsertTest, LinksByIdAndByConditionWithAndWithoutSearch) {
    // Ada (1) is no member of Apollo (10) yet; Cy (3) is.
    Bytes byId = Bytes::Links(1, 2, u"Project", u"members", u"Person", true);
    byId.Int(10).Int(1).Int(10).Int(3);
    // The answer counts entries, not new links: the pair 10 and 3 was there before, is found by
    // the search and stays a single row below, yet the count is 2.
    EXPECT_EQ(Count(byId), 2);
    Bytes found = Bytes::Links(2, 1, u"Project", u"members", u"Person", false);
    // The conditions find project 11 and person 5, which adds the row 11|5.
    found.Text(u"@@5@title@3@1@8@Borealis@0@").Text(u"@@4@name@3@1@3@Eve@0@");
    EXPECT_EQ(Count(found), 1);
    EXPECT_EQ(Query(u"SELECT project, person FROM Membership ORDER BY project, person"),
              (Rows{"10|1", "10|3", "10|5", "11|2", "11|3", "11|5"}));

    // Without the search an existing pair is written again, so the link made by the first batch
    // now has two rows.
    Bytes twice = Bytes::Links(1, 1, u"Project", u"members", u"Person", false);
    twice.Int(10).Int(1);
    EXPECT_EQ(Count(twice), 1);
    EXPECT_EQ(Query(u"SELECT COUNT(*) FROM Membership WHERE project = 10 AND person = 1"),
              Rows{"2"});

    Bytes wrongEnd = Bytes::Links(1, 1, u"Project", u"members", u"Person", true);
    // 11 is a project, so it cannot be the right end of a link to a Person.
    wrongEnd.Int(10).Int(11);
    EXPECT_EQ(Count(wrongEnd), -standin::kErrorNoSuchObject);
    // The batch has no entries, so the refusal comes from the names in the header alone.
    EXPECT_EQ(Count(Bytes::Links(1, 0, u"Project", u"tasks", u"Task", true)),
              -standin::kErrorUnknownName);
}

TEST_F(BatchInsertTest, ProgressionNamesNoTransactionAndReachesAHundred) {
    Bytes stream = Bytes::Objects(20, u"Task", {u"title"});
    for (int i = 0; i < 20; ++i) {
        stream.Byte(0).TextValue(u"t");
    }
    const Reply reply = Insert(stream, kWithProgression);
    ASSERT_FALSE(reply.error.IsFailure()) << reply.error.text.AsUTF8();
    std::vector<LONG> percents;
    for (const standin::Notification& note : reply.notifications) {
        // ASSERT leaves the test before the values of some other kind of notification are read by
        // position: the transaction's name, the percentage and the text.
        ASSERT_EQ(note.id, standin::store::kNotifyProgression);
        EXPECT_TRUE(note.values.at(0).As<SQLValueI::KCSTRING>().empty());
        percents.push_back(note.values.at(1).As<SQLValueI::LONG>());
    }
    // Twenty entries give ten notes, one for every two entries, since 2 of 20 is 10 percent.
    EXPECT_EQ(percents, (std::vector<LONG>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
    EXPECT_EQ(reply.notifications.back().values.at(2).As<SQLValueI::KCSTRING>(),
              u"Batch insert: 20 of 20 entries");

    // The session asked once; another session did not.
    EXPECT_TRUE(storetest::Send(*store_, 2, kInsert,
                                {Text(u"TrnName", u"Root"),
                                 storetest::Param(u"Stream", SQLValue(stream.Blob()))})
                    .notifications.empty());
}

TEST_F(BatchInsertTest, StreamsThatCannotBeReadAreRefusedWholeAndNamed) {
    // A well-formed stream kept for the end, to show that the store still accepts a batch after
    // all the refusals.
    const Bytes good = Bytes::Objects(1, u"Task", {u"title"}).Byte(0).TextValue(u"t");
    struct Case {
        const char* name;
        Bytes stream;
    };
    // Lengths and counts are tried against the bytes that really follow: a class name of 100 units
    // with none behind it, 0x40000000 fields at the end of the stream, a text of 5 units cut off
    // after its length, and a link with a left end only. Bytes left over after the last counted
    // entry are refused just as missing ones are.
    const Case cases[] = {
        {"empty", Bytes()},
        {"another version", Bytes().Int(2).Int(0).Int(0).Text(u"Task").Int(0)},
        {"an unknown batch kind", Bytes().Int(1).Int(3).Int(0).Text(u"Task").Int(0)},
        {"the count left unset", Bytes().Int(1).Int(0).Int(-1).Text(u"Task").Int(0)},
        {"a class name longer than the stream", Bytes().Int(1).Int(0).Int(0).Int(100)},
        {"a field count beyond what follows",
         Bytes().Int(1).Int(0).Int(0).Text(u"Task").Int(0x40000000)},
        {"a negative field count", Bytes().Int(1).Int(0).Int(0).Text(u"Task").Int(-1)},
        {"fewer entries than counted",
         Bytes::Objects(2, u"Task", {u"title"}).Byte(0).TextValue(u"t")},
        {"more entries than counted",
         Bytes::Objects(1, u"Task", {u"title"}).Byte(0).TextValue(u"t").Byte(0).TextValue(u"u")},
        {"an entry cut short",
         Bytes::Objects(1, u"Task", {u"title"}).Byte(0).Byte(SQLValueI::KCSTRING).Int(5)},
        {"a kind that is none", Bytes::Objects(1, u"Task", {u"title"}).Byte(0).Byte(19)},
        {"an update flag of 2", Bytes::Objects(1, u"Task", {u"title"}).Byte(2).TextValue(u"t")},
        {"a duration of an unknown unit", Bytes::Objects(1, u"Task", {u"effort"})
                                              .Byte(0)
                                              .Byte(SQLValueI::KCDURATIONEX)
                                              .Int(9)
                                              .Int(1)},
        {"a link entry cut short",
         Bytes::Links(1, 1, u"Project", u"members", u"Person", true).Int(10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reply reply = Insert(c.stream);
        EXPECT_EQ(reply.error.code, standin::kErrorBadBatchStream);
        EXPECT_NE(reply.error.text.AsUTF8().find("The batch stream cannot be read at byte"),
                  std::string::npos)
            << reply.error.text.AsUTF8();
    }
    // Some of the streams hold a complete, readable entry before the fault, so a count still at 5
    // shows that such an entry is not kept either.
    EXPECT_EQ(Query(u"SELECT COUNT(*) FROM Task"), Rows{"5"});
    EXPECT_EQ(Count(good), 1);
}

TEST_F(BatchInsertTest, WritesInTheNamedTransactionOnly) {
    ASSERT_FALSE(storetest::Send(*store_, kSession, u"BEGIN TRANSACTION 'Side' UNDER 'Root'")
                     .error.IsFailure());
    Bytes stream = Bytes::Objects(1, u"Project", {u"title"}).Byte(0).TextValue(u"Cosmos");
    const Reply reply = storetest::Send(
        *store_, kSession, kInsert,
        {Text(u"TrnName", u"Side"), storetest::Param(u"Stream", SQLValue(stream.Blob()))});
    ASSERT_FALSE(reply.error.IsFailure()) << reply.error.text.AsUTF8();
    // Read through 'Side', the class shows the two projects of Root together with the new one.
    EXPECT_EQ(
        storetest::Query(*store_, kSession, u"SELECT title FROM {'Side'}.Project ORDER BY id"),
        (Rows{"Apollo", "Borealis", "Cosmos"}));
    // Side has not been committed, so Root, read here from another session, still has two
    // projects.
    EXPECT_EQ(storetest::Query(*store_, 2, u"SELECT COUNT(*) FROM {'Root'}.Project"), Rows{"2"});
}

}  // namespace
