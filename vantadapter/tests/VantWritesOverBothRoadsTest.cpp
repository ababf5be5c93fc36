// The same writes over both roads and in every buffering mode: one store,
// served by the SQL stand-in and by the DCOM face, written through a
// connection of each road in Batch, ByRecord and Direct mode.  Every kind of
// field takes a value, a null, its limits and a value it cannot hold (a
// reference: a record id, a condition that finds one object, one that finds
// none, an id no object has), on a found object and on a new one, each write
// in a transaction of its own.  What the store holds afterwards is read from
// the store itself, never through the writer: a null is stored as a null, a
// refused write fails a step and leaves nothing, and both roads leave the
// same store and fail the same step with the same code and words.
//
// Beside them, statements of the client API that the connection's session
// runs: a condition bound to a parameter of each kind, a value the store
// refuses, a result read; both roads answer each step alike and leave the
// same store.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "AdapterStandin.h"
#include "ComApartment.h"
#include "ComFaceStandin.h"
#include "FaceContext.h"
#include "KCBlob.h"
#include "KCDateTime.h"
#include "NXApi.h"
#include "ObjectStandin.h"
#include "ObjectStore.h"
#include "StandinErrors.h"
#include "StoreServer.h"
#include "VantConnection.h"
#include "ZTXClass.h"
#include "ZTXKey.h"
#include "ZTXTransaction.h"

namespace {

using vanttest::Bytes;
using vanttest::Clock;
using vanttest::Day;
using vanttest::Describe;
using vanttest::kNull;
using vanttest::Shown;
using vanttest::Text;
using vanttest::Utc;

// A schema of the test's own rather than the sample order book: new fields
// there would change what the main job and the catalogue example print.
// Sheet has a field of every kind the server has, named after it, and a
// reference to Owner; Line's key (sheet, position) may hold a null.  The
// objects each run of the table works on follow (SheetObjects).
const char kSheetsSchema[] = R"(
server Vantrel
database Sheets
user Admin secret
meta Sheets 1.0
type 1 RecordID LONG ID
type 2 Text KCSTRING
type 3 Integer INT
type 4 Whole LONG
type 5 Count UINT
type 6 Wide ULONG
type 7 Real DOUBLE
type 8 KReal KCDOUBLE
type 9 Money DOUBLE MONEY
type 10 Moment KCDATETIME
type 11 Span KCDURATION
type 12 Flag BOOL
type 13 Level INT ENUM
value 1 Low
value 2 High
type 14 Bytes BLOB
type 15 Day KCDATEEX
type 16 Clock KCTIMEEX
type 17 Ref LONG FK
type 18 Big INT64
type 19 UBig UINT64
type 20 MomentEx KCDATETIMEEX
type 21 SpanEx KCDURATIONEX

class 20 Owner primary OwnerKey
    field code Text required length 20
    index OwnerKey primary unique code
end
class 21 Partner : Owner
end
class 10 Sheet primary SheetKey
    field code Text required length 20
    field flag Flag
    field number Integer
    field whole Whole
    field count Count
    field wide Wide
    field real Real
    field kreal KReal
    field money Money
    field moment Moment
    field span Span
    field text Text
    field label Text length 8
    field level Level
    field bytes Bytes
    field day Day
    field clock Clock
    field owner Ref ref Owner
    field big Big
    field ubig UBig
    field momentEx MomentEx
    field spanEx SpanEx
    index SheetKey primary unique code
end
class 30 Line primary LineKey
    field sheet Ref ref Sheet
    field position Integer
    index LineKey primary unique sheet position
end

objects Owner code
1 O-1
2 O-2
4 S-4
end
objects Partner code
3 S-3
end
)";

// The fields of Sheet as the store is asked for them.
const char16_t* const kSheetFields[] = {
    u"code",  u"flag",   u"number", u"whole", u"count",    u"wide",  u"real",  u"kreal",
    u"money", u"moment", u"span",   u"text",  u"label",    u"level", u"bytes", u"day",
    u"clock", u"owner",  u"big",    u"ubig",  u"momentEx", u"spanEx"};

// Each run of the table (a road and a mode) has objects of its own: Sheet
// 100 + run to write over, Sheet 110 + run with its Line 200 + run at
// position 1, whose position is cleared.
constexpr int kRuns = 6;
constexpr LONG kFoundSheet = 100;
constexpr LONG kLineSheet = 110;
constexpr LONG kFoundLine = 200;

std::string SheetObjects() {
    std::string objects = "objects Sheet code\n";
    for (int run = 0; run < kRuns; ++run) {
        objects += std::to_string(kFoundSheet + run) + " F-" + std::to_string(run) + "\n";
        objects += std::to_string(kLineSheet + run) + " G-" + std::to_string(run) + "\n";
    }
    objects += "end\nobjects Line sheet position\n";
    for (int run = 0; run < kRuns; ++run) {
        objects +=
            std::to_string(kFoundLine + run) + " " + std::to_string(kLineSheet + run) + " 1\n";
    }
    return objects + "end\n";
}

// The fields of a Sheet as the store holds them, or a field alone.
std::string Shown(const std::vector<ZTXData>& values) {
    if (values.empty()) {
        return "(no object)";
    }
    if (values.size() == 1) {
        return Shown(values.front());
    }
    std::string shown;
    for (std::size_t i = 0; i < values.size(); ++i) {
        shown += "\n  " + KCString(kSheetFields[i]).AsUTF8() + ": " + Shown(values[i]);
    }
    return shown;
}

// A row naming a field the sheet does not have is a fault of the table,
// not a check of another field.
std::size_t FieldIndex(const char16_t* field) {
    for (std::size_t index = 0; index < std::size(kSheetFields); ++index) {
        if (KCString(kSheetFields[index]) == KCString(field)) {
            return index;
        }
    }
    ADD_FAILURE() << "the sheet has no field " << KCString(field).AsUTF8();
    return 0;
}

// An unsigned number as an integer where one holds it.
ZTXData Unsigned(std::uint64_t number) {
    return number <= INT_MAX ? ZTXData(static_cast<int>(number))
                             : ZTXData(static_cast<double>(number));
}

// A value of the store as a user reads it: a null as a null, numbers,
// texts, blobs, dates and times as the framework holds them.
ZTXData AsRead(const SQLValue& value) {
    if (value.IsNull()) {
        return kNull;
    }
    switch (value.GetKind()) {
        case SQLValueI::BOOL:
            return ZTXData(value.As<SQLValueI::BOOL>());
        case SQLValueI::INT:
            return ZTXData(value.As<SQLValueI::INT>());
        case SQLValueI::LONG:
            return ZTXData(static_cast<int>(value.As<SQLValueI::LONG>()));
        case SQLValueI::UINT:
            return Unsigned(value.As<SQLValueI::UINT>());
        case SQLValueI::ULONG:
            return Unsigned(value.As<SQLValueI::ULONG>());
        case SQLValueI::DOUBLE:
            return ZTXData(value.As<SQLValueI::DOUBLE>());
        case SQLValueI::KCDOUBLE:
            return ZTXData(value.As<SQLValueI::KCDOUBLE>().Value());
        case SQLValueI::KCDATETIME:
            return ZTXData(value.As<SQLValueI::KCDATETIME>());
        case SQLValueI::KCDURATION:
            return ZTXData(static_cast<int>(value.As<SQLValueI::KCDURATION>()), ZTX::kDuration);
        case SQLValueI::KCSTRING:
            return ZTXData(value.As<SQLValueI::KCSTRING>().view());
        case SQLValueI::BLOB:
            return ZTXData(value.As<SQLValueI::BLOB>());
        case SQLValueI::KCDATEEX:
            return ZTXData(value.As<SQLValueI::KCDATEEX>());
        case SQLValueI::KCTIMEEX:
            return ZTXData(value.As<SQLValueI::KCTIMEEX>());
        default:
            return ZTXData(value.AsString(nullptr).view());
    }
}

// One write: a value set on a field; what the store then holds in the
// field, or nothing where the write is refused.
struct Row {
    const char* what;
    const char16_t* field;
    ZTXData written;
    std::optional<ZTXData> stored;
};

// `text` with each whole number `id` shown as "<id>": the objects each road
// writes are its own, and the words name them.  Without an id (a new object
// the server numbered but did not keep), any number after the name of
// `className` is the object's.
std::string WithoutId(std::string text, const std::string& id, const std::string& className) {
    if (id.empty()) {
        return std::regex_replace(text, std::regex(className + " [0-9]+"), className + " <id>");
    }
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    for (std::size_t at = text.find(id); !id.empty() && at != std::string::npos;
         at = text.find(id, at + 1)) {
        const std::size_t end = at + id.size();
        if ((at == 0 || !digit(text[at - 1])) && (end == text.size() || !digit(text[end]))) {
            text.replace(at, id.size(), "<id>");
        }
    }
    return text;
}

// What a status says, each condition's text and contexts a line.
std::string Said(const ZTXStatus& status) {
    std::string words;
    for (unsigned i = 0; i < status.GetNbStatus(); ++i) {
        const ZTXStatus::Condition& condition = status.GetVal(i);
        words += "  " + std::to_string(condition.code) + " " + Text(condition.text) + "\n";
        for (const ZTXStatus::Context& context : condition.contexts) {
            words += "    " + Text(context.name) + " = " + Text(context.value.AsString()) + "\n";
        }
    }
    return words;
}

// What a status says, the object's record id `id` as "<id>".
std::string Words(const ZTXStatus& status, const std::string& id, const std::string& className) {
    return WithoutId(Said(status), id, className);
}

// How a write ended, for comparing the roads: the step that failed ("" when
// none did), its status's code and words, the per-object statuses of the
// commit and what the global error list received.
struct Outcome {
    std::string failedAt;
    LONG code = 0;
    std::string words;
    std::string objectStatuses;
    LONG listed = 0;
    std::string listedWords;

    bool operator==(const Outcome& other) const {
        return failedAt == other.failedAt && code == other.code && words == other.words &&
               objectStatuses == other.objectStatuses && listed == other.listed &&
               listedWords == other.listedWords;
    }
};

std::string Shown(const Outcome& outcome) {
    return (outcome.failedAt.empty() ? std::string("done") : "failed at " + outcome.failedAt) +
           " (code " + std::to_string(outcome.code) + ")\n" + outcome.words +
           outcome.objectStatuses + "listed " + std::to_string(outcome.listed) + "\n" +
           outcome.listedWords;
}

// What one write gave on one road: its outcome and what the store holds
// afterwards in the field written (no value where it holds no object).
struct Written {
    Outcome outcome;
    std::vector<ZTXData> field;
};

class VantWritesOverBothRoadsTest : public vanttest::AdapterTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(apartment_.Result()));
        AdapterTest::SetUp();
        server_ = std::make_unique<vanttest::ComFaceServer>(kSheetsSchema + SheetObjects());
        ASSERT_TRUE(server_->Store());
        std::string error;
        standin_ = standin::store::StartStoreServer(server_->Store(), &error);
        ASSERT_TRUE(standin_) << error;
        reader_ = std::make_unique<standin::dcom::FaceContext>(server_->Store());
        readerSession_ = reader_->StartSession(u"Admin", u"", u"");
    }
    void TearDown() override {
        AdapterTest::TearDown();
        if (reader_ != nullptr) {
            reader_->EndSession(readerSession_);
        }
        reader_.reset();
        standin_.reset();
        server_.reset();
    }

    // The store's rows that a query gives, as a user reads their values.
    std::vector<std::vector<ZTXData>> Query(const std::u16string& text) {
        const standin::dcom::StoreResult result = reader_->Run(readerSession_, KCString(text));
        EXPECT_FALSE(result.Failed())
            << KCString(text).AsUTF8() << ": " << result.error.text.AsUTF8();
        std::vector<std::vector<ZTXData>> rows;
        for (const std::vector<SQLValue>& row : result.rows) {
            std::vector<ZTXData>& read = rows.emplace_back();
            for (const SQLValue& value : row) {
                read.push_back(AsRead(value));
            }
        }
        return rows;
    }

    // The fields of the Sheet that `where` selects; empty when there is none.
    std::vector<ZTXData> Sheet(const std::u16string& where) {
        std::u16string fields;
        for (const char16_t* field : kSheetFields) {
            fields += (fields.empty() ? u"" : u", ") + std::u16string(field);
        }
        const auto rows = Query(u"SELECT " + fields + u" FROM Sheet WHERE " + where);
        EXPECT_LE(rows.size(), 1u);
        return rows.empty() ? std::vector<ZTXData>() : rows.front();
    }

    // Writes one row in a transaction of its own, on the object `found` (or
    // on a new one with the code given), and stops at the first step that
    // fails, rolling back what the transaction holds.  The transaction is
    // named `name`, which the words may name: the same on both roads.
    static Outcome Write(VantConnection& connection, const ZTXString& name, const char16_t* field,
                         const ZTXData& value, LONG found, const ZTXString& code,
                         const char16_t* className = u"Sheet") {
        Outcome outcome;
        ZTXAdapter::gGetError(true);
        ZTXTransaction transaction(connection, name);
        ZTXStatus status = transaction.Begin();
        ZTXStatus failure;
        auto failed = [&](const char* step) {
            if (status.IsError()) {
                outcome.failedAt = step;
                outcome.code = status.GetCode();
                failure = status;
            }
            return status.IsError();
        };
        ZTXObjectsStatus objects;
        // The object the words name: the one found, or the new one, once the
        // server gave it a record id; a refused commit names it by the id
        // it was to have.
        std::string id = found != -1 ? std::to_string(found) : std::string();
        if (!failed("begin")) {
            ZTXClass* cls = connection.GetClassP(className, true);
            ZTXObject object = found != -1 ? cls->GetObject(0, {ZTXData(static_cast<int>(found))},
                                                            ZTX::SearchScope(3))
                                           : cls->NewObject();
            if (!object.IsValid()) {
                status = ZTXError(u"test", __LINE__, 3021);
            } else if (found == -1 && !code.empty()) {
                status = object.SetData(u"code", ZTXData(std::u16string_view(code)));
            }
            if (!failed("making") && (status = object.SetData(field, value), !failed("set")) &&
                (status = object.Save(), !failed("save"))) {
                status = transaction.Commit(objects);
                failed("commit");
            }
            if (found == -1 && object.IsValid() && object.GetData(u"id").AsInteger(-1) > 0) {
                id = Text(object.GetData(u"id").AsString());
            }
        }
        if (transaction.IsOpen()) {
            transaction.Rollback();
        }
        const ZTXStatus listed = ZTXAdapter::gGetError(true);
        for (unsigned i = 0; i < objects.GetNbEntry() && id.empty(); ++i) {
            const ZTXStatus& said = objects.GetEntry(i).status;
            for (unsigned j = 0; j < said.GetNbStatus() && id.empty(); ++j) {
                if (const ZTXData* named = said.GetVal(j).FindContext(u"ID")) {
                    id = Text(named->AsString());
                }
            }
        }
        outcome.words = Words(failure, id, Text(className));
        for (unsigned i = 0; i < objects.GetNbEntry(); ++i) {
            const ZTXObjectsStatus::Entry& entry = objects.GetEntry(i);
            outcome.objectStatuses += Text(entry.object.GetClassP()->GetName()) + " (action " +
                                      std::to_string(entry.actionType) + "):\n" +
                                      Words(entry.status, id, Text(className));
        }
        outcome.listed = listed.GetCode();
        outcome.listedWords = Words(listed, id, Text(className));
        return outcome;
    }

    // A connection over the road and the class Sheet it reads; null, with
    // a test failure, when either is missing.
    ZTXClass* OpenSheets(const char* road, const ZTXCollection<ZTXProperty>& properties,
                         VantConnection*& connection) {
        connection = Open(properties);
        EXPECT_NE(connection, nullptr) << road << "\n" << Describe(TakeErrors());
        TakeErrors();
        ZTXClass* sheets = connection != nullptr ? connection->GetClassP(u"Sheet", true) : nullptr;
        EXPECT_NE(sheets, nullptr) << road;
        return sheets;
    }

    const ztxhost::ComApartment apartment_;
    std::unique_ptr<vanttest::ComFaceServer> server_;
    std::unique_ptr<standin::StandinServer> standin_;
    // Reads the store itself, in a session of its own.
    std::unique_ptr<standin::dcom::FaceContext> reader_;
    DWORD readerSession_ = 0;
};

TEST_F(VantWritesOverBothRoadsTest, EveryWriteLeavesTheSameStoreOverBothRoadsInEveryMode) {
    const KCBlob large = Bytes(256 * 1024);
    const std::u16string longText = std::u16string(20000, u'x') + u"\U0001F600";
    const Row rows[] = {
        {"a value", u"flag", ZTXData(true), ZTXData(true)},
        {"null", u"flag", kNull, kNull},
        {"the other value", u"flag", ZTXData(false), ZTXData(false)},
        {"no boolean", u"flag", ZTXData(u"maybe"), std::nullopt},

        {"a value", u"number", ZTXData(42), ZTXData(42)},
        {"null", u"number", kNull, kNull},
        {"the least", u"number", ZTXData(INT_MIN), ZTXData(INT_MIN)},
        {"the greatest", u"number", ZTXData(INT_MAX), ZTXData(INT_MAX)},
        {"a fraction", u"number", ZTXData(3.7), std::nullopt},

        {"a value", u"whole", ZTXData(-42), ZTXData(-42)},
        {"null", u"whole", kNull, kNull},
        {"the least", u"whole", ZTXData(INT_MIN), ZTXData(INT_MIN)},
        {"the greatest", u"whole", ZTXData(INT_MAX), ZTXData(INT_MAX)},
        {"a fraction", u"whole", ZTXData(-0.5), std::nullopt},

        {"a value", u"count", ZTXData(5), ZTXData(5)},
        {"null", u"count", kNull, kNull},
        {"the least", u"count", ZTXData(0), ZTXData(0)},
        {"the greatest the framework holds", u"count", ZTXData(INT_MAX), ZTXData(INT_MAX)},
        {"below 0", u"count", ZTXData(-5), std::nullopt},

        {"a value", u"wide", ZTXData(6), ZTXData(6)},
        {"null", u"wide", kNull, kNull},
        {"the least", u"wide", ZTXData(0), ZTXData(0)},
        {"the greatest the framework holds", u"wide", ZTXData(INT_MAX), ZTXData(INT_MAX)},
        {"below 0", u"wide", ZTXData(-1), std::nullopt},

        {"a value", u"real", ZTXData(1.5), ZTXData(1.5)},
        {"null", u"real", kNull, kNull},
        {"the least", u"real", ZTXData(-1.7976931348623155e308), ZTXData(-1.7976931348623155e308)},
        {"the greatest", u"real", ZTXData(1.7976931348623155e308), ZTXData(1.7976931348623155e308)},
        {"the smallest above 0", u"real", ZTXData(DBL_TRUE_MIN), ZTXData(DBL_TRUE_MIN)},
        {"no number", u"real", ZTXData(u"abc"), std::nullopt},

        {"a value", u"kreal", ZTXData(2.25), ZTXData(2.25)},
        {"null", u"kreal", kNull, kNull},
        {"the greatest", u"kreal", ZTXData(1.7976931348623155e308),
         ZTXData(1.7976931348623155e308)},
        {"no number", u"kreal", ZTXData(u"abc"), std::nullopt},

        {"a value", u"money", ZTXData(1234.56), ZTXData(1234.56)},
        {"null", u"money", kNull, kNull},
        {"the least", u"money", ZTXData(-1.7976931348623155e308), ZTXData(-1.7976931348623155e308)},
        {"the greatest", u"money", ZTXData(1.7976931348623155e308),
         ZTXData(1.7976931348623155e308)},
        {"no number", u"money", ZTXData(u"abc"), std::nullopt},

        {"a value", u"moment", ZTXData(Utc("2024-02-29 12:34:56")),
         ZTXData(Utc("2024-02-29 12:34:56"))},
        {"null", u"moment", kNull, kNull},
        {"the earliest", u"moment", ZTXData(KCDateTime(INT_MIN)), ZTXData(KCDateTime(INT_MIN))},
        {"the latest", u"moment", ZTXData(KCDateTime::maximum), ZTXData(KCDateTime::maximum)},
        {"beyond the latest", u"moment", ZTXData(Day(2100, 1, 1)), std::nullopt},

        {"a value", u"span", ZTXData(3600, ZTX::kDuration), ZTXData(3600, ZTX::kDuration)},
        {"null", u"span", kNull, kNull},
        {"the least", u"span", ZTXData(INT_MIN, ZTX::kDuration), ZTXData(INT_MIN, ZTX::kDuration)},
        {"the greatest", u"span", ZTXData(INT_MAX, ZTX::kDuration),
         ZTXData(INT_MAX, ZTX::kDuration)},
        {"a fraction of a second", u"span", ZTXData(1.5), std::nullopt},

        {"a value", u"text", ZTXData(u"say \"hi\"; --"), ZTXData(u"say \"hi\"; --")},
        {"null", u"text", kNull, kNull},
        {"the empty text", u"text", ZTXData(u""), ZTXData(u"")},
        {"a long text", u"text", ZTXData(std::u16string_view(longText)),
         ZTXData(std::u16string_view(longText))},

        {"a value", u"label", ZTXData(u"short"), ZTXData(u"short")},
        {"null", u"label", kNull, kNull},
        {"the longest", u"label", ZTXData(u"12345678"), ZTXData(u"12345678")},
        {"a text too long", u"label", ZTXData(u"123456789"), std::nullopt},

        {"the first value", u"level", ZTXData(1, ZTX::kEnumeration), ZTXData(1)},
        {"null", u"level", kNull, kNull},
        {"the last value", u"level", ZTXData(2), ZTXData(2)},
        {"no value of the list", u"level", ZTXData(7, ZTX::kEnumeration), std::nullopt},
        {"0, no value of the list either", u"level", ZTXData(0), std::nullopt},

        {"a value", u"bytes", ZTXData(Bytes(3)), ZTXData(Bytes(3))},
        {"null", u"bytes", kNull, kNull},
        {"no bytes", u"bytes", ZTXData(KCBlob()), ZTXData(KCBlob())},
        {"many bytes", u"bytes", ZTXData(large), ZTXData(large)},
        {"a text", u"bytes", ZTXData(u"0102"), std::nullopt},

        {"a value", u"day", ZTXData(Day(2024, 2, 29)), ZTXData(Day(2024, 2, 29))},
        {"null", u"day", kNull, kNull},
        {"the first", u"day", ZTXData(KCDateEx::minimum), ZTXData(KCDateEx::minimum)},
        {"the last", u"day", ZTXData(KCDateEx::maximum), ZTXData(KCDateEx::maximum)},
        {"no day", u"day", ZTXData(u"2024-02-30"), std::nullopt},

        {"a value", u"clock", ZTXData(Clock(12, 0, 0, 500)), ZTXData(Clock(12, 0, 0, 500))},
        {"null", u"clock", kNull, kNull},
        {"the first", u"clock", ZTXData(KCTimeEx::minimum), ZTXData(KCTimeEx::minimum)},
        {"the last", u"clock", ZTXData(KCTimeEx::maximum), ZTXData(KCTimeEx::maximum)},
        {"no time", u"clock", ZTXData(u"noon"), std::nullopt},

        {"by record id", u"owner", ZTXData(1), ZTXData(1)},
        {"null", u"owner", kNull, kNull},
        {"by a condition that finds one", u"owner", ZTXData(u"code = \"O-2\""), ZTXData(2)},
        // Of several, the least derived class's first, though a partner has
        // the lower record id.
        {"by a condition that finds several", u"owner", ZTXData(u"code >= \"S\""), ZTXData(4)},
        {"by a condition that finds none", u"owner", ZTXData(u"code = \"NOPE\""), std::nullopt},
        {"by an id no owner has", u"owner", ZTXData(999), std::nullopt},

        // A required field keeps a value: the commit is refused, and the
        // object hears why.
        {"null into a required field", u"code", kNull, std::nullopt},

        // Kinds the framework holds no values of: their attributes take none.
        {"a value", u"big", ZTXData(5), std::nullopt},
        {"a value", u"ubig", ZTXData(5), std::nullopt},
        {"a value", u"momentEx", ZTXData(Utc("2024-02-29 12:34:56")), std::nullopt},
        {"a value", u"spanEx", ZTXData(60, ZTX::kDuration), std::nullopt},
    };
    const std::pair<const char*, ZTXCollection<ZTXProperty>> roads[] = {
        {"SQL", Properties(*standin_)}, {"COM", vanttest::ComProperties()}};
    const char16_t* const modes[] = {u"Batch", u"ByRecord", u"Direct"};
    // What each write gave, by road, then by mode and object, in the order
    // of the rows; and the lookups by a key that holds a null.
    std::map<std::string, std::map<std::string, std::vector<Written>>> written;
    std::map<std::string, std::map<std::string, std::vector<Outcome>>> lookups;
    int run = 0;
    for (const auto& [road, properties] : roads) {
        // A process holds servers of one road at a time.
        VantConnection* connection = Open(properties);
        ASSERT_NE(connection, nullptr) << road << "\n" << Describe(TakeErrors());
        TakeErrors();
        for (const char16_t* mode : modes) {
            const std::string modeName = KCString(mode).AsUTF8();
            // The next transaction takes the mode.
            connection->SetConnectionProperty(u"BufferingMode", ZTXData(mode));
            const LONG found = kFoundSheet + run;
            for (const bool isNew : {false, true}) {
                const std::string key = modeName + (isNew ? " new" : " found");
                std::vector<Written>& writes = written[road][key];
                for (std::size_t i = 0; i < std::size(rows); ++i) {
                    const Row& row = rows[i];
                    const std::string what = std::string(road) + " " + key + ": " +
                                             KCString(row.field).AsUTF8() + " " + row.what;
                    const ZTXString code = u"N-" + ZTXMessageArgument(run) + u"-" +
                                           ZTXMessageArgument(static_cast<int>(i));
                    const std::u16string where =
                        isNew ? u"code = '" + code + u"'" : u"id = " + ZTXMessageArgument(found);
                    const std::vector<ZTXData> before = Sheet(where);
                    Written& write = writes.emplace_back();
                    // Each write's transaction is named for it, and the
                    // words of a refusal name it.
                    write.outcome = Write(*connection,
                                          u"W-" + KCString::FromUTF8(key).str() + u"-" +
                                              ZTXMessageArgument(static_cast<int>(i)),
                                          row.field, row.written, isNew ? -1 : found, code);
                    const std::vector<ZTXData> after = Sheet(where);
                    std::vector<ZTXData> expected;
                    if (row.stored) {
                        if (isNew) {
                            expected.assign(std::size(kSheetFields), kNull);
                            expected[0] = ZTXData(std::u16string_view(code));
                        } else {
                            expected = before;
                        }
                        expected[FieldIndex(row.field)] = *row.stored;
                        EXPECT_TRUE(write.outcome.failedAt.empty() && write.outcome.listed == 0)
                            << what << ": " << Shown(write.outcome);
                    } else {
                        expected = before;
                        EXPECT_FALSE(write.outcome.failedAt.empty())
                            << what << ": " << Shown(write.outcome);
                    }
                    EXPECT_TRUE(after == expected) << what << ": the store holds" << Shown(after)
                                                   << "\nexpected" << Shown(expected);
                    // What a refused write left is each run's own object as
                    // it was.
                    if (!after.empty() && row.stored) {
                        write.field.push_back(after[FieldIndex(row.field)]);
                    }
                }
            }
            // A key that holds a null finds its object: a found line whose
            // position is cleared, and a new line made without one.
            std::vector<Outcome>& byKey = lookups[road][modeName];
            for (const bool isNew : {false, true}) {
                const std::string what = std::string(road) + " " + modeName +
                                         (isNew ? " new" : " found") + " line, null position";
                const LONG sheet = isNew ? found : kLineSheet + run;
                Outcome outcome;
                const ZTXString name = isNew ? u"L-new" : u"L-found";
                if (isNew) {
                    outcome = Write(*connection, name, u"sheet", ZTXData(static_cast<int>(sheet)),
                                    -1, u"", u"Line");
                } else {
                    outcome = Write(*connection, name, u"position", kNull, kFoundLine + run, u"",
                                    u"Line");
                }
                EXPECT_TRUE(outcome.failedAt.empty() && outcome.listed == 0)
                    << what << ": " << Shown(outcome);
                const auto stored = Query(u"SELECT id FROM Line WHERE sheet = " +
                                          ZTXMessageArgument(sheet) + u" AND position IS NULL");
                EXPECT_EQ(stored.size(), 1u) << what;
                const ZTXObject line = connection->GetClassP(u"Line", true)
                                           ->GetObject(1, {ZTXData(static_cast<int>(sheet)), kNull},
                                                       ZTX::SearchScope(3));
                const ZTXStatus listed = TakeErrors();
                EXPECT_TRUE(line.IsValid()) << what << "\n" << Describe(listed);
                if (line.IsValid() && stored.size() == 1) {
                    EXPECT_TRUE(line.GetData(u"id") == stored[0][0])
                        << what << ": found " << Shown(line.GetData(u"id")) << ", stored "
                        << Shown(stored[0][0]);
                }
                outcome.listed = listed.GetCode();
                byKey.push_back(outcome);
            }
            ++run;
        }
        Release(connection);
    }
    ASSERT_EQ(run, kRuns);
    // What the SQL road did, the COM road did alike.
    for (const auto& [key, overSql] : written["SQL"]) {
        const std::vector<Written>& overCom = written["COM"][key];
        ASSERT_EQ(overCom.size(), overSql.size()) << key;
        for (std::size_t i = 0; i < overSql.size(); ++i) {
            const std::string what =
                key + ": " + KCString(rows[i].field).AsUTF8() + " " + rows[i].what;
            EXPECT_TRUE(overCom[i].outcome == overSql[i].outcome)
                << what << "\nover SQL: " << Shown(overSql[i].outcome)
                << "\nover COM: " << Shown(overCom[i].outcome);
            EXPECT_TRUE(overCom[i].field == overSql[i].field)
                << what << "\nover SQL the field holds " << Shown(overSql[i].field) << "\nover COM "
                << Shown(overCom[i].field);
        }
    }
    for (const auto& [mode, overSql] : lookups["SQL"]) {
        const std::vector<Outcome>& overCom = lookups["COM"][mode];
        ASSERT_EQ(overCom.size(), overSql.size()) << mode;
        for (std::size_t i = 0; i < overSql.size(); ++i) {
            EXPECT_TRUE(overCom[i] == overSql[i])
                << mode << " line " << i << "\nover SQL: " << Shown(overSql[i])
                << "\nover COM: " << Shown(overCom[i]);
        }
    }
}

// A value its field cannot hold, kept by a store written before its checks
// or edited by hand, is no value a read gives: over both roads, and in every
// mode, the read answers the store's refusal and gives none, and the user
// learns which attribute of which object shows none; a read of the client
// API leaves the caller's record without a value.
TEST_F(VantWritesOverBothRoadsTest, AStoredValueItsFieldCannotHoldIsReportedNotShown) {
    const LONG badCount = kFoundSheet;
    const LONG badCode = kFoundSheet + 1;
    server_->Store()->PlantUnchecked(u"Sheet", u"count", badCount, "-5");
    server_->Store()->PlantUnchecked(u"Sheet", u"code", badCode, "x'01'");
    const std::pair<const char*, ZTXCollection<ZTXProperty>> roads[] = {
        {"SQL", Properties(*standin_)}, {"COM", vanttest::ComProperties()}};
    // What each read showed and what the error list heard, by road and mode.
    std::map<std::string, std::map<std::string, std::string>> seen;
    for (const auto& [road, properties] : roads) {
        VantConnection* connection = nullptr;
        ZTXClass* sheets = OpenSheets(road, properties, connection);
        ASSERT_NE(sheets, nullptr) << road;
        for (const char16_t* mode : {u"Batch", u"ByRecord", u"Direct"}) {
            const std::string what = std::string(road) + " " + KCString(mode).AsUTF8();
            connection->SetConnectionProperty(u"BufferingMode", ZTXData(mode));
            std::string& shown = seen[road][KCString(mode).AsUTF8()];
            const auto read = [&](LONG id, const char16_t* attribute) {
                const ZTXObject sheet =
                    sheets->GetObject(0, {ZTXData(static_cast<int>(id))}, ZTX::SearchScope(3));
                const ZTXStatus found = TakeErrors();
                EXPECT_TRUE(sheet.IsValid()) << what << " " << id;
                const ZTXData value = sheet.IsValid() ? sheet.GetData(attribute) : ZTXData();
                const ZTXStatus listed = TakeErrors();
                shown += "Sheet " + std::to_string(id) + " found\n" + Said(found) + "." +
                         Text(attribute) + " = " + Shown(value) + "\n" + Said(listed);
                return value;
            };
            const ZTXData count = read(badCount, u"count");
            EXPECT_EQ(count.GetType(), ZTX::kEmpty) << what << ": " << Shown(count);
            EXPECT_NE(shown.find(".count = type 0 \"\"\n  3021 \n    ErrorMessage = The column "
                                 "count holds -5, which is no value of kind UINT\n    ErrorCode = "
                                 "9018\n    Severity = 1\n    Class = Sheet\n    ID = 100\n    "
                                 "Attribute = count\n"),
                      std::string::npos)
                << what << "\n"
                << shown;
            // A value the field holds reads as it is, and nothing is listed.
            const ZTXData number = read(badCount, u"number");
            EXPECT_TRUE(number.IsNull()) << what << ": " << Shown(number);
            // A key lookup reads the object's key first, but in Direct mode,
            // which reads every value when it is asked for.
            const ZTXData code = read(badCode, u"code");
            EXPECT_EQ(code.GetType(), ZTX::kEmpty) << what << ": " << Shown(code);
            // Only the attribute read is named; a key lookup that reads the
            // object's keys first names none.
            const char* const named =
                KCString(mode) == KCString(u"Direct")
                    ? "    Class = Sheet\n    ID = 101\n    Attribute = code\n"
                    : "    Class = Sheet\n    ID = 101\n";
            EXPECT_NE(shown.find(named), std::string::npos) << what << "\n" << shown;
        }
        // Through the client API, the read answers the store's refusal and
        // fills nothing in.
        NXOBJHDL_HDLS* object = NXGetObject(connection->GetRootTrn(), badCount);
        ASSERT_NE(object, nullptr) << road;
        RecordField field{};
        field.type = NXFT_NONE;
        EXPECT_EQ(NXGetValue(object, u"count", &field), standin::kErrorStorage) << road;
        EXPECT_EQ(field.type, NXFT_NONE) << road;
        const NXChar* const names[] = {u"number", u"count"};
        const RecordField* fields = nullptr;
        EXPECT_EQ(NXGetValues(object, names, 2, &fields), standin::kErrorStorage) << road;
        for (std::size_t i = 0; fields != nullptr && i < std::size(names); ++i) {
            EXPECT_EQ(fields[i].type, NXFT_NONE) << road << " " << i;
        }
        NXReleaseObject(object);
        Release(connection);
    }
    EXPECT_EQ(seen["COM"], seen["SQL"]);
}

// A whole number the framework's integers cannot hold, which another client
// stored, reads over both roads as the store holds it: as a floating-point
// number while one holds it exactly, else as its decimal text; never cut
// to 32 bits, which would show another number.
TEST_F(VantWritesOverBothRoadsTest, AWholeNumberBeyondTheFrameworksIntegersReadsAsStored) {
    struct Case {
        const char16_t* attribute;
        const char* stored;
        ZTXData shown;
    };
    const Case cases[] = {
        {u"count", "3000000000", ZTXData(3000000000.0)},
        {u"wide", "4294967295", ZTXData(4294967295.0)},
        {u"big", "-5000000000", ZTXData(-5000000000.0)},
        {u"big", "9007199254740993", ZTXData(u"9007199254740993")},
        {u"ubig", "4294967301", ZTXData(4294967301.0)},
    };
    const std::pair<const char*, ZTXCollection<ZTXProperty>> roads[] = {
        {"SQL", Properties(*standin_)}, {"COM", vanttest::ComProperties()}};
    for (const Case& c : cases) {
        server_->Store()->PlantUnchecked(u"Sheet", c.attribute, kFoundSheet, c.stored);
        for (const auto& [road, properties] : roads) {
            const std::string what = std::string(road) + " " + Text(c.attribute) + " " + c.stored;
            VantConnection* connection = nullptr;
            ZTXClass* sheets = OpenSheets(road, properties, connection);
            ASSERT_NE(sheets, nullptr) << what;
            const ZTXObject sheet =
                sheets->GetObject(0, {ZTXData(static_cast<int>(kFoundSheet))}, ZTX::SearchScope(3));
            ASSERT_TRUE(sheet.IsValid()) << what << "\n" << Describe(TakeErrors());
            const ZTXData value = sheet.GetData(c.attribute);
            EXPECT_TRUE(value == c.shown) << what << ": " << Shown(value) << "\n"
                                          << Describe(TakeErrors());
            Release(connection);
        }
    }
}

// A commit that the store refuses ends its transaction, as both roads take
// it to: what a user does next, a rollback and a new transaction under the
// same name, works, through the framework and through the client API alike,
// and only what the new one wrote is stored.
TEST_F(VantWritesOverBothRoadsTest, ARefusedCommitEndsItsTransactionSoItsNameServesAgain) {
    const std::pair<const char*, ZTXCollection<ZTXProperty>> roads[] = {
        {"SQL", Properties(*standin_)}, {"COM", vanttest::ComProperties()}};
    for (const auto& [road, properties] : roads) {
        VantConnection* connection = nullptr;
        ZTXClass* sheets = OpenSheets(road, properties, connection);
        ASSERT_NE(sheets, nullptr) << road;
        const ZTXString code = u"W-" + KCString::FromUTF8(road).str();
        // A sheet without its required code, then one with it.
        for (const bool refused : {true, false}) {
            const std::string what = std::string(road) + (refused ? " refused" : " again");
            ZTXTransaction transaction(*connection, u"W");
            ASSERT_TRUE(transaction.Begin().IsSuccess()) << what << "\n" << Describe(TakeErrors());
            ZTXObject sheet = sheets->NewObject();
            ASSERT_TRUE(sheet.IsValid()) << what;
            if (!refused) {
                ASSERT_TRUE(sheet.SetData(u"code", ZTXData(std::u16string_view(code))).IsSuccess())
                    << what;
            }
            ASSERT_TRUE(sheet.SetData(u"number", ZTXData(7)).IsSuccess()) << what;
            ASSERT_TRUE(sheet.Save().IsSuccess()) << what;
            ZTXObjectsStatus objects;
            const ZTXStatus committed = transaction.Commit(objects);
            EXPECT_EQ(committed.IsError(), refused) << what << "\n" << Describe(committed);
            if (transaction.IsOpen()) {
                transaction.Rollback();
            }
            TakeErrors();
        }
        // The same through the client API: begin, a refused commit, a
        // rollback and a release, and the name begins again.
        const std::u16string name = u"V";
        NXTRNHDL_HDLS* first = NXStartTransaction(connection->GetRootTrn(), 0, name.c_str());
        ASSERT_NE(first, nullptr) << road;
        NXOBJHDL_HDLS* nameless = NXGetNewObject(first, u"Sheet");
        ASSERT_NE(nameless, nullptr) << road;
        RecordFieldEx number{u"number", NXFT_INT, {}, 0};
        number.value.intValue = 8;
        ASSERT_EQ(NXSetValues(nameless, &number, 1), 0) << road;
        EXPECT_EQ(NXCommit(first, NXCF_COMMIT, 0, nullptr, 0), standin::kErrorConstraint) << road;
        NXRollback(first);
        NXReleaseTransaction(first);
        NXTRNHDL_HDLS* again = NXStartTransaction(connection->GetRootTrn(), 0, name.c_str());
        ASSERT_NE(again, nullptr) << road << ": "
                                  << NXGetStartTransactionError(connection->GetRootTrn());
        NXOBJHDL_HDLS* named = NXGetNewObject(again, u"Sheet");
        ASSERT_NE(named, nullptr) << road;
        const std::u16string written = u"V-" + KCString::FromUTF8(road).str();
        RecordFieldEx values[] = {{u"code", NXFT_STRING, {}, 0}, number};
        values[0].value.text = written.c_str();
        ASSERT_EQ(NXSetValues(named, values, 2), 0) << road;
        EXPECT_EQ(NXCommit(again, NXCF_COMMIT, 0, nullptr, 0), 0) << road;
        NXReleaseTransaction(again);
        Release(connection);
        // Read back by the store's own session: each road's two sheets, and
        // none without a code.
        const auto stored = Query(u"SELECT code, number FROM Sheet WHERE code = '" + code +
                                  u"' OR code = '" + written + u"' ORDER BY number");
        EXPECT_EQ(stored, (std::vector<std::vector<ZTXData>>{
                              {ZTXData(std::u16string_view(code)), ZTXData(7)},
                              {ZTXData(std::u16string_view(written)), ZTXData(8)}}))
            << road;
        EXPECT_TRUE(Query(u"SELECT id FROM Sheet WHERE code IS NULL").empty()) << road;
    }
}

// One statement of a row of the client API's statements, run on the sheet
// of the road ("{id}" in its text): what its :V is bound to, a condition
// made from `condition` or a value; nothing for neither.
struct Statement {
    Statement(std::u16string text, const char16_t* condition = nullptr,
              std::optional<RecordFieldEx> value = std::nullopt)
        : text(std::move(text)), condition(condition), value(value) {}

    std::u16string text;
    const char16_t* condition;
    std::optional<RecordFieldEx> value;
};

// Statements run in one transaction that is then committed; what each step
// answers (the same on both roads), and what the sheet's field holds
// afterwards (nothing: what it held before).
struct StatementRow {
    const char* what;
    std::vector<Statement> statements;
    std::vector<std::string> steps;
    const char16_t* field;
    std::optional<ZTXData> stored;
};

// What a row gave on one road: each step's answer and the words of the
// errors the transaction lists after it.
struct Answered {
    std::vector<std::string> steps;
    std::vector<std::string> errors;
    bool conditionsUsedUp = true;
};

RecordFieldEx BoundInt(int number) {
    RecordFieldEx value{};
    value.name = u"V";
    value.type = NXFT_INT;
    value.value.intValue = number;
    return value;
}

// The transaction's errors, a line each: code, severity and words.
std::vector<std::string> ErrorsOf(NXSESSION_HDLS* session, NXTRNHDL_HDLS* transaction) {
    std::vector<std::string> lines;
    UINT count = 0;
    const ErrorInfo* errors = NXGetLastErrors(transaction, &count);
    for (UINT i = 0; errors != nullptr && i < count; ++i) {
        const NXChar* words = NXFormatError(session, &errors[i], 0);
        lines.push_back(std::to_string(errors[i].code) + " " + std::to_string(errors[i].severity) +
                        ": " + (words != nullptr ? KCString(words).AsUTF8() : "(none)"));
    }
    return lines;
}

// Runs a row's statements in a transaction of its own and commits it; a
// binding that is refused ends the row, rolled back.
Answered RunStatements(VantConnection& connection, const StatementRow& row, LONG sheet,
                       const std::u16string& name) {
    Answered answered;
    NXTRNHDL_HDLS* transaction = NXStartTransaction(connection.GetRootTrn(), 0, name.c_str());
    if (transaction == nullptr) {
        answered.steps.push_back("begin refused");
        return answered;
    }
    bool bound = true;
    for (const Statement& statement : row.statements) {
        std::u16string text = statement.text;
        const std::size_t at = text.find(u"{id}");
        if (at != std::u16string::npos) {
            text.replace(at, 4, ZTXMessageArgument(static_cast<int>(sheet)));
        }
        NXSQLSTMTHDL_HDLS* prepared = NXSQLPrepare(transaction, text.c_str());
        if (prepared == nullptr) {
            answered.steps.push_back("prepare refused");
            continue;
        }
        if (statement.condition != nullptr || statement.value) {
            RecordFieldEx value{};
            if (statement.condition != nullptr) {
                value.name = u"V";
                value.type = NXFT_CONDITION;
                value.value.condition = NXMakeNewConditionFromString(statement.condition);
            } else {
                value = *statement.value;
            }
            const int code = NXSQLBind(prepared, &value, 1);
            answered.steps.push_back("bind " + std::to_string(code));
            if (statement.condition != nullptr) {
                // A condition that outlived its binding is another's to
                // release; a used-up one gives no clone.
                NXCONDITION_HDLS* clone = NXCloneCondition(value.value.condition);
                answered.conditionsUsedUp = answered.conditionsUsedUp && clone == nullptr;
                NXReleaseCondition(clone);
            }
            if (code != 0) {
                NXSQLReleaseStmt(prepared);
                bound = false;
                break;
            }
        }
        NXCURHDL_HDLS* cursor = nullptr;
        UINT rows = 99;
        const int code = NXSQLExecute(prepared, &cursor, &rows);
        answered.steps.push_back("execute " + std::to_string(code) +
                                 (code == 0 ? ", " + std::to_string(rows) + " row(s) changed" +
                                                  (cursor != nullptr ? ", rows read" : "")
                                            : std::string()));
        NXSQLReleaseStmt(prepared);
    }
    // Read before the end: a commit that takes the transaction ends the
    // refusals of its statements.
    answered.errors = ErrorsOf(connection.GetSession(), transaction);
    if (bound) {
        answered.steps.push_back("commit " +
                                 std::to_string(NXCommit(transaction, NXCF_COMMIT, 0, nullptr, 0)));
    } else {
        NXRollback(transaction);
    }
    NXReleaseTransaction(transaction);
    return answered;
}

TEST_F(VantWritesOverBothRoadsTest, StatementsOfTheClientAnswerAlikeOverBothRoads) {
    const char16_t* const kSetText = u"UPDATE Sheet SET text = :V WHERE id = {id}";
    const std::string refusedCount =
        "9013 1: The value -5 does not fit the field count of Sheet (UINT)";
    const StatementRow rows[] = {
        // A statement's parameter belongs to no class in which a condition
        // could find its object, and the condition's text is no value the
        // caller gave: the binding is refused, its condition used up.
        {"a condition bound to a text",
         {{kSetText, u"code = \"O-2\""}},
         {"bind -6"},
         u"text",
         std::nullopt},
        {"a condition bound to a number",
         {{u"UPDATE Sheet SET number = :V WHERE id = {id}", u"code = \"O-2\""}},
         {"bind -6"},
         u"number",
         std::nullopt},
        {"a condition bound to a date",
         {{u"UPDATE Sheet SET moment = :V WHERE id = {id}", u"code = \"O-2\""}},
         {"bind -6"},
         u"moment",
         std::nullopt},
        {"a condition bound to a reference",
         {{u"UPDATE Sheet SET owner = :V WHERE id = {id}", u"code = \"O-2\""}},
         {"bind -6"},
         u"owner",
         std::nullopt},
        // A refused statement gives the store's code and words and writes
        // nothing, so the commit writes the rest and answers that it did.
        {"a value the store refuses among others",
         {{u"UPDATE Sheet SET text = 'kept' WHERE id = {id}"},
          {u"UPDATE Sheet SET count = :V WHERE id = {id}", nullptr, BoundInt(-5)}},
         {"execute 0, 1 row(s) changed", "bind 0", "execute 9013", "commit 0"},
         u"text",
         ZTXData(u"kept")},
        // Rows read are no rows changed.
        {"rows read",
         {{u"SELECT code, text FROM Sheet WHERE id = {id}"}},
         {"execute 0, 0 row(s) changed, rows read", "commit 0"},
         u"text",
         std::nullopt},
    };
    const std::pair<const char*, ZTXCollection<ZTXProperty>> roads[] = {
        {"SQL", Properties(*standin_)}, {"COM", vanttest::ComProperties()}};
    std::map<std::string, std::vector<Answered>> answered;
    LONG sheet = kFoundSheet;
    for (const auto& [road, properties] : roads) {
        VantConnection* connection = Open(properties);
        ASSERT_NE(connection, nullptr) << road << "\n" << Describe(TakeErrors());
        TakeErrors();
        for (std::size_t i = 0; i < std::size(rows); ++i) {
            const StatementRow& row = rows[i];
            const std::string what = std::string(road) + ": " + row.what;
            const std::u16string where = u"id = " + ZTXMessageArgument(static_cast<int>(sheet));
            const std::vector<ZTXData> before = Sheet(where);
            const Answered& run = answered[road].emplace_back(RunStatements(
                *connection, row, sheet, u"S-" + ZTXMessageArgument(static_cast<int>(i))));
            EXPECT_EQ(run.steps, row.steps) << what;
            EXPECT_TRUE(run.conditionsUsedUp) << what;
            std::vector<ZTXData> expected = before;
            if (row.stored && !expected.empty()) {
                expected[FieldIndex(row.field)] = *row.stored;
            }
            const std::vector<ZTXData> after = Sheet(where);
            EXPECT_TRUE(after == expected)
                << what << ": the store holds" << Shown(after) << "\nexpected" << Shown(expected);
        }
        Release(connection);
        ++sheet;
    }
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const std::vector<std::string>& overSql = answered["SQL"][i].errors;
        EXPECT_EQ(answered["COM"][i].errors, overSql) << rows[i].what;
    }
    EXPECT_EQ(answered["SQL"][4].errors, std::vector<std::string>{refusedCount});
}

}  // namespace
