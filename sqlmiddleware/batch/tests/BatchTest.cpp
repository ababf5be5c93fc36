// Batch handles through the client API against a scripted server that
// keeps every stream it is sent: the streams byte for byte, what each kind
// of batch refuses, the stream that a refused entry leaves, saves again and
// refused saves, the progress reports that name no transaction, the spare
// statement and the condition handles a batch takes over.
#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "BatchValues.h"
#include "CountingAllocator.h"
#include "KCDateTime.h"
#include "NXApi.h"
#include "SQLCLIProtocol.h"
#include "ScriptFile.h"
#include "batch/NXBatchStream.h"
#include "session/NXSESSIONImpl.h"
#include "statement/NXStatementTexts.h"
#include "testing/TestDoubles.h"
#include "testing/TransactionFixture.h"

namespace {

using batchtest::Any;
using batchtest::Found;
using batchtest::Int;
using sqlmwtest::Api;
using sqlmwtest::ProgressRecorder;
using sqlmwtest::Text;
using Strings = std::vector<std::string>;

// Bytes as pairs of hex digits, a blank between two.
std::string Hex(const std::vector<BYTE>& bytes) {
    std::string text;
    for (BYTE byte : bytes) {
        // Room for two digits, the blank and the terminating zero.
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02X ", byte);
        text += pair;
    }
    // Drops the blank after the last pair. The test is needed because pop_back on an empty string
    // is undefined.
    if (!text.empty()) {
        text.pop_back();
    }
    return text;
}

// The entries a stream's header counts.
LONG CountOf(const KCBlob& stream) {
    // The count stands in bytes 8 to 11 of the header, low byte first: 02 00 00 00 gives 2. The
    // stream must hold at least these 12 bytes.
    LONG count = 0;
    for (int i = 0; i < 4; ++i) {
        count |= static_cast<LONG>(stream.Data()[8 + i]) << (8 * i);
    }
    return count;
}

// Makes no copy of the text, so it is meant for literals and other texts that outlive the field.
RecordField String(const char* text) {
    RecordField field{};
    field.type = NXFT_STRING;
    field.value.text = Api(text);
    return field;
}

// The classes the batches name: Q with its fields a and b, V with its
// field v, and Project's NN link members to Person.
constexpr const char* kCatalogue = R"(
statement CALL ListTypes()
column uniqueNo LONG
column typeName KCSTRING
column type LONG
column isID BOOL
column isEnum BOOL
column isMoney BOOL
column isFK BOOL
column enum_Value LONG
column enum_Text KCSTRING
row 1 RecordID 4  1 0 0 0 0 ""
row 2 Text     14 0 0 0 0 0 ""
row 3 Integer  2  0 0 0 0 0 ""
end

statement CALL ListClasses( RootTrnName: "Plan" )
column classID LONG
column className KCSTRING
column parentName KCSTRING
column isNN BOOL
column nnLinkName KCSTRING
row 10 Q              "" 0 ""
row 11 V              "" 0 ""
row 20 Project        "" 0 ""
row 21 Person         "" 0 ""
row 22 ProjectMembers "" 1 ProjectMembers
end

statement CALL ListFields( ClassName: :ClassName, RootTrnName: :RootTrnName )
param ClassName KCSTRING
param RootTrnName KCSTRING
column className KCSTRING
column fieldName KCSTRING
column typeUniqueNo LONG
when ClassName Q
row Q a 3
row Q b 2
when ClassName V
row V v 2
when ClassName Project
row Project title 2
when ClassName Person
row Person name 2
end

statement CALL ListGlobalIndexes( ClassName: :ClassName )
param ClassName KCSTRING
column indexName KCSTRING
column className KCSTRING
column fieldName KCSTRING
end

statement CALL ListLocalIndexes( SrcClassName: :SrcClassName )
param SrcClassName KCSTRING
column indexName KCSTRING
column srcClassName KCSTRING
column dstClassName KCSTRING
column isNN BOOL
column refClassName KCSTRING
column nnLinkName KCSTRING
column fieldName KCSTRING
when SrcClassName Project
row members Project Person 1 Person ProjectMembers name
end
)";

// Runs the client against a scripted server that answers the catalogue queries from kCatalogue and
// keeps the bytes of every batch insertion. A test fills a batch, saves it and compares LastStream
// or Streams with the bytes it expects; AnswerNext changes the answer to one insertion. The lock
// guards the kept streams and the next answer, which handler and test both use.
class BatchTest : public sqlmwtest::TransactionTest {
  protected:
    void SetUp() override {
        TransactionTest::SetUp();
        std::istringstream text(kCatalogue);
        std::string error;
        // The catalogue is parsed at run time, so a mistake in its text ends the set-up with the
        // parser's message and does not surface later as a strange refusal.
        const auto catalogue = standin::ParseScript(text, &error);
        ASSERT_TRUE(catalogue) << error;
        catalogue->RegisterWith(Engine());
        standin::Statement insert;
        insert.columns = {{u"Count", SQLValueI::LONG, 0}};
        // The handler keeps a pointer to the fixture and writes into its members, so it must not
        // be called after the fixture is gone.
        insert.handler = [this](const standin::Call& call) { return Answer(call); };
        Engine().Register(kNXBatchInsertText, insert);
        ProgressRecorder::Clear();
        trn_ = Start(Root(), "T");
        ASSERT_NE(trn_, nullptr);
    }
    void TearDown() override {
        ProgressRecorder::Clear();
        TransactionTest::TearDown();
    }

    // Keeps the stream and answers the count its header gives, with what
    // the test asked to come with the answer.
    standin::Reply Answer(const standin::Call& call) {
        std::lock_guard<std::mutex> lock(mutex_);
        standin::Reply reply = next_;
        // A prepared answer serves one insertion only: the next one finds a default reply again.
        // This lets a test refuse one save and have the very next one succeed.
        next_ = standin::Reply();
        for (const standin::BoundParam& param : call.params) {
            if (param.name == u"Stream") {
                const KCBlob& blob = param.value.As<SQLValueI::BLOB>();
                // The bytes are copied because the blob belongs to the call. The stream is kept
                // before the reply is looked at, so a refused save is in the list too.
                streams_.emplace_back(blob.Data(), blob.Data() + blob.Size());
                // A reply that carries an error gets no row, and the client then has no count to
                // read.
                if (!reply.error.IsFailure()) {
                    reply.rows = {{sqlmwtest::LongValue(CountOf(blob))}};
                }
            }
        }
        return reply;
    }
    void AnswerNext(standin::Reply reply) {
        std::lock_guard<std::mutex> lock(mutex_);
        next_ = std::move(reply);
    }
    // Returns a copy made under the lock, so a test can look through it while the handler stays
    // free to add more.
    std::vector<std::vector<BYTE>> Streams() {
        std::lock_guard<std::mutex> lock(mutex_);
        return streams_;
    }
    std::string LastStream() {
        const auto streams = Streams();
        // The word "none" can never come out of Hex, so a save that sent nothing fails a
        // comparison with a readable text.
        return streams.empty() ? "none" : Hex(streams.back());
    }

    NXBATCH_HDLS* ObjectBatch(std::vector<const char*> fields, const char* table = "Q") {
        std::vector<const NXChar*> names;
        for (const char* field : fields) {
            names.push_back(Api(field));
        }
        return NXBatchPrepare(trn_, Api(table), names.data(), static_cast<UINT>(names.size()));
    }
    NXBATCH_HDLS* LinkBatch() {
        // The last argument asks for the search, which is why the headers expected of link batches
        // end in 01.
        return NXBatchPrepareLinks(trn_, Api("Project"), Api("members"), Api("Person"), 1);
    }
    int Save(NXBATCH_HDLS* batch, UINT* count = nullptr) {
        return NXBatchSaveRecords(batch, count);
    }

    NXTRNHDL_HDLS* trn_ = nullptr;
    std::mutex mutex_;
    standin::Reply next_;
    std::vector<std::vector<BYTE>> streams_;
};

// The header of an object batch of the class Q with the fields a and b
// that counts `entries`.
std::string QabHeader(int entries) {
    // Only the low byte of the count is formatted, so the helper serves for up to 255 entries; the
    // other three bytes are fixed as 00 in the text below.
    char count[4];
    std::snprintf(count, sizeof count, "%02X", entries);
    return std::string("01 00 00 00 00 00 00 00 ") + count +
           " 00 00 00 01 00 00 00 51 00 "                      // "Q"
           "02 00 00 00 01 00 00 00 61 00 01 00 00 00 62 00";  // 2 fields: "a", "b"
}

TEST_F(BatchTest, StreamsAreWrittenByteForByte) {
    struct Case {
        const char* name;
        std::function<void()> fill;
        std::string stream;
    };
    const Case cases[] = {
        {"an object of an INT and a field given without value",
         [this] {
             NXBATCH_HDLS* batch = ObjectBatch({"a", "b"});
             // The entry is 00 for no update, 02 with 05 00 00 00 for the integer, and a lone 00
             // for the field without a value.
             const RecordField values[] = {Int(5), Any()};
             ASSERT_EQ(NXBatchNewObject(batch, values, 2, 0), 0);
             ASSERT_EQ(Save(batch), 0);
         },
         QabHeader(1) + " 00 02 05 00 00 00 00"},
        {"an object to update, of a text and a reference by condition",
         [this] {
             NXBATCH_HDLS* batch = ObjectBatch({"a", "b"});
             // The text goes as kind 0E, a count of 2 and two 16-bit units, é being the one unit
             // E9 00. The condition goes as FF and a string of 14 units (0E), which is its native
             // form and not the text "x = 1".
             const RecordField values[] = {String("Hé"),
                                           Found(NXMakeNewConditionFromString(Api("x = 1")))};
             // The update flag is passed as 7 on purpose: the stream must hold 01, not the
             // caller's number.
             ASSERT_EQ(NXBatchNewObject(batch, values, 2, 7), 0);
             ASSERT_EQ(Save(batch), 0);
         },
         QabHeader(1) +
             " 01 0E 02 00 00 00 48 00 E9 00 "  // flag 1, "Hé"
             // FF, "@@1@x@3@2@1@0@"
             "FF 0E 00 00 00 40 00 40 00 31 00 40 00 78 00 40 00 33 00 40 00 32 00 40 00 31 00 "
             "40 00 30 00 40 00"},
        {"links between record ids",
         [this] {
             NXBATCH_HDLS* batch = LinkBatch();
             ASSERT_EQ(NXBatchNewLink(batch, 10, 1), 0);
             // A negative id and one with four different bytes show sign and byte order: -2 is FE
             // FF FF FF and 0x01020304 is 04 03 02 01. An entry is just the two ids, with no flag
             // and no kind bytes.
             ASSERT_EQ(NXBatchNewLink(batch, -2, 0x01020304), 0);
             ASSERT_EQ(Save(batch), 0);
         },
         "01 00 00 00 01 00 00 00 02 00 00 00 "                    // 1, kind 1, 2 entries
         "07 00 00 00 50 00 72 00 6F 00 6A 00 65 00 63 00 74 00 "  // "Project"
         "07 00 00 00 6D 00 65 00 6D 00 62 00 65 00 72 00 73 00 "  // "members"
         "06 00 00 00 50 00 65 00 72 00 73 00 6F 00 6E 00 01 "     // "Person", search
         "0A 00 00 00 01 00 00 00 FE FF FF FF 04 03 02 01"},
        {"links between conditions",
         [this] {
             NXBATCH_HDLS* batch = LinkBatch();
             // Both ends of such a link are always conditions, so the two strings follow each
             // other without the FF marker that a condition has in an object's field.
             ASSERT_EQ(NXBatchNewLinkWFind(batch, NXMakeNewConditionFromString(Api("x = 1")),
                                           NXMakeNewConditionFromString(Api("y = 2"))),
                       0);
             ASSERT_EQ(Save(batch), 0);
         },
         "01 00 00 00 02 00 00 00 01 00 00 00 "
         "07 00 00 00 50 00 72 00 6F 00 6A 00 65 00 63 00 74 00 "
         "07 00 00 00 6D 00 65 00 6D 00 62 00 65 00 72 00 73 00 "
         "06 00 00 00 50 00 65 00 72 00 73 00 6F 00 6E 00 01 "
         // "@@1@x@3@2@1@0@", "@@1@y@3@2@2@0@"
         "0E 00 00 00 40 00 40 00 31 00 40 00 78 00 40 00 33 00 40 00 32 00 40 00 31 00 40 00 30 "
         "00 40 00 "
         "0E 00 00 00 40 00 40 00 31 00 40 00 79 00 40 00 33 00 40 00 32 00 40 00 32 00 40 00 30 "
         "00 40 00"},
        {"a link batch saved empty", [this] { ASSERT_EQ(Save(LinkBatch()), 0); },
         "01 00 00 00 02 00 00 00 00 00 00 00 "
         "07 00 00 00 50 00 72 00 6F 00 6A 00 65 00 63 00 74 00 "
         "07 00 00 00 6D 00 65 00 6D 00 62 00 65 00 72 00 73 00 "
         "06 00 00 00 50 00 65 00 72 00 73 00 6F 00 6E 00 01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An ASSERT inside `fill` leaves only the lambda. The loop goes on, and the comparison
        // still runs against whatever stream was sent last.
        c.fill();
        EXPECT_EQ(LastStream(), c.stream);
    }
}

TEST_F(BatchTest, ValuesOfEveryKindAreTheirKindByteAndHowTheKindKeepsThem) {
    struct Case {
        const char* name;
        RecordField field;
        std::string bytes;
    };
    RecordField money{};
    money.type = NXFT_MONEY;
    // The field holds a plain double, and the stream shows kind 08 followed by the eight bytes of
    // 1.5, low byte first.
    money.value.doubleValue = 1.5;
    RecordField flag{};
    flag.type = NXFT_BOOL;
    flag.value.boolValue = 1;
    RecordField moment{};
    moment.type = NXFT_DATETIME_EX;
    // Date 0x000B4654, time 12:00 (43,200,000 ms): the time half first.
    moment.value.dateTimeEx = (ULONGLONG{0x000B4654} << 32) | 43200000u;
    const BYTE bytes[] = {0xDE, 0xAD};
    RecordField blob{};
    blob.type = NXFT_BLOB;
    blob.value.blob = bytes;
    // A blob has no end mark, so the length must be given with it; it comes back as the count 02
    // 00 00 00 before the two bytes.
    blob.length = 2;
    RecordField reference{};
    reference.type = NXFT_OBJECT_REF;
    // A reference of -1 means no object and must reach the server as 0, so the bytes differ from
    // the value given here.
    reference.value.intValue = -1;
    RecordField none{};
    none.type = NXFT_NULL;
    RecordField absent{};
    absent.type = NXFT_ANY;
    const Case cases[] = {
        {"money", money, "08 00 00 00 00 00 00 F8 3F"},
        {"a Boolean", flag, "01 01"},
        {"a date-time", moment, "0D 00 2E 93 02 54 46 0B 00"},
        {"a blob", blob, "12 02 00 00 00 DE AD"},
        {"no object, sent as 0", reference, "02 00 00 00 00"},
        // A null goes as the null string, which the server reads as null in
        // a field of any kind; a field given without a value as no value.
        {"a null value, the null string", none, "0E 01 00 00 00 FF FF"},
        {"no value", absent, "00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A batch of its own for each case, so that each stream holds one entry and only the bytes
        // after the header and the update flag differ.
        NXBATCH_HDLS* batch = ObjectBatch({"v"}, "V");
        // The class has a single field, so the address of one value serves as an array of one.
        ASSERT_EQ(NXBatchNewObject(batch, &c.field, 1, 0), 0);
        ASSERT_EQ(Save(batch), 0);
        const std::string header =
            "01 00 00 00 00 00 00 00 01 00 00 00 01 00 00 00 56 00 "
            "01 00 00 00 01 00 00 00 76 00 00 ";
        EXPECT_EQ(LastStream(), header + c.bytes);
        NXReleaseBatch(batch);
    }
}

TEST_F(BatchTest, EachKindRefusesTheOtherKindsEntriesAndWritesNothing) {
    // Refused links take neither condition: the test releases them.
    NXCONDITION_HDLS* left = NXMakeNewConditionFromString(Api("x = 1"));
    NXCONDITION_HDLS* right = NXMakeNewConditionFromString(Api("y = 1"));
    // An object batch must refuse both kinds of link, as well as values that do not match its two
    // fields in number.
    NXBATCH_HDLS* objects = ObjectBatch({"a", "b"});
    const RecordField values[] = {Int(1), Int(2)};
    EXPECT_EQ(NXBatchNewLink(objects, 1, 2), -2);
    EXPECT_EQ(NXBatchNewLinkWFind(objects, left, right), -2);
    EXPECT_EQ(NXBatchNewObject(objects, values, 1, 0), -2) << "one value for two fields";
    EXPECT_EQ(NXBatchNewObject(objects, nullptr, 2, 0), -2) << "values promised, none given";
    ASSERT_EQ(Save(objects), 0);
    // The save sends a header that counts 0 entries, which proves that none of the refused calls
    // left any bytes behind.
    EXPECT_EQ(LastStream(), QabHeader(0));

    NXBATCH_HDLS* byId = LinkBatch();
    EXPECT_EQ(NXBatchNewObject(byId, values, 2, 0), -2);
    // The first link settles which kind of links the batch holds. From here on it takes record ids
    // only, and the conditions in the next call are refused.
    ASSERT_EQ(NXBatchNewLink(byId, 1, 2), 0);
    EXPECT_EQ(NXBatchNewLinkWFind(byId, left, right), -2);
    NXReleaseCondition(left);
    NXReleaseCondition(right);

    // Links between conditions first: a link between ids would be read as
    // texts by the server, so it is refused.
    NXBATCH_HDLS* found = LinkBatch();
    ASSERT_EQ(NXBatchNewLinkWFind(found, NXMakeNewConditionFromString(Api("x = 1")),
                                  NXMakeNewConditionFromString(Api("y = 1"))),
              0);
    EXPECT_EQ(NXBatchNewLink(found, 1, 2), -2);
    UINT count = 99;
    ASSERT_EQ(Save(found, &count), 0);
    // Only the link between conditions was kept; the refused link between ids is neither counted
    // nor sent.
    EXPECT_EQ(count, 1u);
    // Byte 4 is the low byte of the kind. The refused link must not have turned the batch into one
    // of links by id, which would put a 1 here.
    EXPECT_EQ(Streams().back()[4], NXBatchStream::kLinks);
}

TEST_F(BatchTest, AnObjectCutOffByAnUnknownConditionLeavesTheStreamAsItWas) {
    NXBATCH_HDLS* batch = ObjectBatch({"a", "b"});
    const RecordField first[] = {Int(1), Int(2)};
    // The integer 3 comes before the condition that cannot be found, so part of the entry may
    // already be in the stream when the object is refused. That part has to go as well.
    const RecordField cut[] = {Int(3), Found(sqlmwtest::Unknown<NXCONDITION_HDLS>())};
    const RecordField last[] = {Int(4), Int(5)};
    ASSERT_EQ(NXBatchNewObject(batch, first, 2, 0), 0);
    EXPECT_EQ(NXBatchNewObject(batch, cut, 2, 0), -3);
    ASSERT_EQ(NXBatchNewObject(batch, last, 2, 0), 0);
    UINT count = 0;
    ASSERT_EQ(Save(batch, &count), 0);
    // Two and not three: the count must leave out the refused object, or the server would look for
    // an entry that is not there.
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(LastStream(), QabHeader(2) +
                                " 00 02 01 00 00 00 02 02 00 00 00"
                                " 00 02 04 00 00 00 02 05 00 00 00");
}

// Memory that runs out while an object is written, wherever it runs out
// (the stream grows while the long text goes in), leaves nothing of the
// object in the stream.
TEST_F(BatchTest, AnObjectCutOffByAFailedAllocationLeavesTheStreamAsItWas) {
    // As many characters as the stream reserves bytes. At two bytes each they need twice the
    // reserve, so the vector has to grow while the text is written.
    const std::string longText(NXBatchStream::kReserved, 'x');
    RecordField text{};
    text.type = NXFT_STRING;
    text.value.text = Api(longText.c_str());
    const RecordField first[] = {Int(1), Int(2)};
    const RecordField cut[] = {Int(3), text};
    const RecordField last[] = {Int(4), Int(5)};
    long failing = 1;
    // Each turn makes a new batch and lets a later allocation fail, the first in the first turn,
    // the second in the next, and so on. The loop ends once writing the object takes fewer
    // allocations than the number set to fail.
    for (;; ++failing) {
        NXBATCH_HDLS* batch = ObjectBatch({"a", "b"});
        ASSERT_EQ(NXBatchNewObject(batch, first, 2, 0), 0);
        // Counting covers just the one call under test, so neither preparing the batch nor adding
        // the first object can meet the failure.
        sqlmwtest::StartCountingAllocations(failing);
        const int added = NXBatchNewObject(batch, cut, 2, 0);
        const long made = sqlmwtest::StopCountingAllocations();
        // Fewer allocations than the one meant to fail: nothing failed this time, so the object
        // must have been accepted and every allocation has been tried.
        if (made < failing) {
            EXPECT_EQ(added, 0);
            NXReleaseBatch(batch);
            break;
        }
        EXPECT_NE(added, 0) << failing;
        // The batch has to stay usable after the failure, and the next object must follow directly
        // on the first one, with nothing of the cut object between them.
        ASSERT_EQ(NXBatchNewObject(batch, last, 2, 0), 0);
        ASSERT_EQ(Save(batch), 0);
        EXPECT_EQ(LastStream(), QabHeader(2) +
                                    " 00 02 01 00 00 00 02 02 00 00 00"
                                    " 00 02 04 00 00 00 02 05 00 00 00")
            << "allocation " << failing;
        NXReleaseBatch(batch);
    }
    // The stream's growth is among the allocations that failed.
    EXPECT_GT(failing, 2);
}

TEST_F(BatchTest, ASavedBatchBeginsAnewAndARefusedOneKeepsItsStream) {
    NXBATCH_HDLS* batch = ObjectBatch({"a", "b"});
    const RecordField values[] = {Int(1), Int(2)};
    ASSERT_EQ(NXBatchNewObject(batch, values, 2, 0), 0);
    ASSERT_EQ(Save(batch), 0);
    UINT count = 99;
    // Saving again with nothing added succeeds and still sends a stream, which is the second of
    // the four counted below. The count goes from 99 to 0.
    ASSERT_EQ(Save(batch, &count), 0);
    EXPECT_EQ(count, 0u) << "nothing added since";
    ASSERT_EQ(NXBatchNewObject(batch, values, 2, 0), 0);
    ASSERT_EQ(NXBatchNewObject(batch, values, 2, 1), 0);

    standin::Reply refusal;
    refusal.error = standin::Error{4711, 0, u"no", {}};
    // Applies to the next save only, so the one after it is answered normally.
    AnswerNext(refusal);
    count = 99;
    // The server's error number reaches the caller unchanged, and the count is set to 0 instead of
    // keeping 99.
    EXPECT_EQ(Save(batch, &count), 4711);
    EXPECT_EQ(count, 0u);
    // Nothing is added between the two saves. The two objects counted here can only come from the
    // stream that the refused save left in place.
    ASSERT_EQ(Save(batch, &count), 0);
    EXPECT_EQ(count, 2u);
    const auto streams = Streams();
    ASSERT_EQ(streams.size(), 4u);
    // The saves gave, in order, one entry, none, two refused and the same two accepted, so
    // positions 2 and 3 are the refused stream and its repetition.
    EXPECT_EQ(streams[2], streams[3]) << "the refused stream is sent again as it was";
    EXPECT_EQ(CountOf(KCBlob(streams[3].data(), streams[3].size())), 2);
}

TEST_F(BatchTest, ConditionsBelongToTheBatchUntilItsSaveOrItsRelease) {
    // A released condition reads as the empty text.
    auto alive = [](NXCONDITION_HDLS* condition) {
        return !Text(NXGetConditionAsString(condition)).empty();
    };
    NXBATCH_HDLS* batch = ObjectBatch({"a", "b"});
    NXCONDITION_HDLS* kept = NXMakeNewConditionFromString(Api("x = 1"));
    const RecordField values[] = {Int(1), Found(kept)};
    ASSERT_EQ(NXBatchNewObject(batch, values, 2, 0), 0);
    EXPECT_TRUE(alive(kept)) << "kept until the save";
    ASSERT_EQ(Save(batch), 0);
    // The successful save has used the condition up, although the batch itself still exists.
    EXPECT_FALSE(alive(kept));

    NXBATCH_HDLS* links = LinkBatch();
    NXCONDITION_HDLS* left = NXMakeNewConditionFromString(Api("x = 1"));
    NXCONDITION_HDLS* right = NXMakeNewConditionFromString(Api("y = 1"));
    NXCONDITION_HDLS* spare = NXMakeNewConditionFromString(Api("z = 1"));
    // The first handle is good and the second is unknown. The call must check both before it takes
    // either, or the spare condition would be lost to its owner.
    EXPECT_EQ(NXBatchNewLinkWFind(links, spare, sqlmwtest::Unknown<NXCONDITION_HDLS>()), -3);
    ASSERT_EQ(NXBatchNewLinkWFind(links, left, right), 0);
    // This batch is released without having been saved, and its conditions must go with it.
    ASSERT_EQ(NXReleaseBatch(links), 0);
    EXPECT_FALSE(alive(left));
    EXPECT_FALSE(alive(right));
    EXPECT_TRUE(alive(spare)) << "a refused link takes neither condition";
    NXReleaseCondition(spare);
}

TEST_F(BatchTest, ProgressReportsWithoutATransactionsNameReachTheBatchsCallback) {
    NXBATCH_HDLS* batch = ObjectBatch({"a", "b"});
    ASSERT_EQ(NXBatchSetProgressCallback(batch, &ProgressRecorder::Callback), 0);
    standin::Reply reply;
    // The reports carry an empty transaction name, so they cannot be matched to a transaction by
    // name. They have to reach the batch that is being saved at that moment.
    reply.notifications = {sqlmwtest::Progression(u"", 40, u"Batch: 40"),
                           sqlmwtest::Progression(u"", 100, u"Batch: 100")};
    AnswerNext(reply);
    ASSERT_EQ(Save(batch), 0);
    const auto calls = ProgressRecorder::Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].percent, 40);
    EXPECT_EQ(calls[0].text, "Batch: 40");
    // A report counts as complete only at the end: the one at 40 has 0 here and the one at 100 has
    // 1.
    EXPECT_EQ(calls[0].complete, 0);
    EXPECT_EQ(calls[1].complete, 1);
    EXPECT_EQ(calls[1].handle, reinterpret_cast<UserWord>(trn_));

    // Once the save is over, such a report finds no transaction.
    EXPECT_EQ(Impl(session_).GetTrnFromName(KCString()), nullptr);
}

TEST_F(BatchTest, AReleasedBatchLeavesItsStatementForTheNextBatchOfTheSession) {
    // Counts the requests in the server's log that prepare the insertion text, under either
    // message code, so it does not matter which of the two the client uses.
    auto preparations = [this] {
        int count = 0;
        for (const standin::Request& request : Standin().Log().Requests()) {
            count += (request.code == MsgPrepare || request.code == MsgPrepareOnly) &&
                     request.text == kNXBatchInsertText;
        }
        return count;
    };
    NXBATCH_HDLS* first = ObjectBatch({"a"});
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(preparations(), 1);
    ASSERT_EQ(NXReleaseBatch(first), 0);
    // A link batch can take over the statement of an object batch, because both send their stream
    // through the same insertion text. The number of preparations therefore stays at 1.
    NXBATCH_HDLS* second = LinkBatch();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(preparations(), 1);
    // The second batch is still open and holds the spare statement, so this one needs a
    // preparation of its own.
    NXBATCH_HDLS* third = ObjectBatch({"a"});
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(preparations(), 2) << "the spare is in use";
}

TEST_F(BatchTest, HandlesThatCannotTakeABatch) {
    // A transaction started with this flag takes no batch of either kind: both preparations below
    // answer null.
    NXTRNHDL_HDLS* managed = Start(Root(), "M", 0x40000000);
    ASSERT_NE(managed, nullptr);
    EXPECT_EQ(NXBatchPrepare(managed, Api("Q"), nullptr, 0), nullptr);
    EXPECT_EQ(NXBatchPrepareLinks(managed, Api("Q"), Api("l"), Api("R"), 0), nullptr);

    NXBATCH_HDLS* unknown = sqlmwtest::Unknown<NXBATCH_HDLS>();
    // The count is preset to 99 before each call, to show that it is set to 0 even when the handle
    // is not known.
    UINT count = 99;
    EXPECT_EQ(NXBatchSaveRecords(unknown, &count), -3);
    EXPECT_EQ(count, 0u);
    count = 99;
    EXPECT_EQ(NXBatchSaveLinks(unknown, &count), -3);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(NXBatchGetUserData(unknown), 0u);
    // The setter has no result to check. The call only has to return without touching anything.
    NXBatchSetUserData(unknown, 5);
    EXPECT_EQ(NXReleaseBatch(unknown), -3);
    // A transaction handle is no batch handle.
    EXPECT_EQ(NXBatchNewLink(reinterpret_cast<NXBATCH_HDLS*>(trn_), 1, 2), -3);

    NXBATCH_HDLS* batch = ObjectBatch({"a"});
    EXPECT_EQ(NXBatchGetUserData(batch), 0u);
    // All bits set, so a word that was cut or sign-changed on its way in or out would not compare
    // equal.
    NXBatchSetUserData(batch, ~UserWord{0});
    EXPECT_EQ(NXBatchGetUserData(batch), ~UserWord{0});
}

TEST_F(BatchTest, ABatchThatCannotBePreparedIsNone) {
    standin::Statement refused;
    refused.prepareError = standin::Error{4714, 0, u"no batches here", {}};
    // Registers under the same text as the set-up did, so preparing the insertion is now refused.
    // Both kinds of batch depend on it, and the caller gets null instead of a batch that could
    // never be saved.
    Engine().Register(kNXBatchInsertText, refused);
    EXPECT_EQ(ObjectBatch({"a"}), nullptr);
    EXPECT_EQ(LinkBatch(), nullptr);
}

TEST(BatchStreamTest, AnEntryOrHeaderBeyondTheLimitIsRefusedWhole) {
    const std::vector<KCString> fields = {KCString(u"a")};
    NXBatchStream tooSmall(20);
    EXPECT_FALSE(tooSmall.BeginObjects(KCString(u"Q"), fields)) << "the header is 28 bytes";

    // The limit leaves 12 bytes after the header of 28: too few for the text below, enough for a
    // small number.
    NXBatchStream stream(40);
    ASSERT_TRUE(stream.BeginObjects(KCString(u"Q"), fields));
    const std::vector<BYTE> header = stream.Bytes();
    stream.BeginEntry();
    stream.PutByte(0);
    // After the flag and the kind byte the stream is 30 bytes long. The text has 24 units and asks
    // for 4 + 48 = 52 more, so it is not written, and EndEntry reports it.
    stream.PutValue(SQLValue(KCString(u"longer than what is left")));
    EXPECT_FALSE(stream.EndEntry());
    // The flag and the kind byte did fit and were written, so equality with the header shows that
    // they were taken out again.
    EXPECT_EQ(stream.Bytes(), header);
    stream.BeginEntry();
    stream.PutByte(0);
    stream.PutValue(SQLValue::Of<SQLValueI::LONG>(7));
    EXPECT_TRUE(stream.EndEntry());
    // The flag, the kind byte and four bytes of the number make 6, which brings the stream to 34
    // of 40. The overflow of the entry before must not affect this one.
    EXPECT_EQ(stream.Bytes().size(), header.size() + 6);
}

}  // namespace
