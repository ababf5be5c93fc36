// Texts as long as the store keeps, over either road: what one road writes
// is read back by a session of its own on the same road and by the store's
// own session, and a text that the store does not keep is refused on both
// roads.  A service's text argument as long as a request carries runs the
// service on both roads.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "BothRoads.h"
#include "FaceContext.h"
#include "KCSocketBuffer.h"
#include "KCString.h"
#include "NXApi.h"
#include "ReplyLimits.h"
#include "SchemaFile.h"

namespace {

using roadtest::Road;

// Notes with a text of no length of its own, and the login of the order
// book.
constexpr char kNotes[] = R"(
server Vantrel
version 13
instance 1
user Admin secret
database Demo
meta Notes 1.0
type 1 RecordID LONG ID
type 2 Text     KCSTRING
class 10 Note
    field text Text
end
objects Note text
100 short
101 short
102 short
end
)";

// A text written into the note through the road.
struct LongCase {
    const char* what;
    std::size_t units;
    // The answers of the write and of the commit.
    std::vector<std::string> written;
    // What a session of its own reads afterwards, and the store holds.
    std::string read;
};

// What a reader reads of the note's text: its length and whether it is the
// text written, or the read's answer when it fails.
std::string Read(NXOBJHDL_HDLS* note, const std::u16string& written) {
    RecordField value{};
    const int answer = NXGetValue(note, u"text", &value);
    if (answer != 0) {
        return "refused " + std::to_string(answer);
    }
    const std::u16string_view read = value.value.text != nullptr ? value.value.text : u"";
    return std::to_string(read.size()) + (read == written ? " units, whole" : " units, changed");
}

class RoadsLongValueTest : public roadtest::BothRoadsTest {
  protected:
    std::shared_ptr<const standin::store::Schema> StoreSchema(std::string* error) const override {
        std::istringstream text(kNotes);
        return standin::store::ParseSchema(text, error);
    }

    // Writes `text` into the note through the road and commits; the answer
    // of the write, then that of the commit ("rolled back" after a refused
    // write).
    std::vector<std::string> Write(const std::u16string& text) {
        NXTRNHDL_HDLS* transaction = Begin();
        NXOBJHDL_HDLS* note = NXGetObject(transaction, 100);
        EXPECT_NE(note, nullptr);
        const RecordField value{NXFT_STRING, {.text = text.c_str()}, 0};
        const int written = NXSetValue(note, u"text", &value);
        std::string ended = "rolled back";
        if (written == 0) {
            ended = std::to_string(NXCommit(transaction, NXCF_COMMIT, 0, nullptr, 0));
        } else {
            NXRollback(transaction);
        }
        NXReleaseTransaction(transaction);
        return {std::to_string(written), ended};
    }

    // What a session of its own on the road reads of the note's text.
    std::string ReadBack(const std::u16string& written) {
        NXSESSION_HDLS* session = Open(server_);
        EXPECT_NE(session, nullptr);
        NXTRNHDL_HDLS* transaction = NXStartTransaction(NXGetRootTrn(session), 0, u"Reader");
        NXOBJHDL_HDLS* note = transaction != nullptr ? NXGetObject(transaction, 100) : nullptr;
        const std::string read = note != nullptr ? Read(note, written) : "no note";
        NXReleaseSession(session);
        return read;
    }

    void RunCases(const std::vector<LongCase>& cases) {
        for (const LongCase& c : cases) {
            SCOPED_TRACE(c.what);
            const std::u16string text(c.units, u'x');
            EXPECT_EQ(Write(text), c.written);
            EXPECT_EQ(ReadBack(text), c.read);
            const std::vector<std::string> stored = Stored(u"SELECT text FROM Note WHERE id = 100");
            ASSERT_EQ(stored.size(), 1u);
            EXPECT_EQ(std::to_string(stored[0].size()), c.read.substr(0, c.read.find(' ')));
            // The next case starts from the sample's note.
            EXPECT_EQ(Write(u"short"), (std::vector<std::string>{"0", "0"}));
        }
    }
};

// The store keeps a text as long as every road reads it back whole, and
// refuses one unit more on both roads alike: the limit lowered to reach it
// with short texts.
TEST_P(RoadsLongValueTest, ATextIsKeptOnlyAsLongAsEveryRoadReadsItBackWhole) {
    // Twenty units of a text.
    const standin::store::ScopedReplyLimits limits({standin::store::ReplyLimits{}.row, 40});
    RunCases({
        {"the longest text", 20, {"0", "0"}, "20 units, whole"},
        {"one unit more", 21, {"9013", "rolled back"}, "5 units, changed"},
    });
}

// A text of as many units as a frame has bytes, which no reply could carry
// back, is refused on both roads, and the note keeps its text: the SQL
// road's client refuses it unsent (6300), the COM road's store as it refuses
// any text too long (9013).
TEST_P(RoadsLongValueTest, ATextNoReplyCouldCarryIsRefusedOnBothRoads) {
    const std::string refused = GetParam() == Road::Sql ? "6300" : "9013";
    RunCases({{"a text of a whole frame",
               KCSocketBuffer::kMaxFrameSize / 2 - 1,
               {refused, "rolled back"},
               "5 units, changed"}});
}

// A row that no reply carries, of values that each fit one, is refused when
// it is read on both roads alike, instead of reaching the reader torn, and
// the session that asked reads on.
TEST_P(RoadsLongValueTest, ARowNoReplyCarriesIsRefusedAndTheSessionReadsOn) {
    // The note's row, of a text of 400 bytes, read while a row may hold 300.
    const std::u16string text(200, u'x');
    ASSERT_EQ(Write(text), (std::vector<std::string>{"0", "0"}));
    NXSESSION_HDLS* session = Open(server_);
    ASSERT_NE(session, nullptr);
    NXTRNHDL_HDLS* transaction = NXStartTransaction(NXGetRootTrn(session), 0, u"Reader");
    ASSERT_NE(transaction, nullptr);
    std::string refused;
    {
        const standin::store::ScopedReplyLimits limits({300, standin::store::ReplyLimits{}.value});
        NXOBJHDL_HDLS* note = NXGetObject(transaction, 100);
        refused = note != nullptr ? Read(note, text) : "no note";
    }
    EXPECT_EQ(refused, "refused 9017");
    NXOBJHDL_HDLS* note = NXGetObject(transaction, 100);
    EXPECT_EQ(note != nullptr ? Read(note, text) : "no note", "200 units, whole");
    NXReleaseSession(session);
}

// Two notes whose rows each fit a reply and together do not: the COM road
// reads both whole through a cursor; the SQL road, whose cursor asks for
// its rows in windows, refuses the window that no reply carries in words
// (9017) instead of tearing the connection, and the session reads on.
TEST_P(RoadsLongValueTest, RowsThatFitAReplyOneAtATimeAreReadWholeOrRefusedInWords) {
    const std::u16string text(KCSocketBuffer::kMaxFrameSize / 4 + 0x10000, u'x');
    {
        // Written by the store's own session: what is tried is the reading.
        constexpr DWORD kWriter = 0x7FFF0002;
        standin::dcom::FaceContext writer(store_);
        const standin::dcom::StoreResult written =
            writer.Run(kWriter, u"UPDATE {:TrnName}.Note SET text = :Value WHERE id <= 101",
                       {standin::BoundParam{u"TrnName", SQLValue(KCString(u"Root"))},
                        standin::BoundParam{u"Value", SQLValue(KCString(text))}});
        ASSERT_FALSE(written.Failed()) << written.error.text.AsUTF8();
    }
    NXSESSION_HDLS* session = Open(server_);
    ASSERT_NE(session, nullptr);
    NXTRNHDL_HDLS* transaction = NXStartTransaction(NXGetRootTrn(session), 0, u"Reader");
    ASSERT_NE(transaction, nullptr);
    const NXChar* fields[] = {u"text"};
    NXCURHDL_HDLS* cursor = NXCreateCursor(transaction, u"Note", fields, 1, u"", nullptr);
    std::vector<std::string> read;
    if (cursor == nullptr) {
        read.push_back("refused " + std::to_string(NXGetLastCursorError()));
    }
    for (int moved = cursor != nullptr ? NXGotoFirst(cursor) : -1; moved == 0;
         moved = NXGotoNext(cursor)) {
        RecordInfo values{};
        ASSERT_EQ(NXGetCurrentValues(cursor, &values), 0);
        ASSERT_EQ(values.fieldCount, 1u);
        const std::u16string_view value = values.fields[0].value.text;
        read.push_back(value == text ? "the long text" : KCString(value).AsUTF8());
    }
    const std::vector<std::string> expected =
        GetParam() == Road::Sql
            ? std::vector<std::string>{"refused 9017"}
            : std::vector<std::string>{"the long text", "the long text", "short"};
    EXPECT_EQ(read, expected);
    NXOBJHDL_HDLS* note = NXGetObject(transaction, 102);
    EXPECT_EQ(note != nullptr ? Read(note, u"short") : "no note", "5 units, whole");
    if (cursor != nullptr) {
        NXReleaseCursor(cursor);
    }
    NXReleaseSession(session);
}

INSTANTIATE_TEST_SUITE_P(BothRoads, RoadsLongValueTest, ::testing::Values(Road::Sql, Road::Com),
                         roadtest::RoadName);

using RoadsLongArgumentTest = roadtest::BothRoadsTest;

// A service started with a text argument of any length up to the longest
// that a request carries runs to its end on both roads, and the server
// serves on: the session that started it and a session opened afterwards
// work.  The server read the call's text by a matcher that went one level
// deeper for each character, so that from some forty thousand characters on
// its stack ran out and it ended, every session on it with it.
TEST_P(RoadsLongArgumentTest, AServiceRunsWithATextArgumentAsLongAsARequestCarries) {
    // A preparation's frame holds its header, code, session id and the
    // text's count before the text's units, two bytes each.
    constexpr std::size_t kFillsAFrame = (KCSocketBuffer::kMaxFrameSize - 20) / 2;
    // The call of CloseOrder with its order number and a reason, but for the
    // reason's text.
    const std::u16string around =
        u"CALL {:TrnName}.[CloseOrder](\"orderNumber\": 1, \"reason\": \"\") OPTIONS PROGRESSION";
    NXTRNHDL_HDLS* transaction = Begin();
    for (const std::size_t units :
         {std::size_t{1000}, std::size_t{40000}, std::size_t{65535}, std::size_t{65536},
          std::size_t{100000}, kFillsAFrame - around.size()}) {
        SCOPED_TRACE(std::to_string(units) + " units");
        const std::u16string reason(units, u'A');
        SvcArgVal args[2] = {};
        args[0].scalar = RecordField{NXFT_INT, {.intValue = 1}, 0};
        args[1].scalar = RecordField{NXFT_STRING, {.text = reason.c_str()}, 0};
        if (GetParam() == Road::Sql) {
            sqlServer_->Log().Clear();
        }
        NXSERVICE_HDLS* service = nullptr;
        ASSERT_EQ(NXCreateServiceInstance(transaction, u"CloseOrder", &service), 0);
        EXPECT_EQ(NXStartService(service, args, 2), 0);
        const NXChar* said = NXGetLastCompletionText(service);
        EXPECT_EQ(said != nullptr ? KCString(said).AsUTF8() : "null", "order closed");
        NXReleaseService(service);
        if (GetParam() == Road::Sql) {
            // The call went as one request, the longest one a frame holds.
            std::size_t sent = 0;
            for (const KCString& text : sqlServer_->Log().StatementTexts()) {
                if (text.view().starts_with(u"CALL {:TrnName}.[CloseOrder]")) {
                    sent = text.length();
                }
            }
            EXPECT_EQ(sent, around.size() + units);
            sqlServer_->Log().Clear();
        }
    }
    EXPECT_EQ(NXGetRecordCount(session_, u"Region"), 5);
    NXSESSION_HDLS* second = Open(server_);
    ASSERT_NE(second, nullptr) << NXGetLastSessionError();
    EXPECT_EQ(NXGetRecordCount(second, u"Region"), 5);
    NXReleaseSession(second);
}

INSTANTIATE_TEST_SUITE_P(BothRoads, RoadsLongArgumentTest, ::testing::Values(Road::Sql, Road::Com),
                         roadtest::RoadName);

}  // namespace
