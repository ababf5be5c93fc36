/*
 * Checks the bytes in which values, errors, definitions and format contexts travel, by writing
 * them into a frame and reading the same frame back. A test writes first, then Read returns to the
 * start of the payload, and the fields must be read in the order they were written. Where the
 * layout matters, the payload is compared with literal bytes, numbers having their low byte first.
 * Round trips repeat for several protocol versions, because the fields sent depend on the version.
 * The later tests load payloads made by hand, whole or damaged, and check that the frame accepts
 * or fails them.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <functional>
#include <vector>

#include "KCValues.h"
#include "SQLCLIDefinitions.h"
#include "SQLCLIError.h"
#include "SQLRowReader.h"
#include "SQLValueSamples.h"
#include "SQLWire.h"

namespace {

// The protocol versions whose differences the field encoders know.
const ULONG kVersions[] = {2, 3, 4, 5, 6, 13};

// A frame written by one side and read back from its payload's start, as
// the other side receives it.
class Frame {
  public:
    explicit Frame(ULONG version) : buffer_(1016, version) {}
    // Does not move the position, so repeated calls before a Read append one field after the
    // other.
    SQLSocketBuffer& Write() { return buffer_; }
    // Each call goes back to the first field. To read several fields in turn, keep the reference
    // from one call.
    SQLSocketBuffer& Read() {
        buffer_.SetPosition(KCSocketBuffer::kHeaderSize);
        return buffer_;
    }
    std::vector<unsigned char> Payload() const {
        return {buffer_.Data() + KCSocketBuffer::kHeaderSize, buffer_.Data() + buffer_.Length()};
    }
    // Bytes left over would mean that reader and writer disagree on the size of some field, even
    // if every value looked right.
    bool ReadToTheEnd() const { return buffer_.ok() && buffer_.Remaining() == 0; }

  private:
    SQLSocketBuffer buffer_;
};

// A frame holding exactly the given payload bytes.
SQLSocketBuffer& Load(Frame& frame, const std::vector<unsigned char>& bytes) {
    // The outer Write is the buffer's own and adds the bytes as they are, with no count or kind in
    // front.
    frame.Write().Write(bytes.data(), bytes.size());
    return frame.Read();
}

// Equal in kind, null state and text form (which every kind has).
void ExpectSameValue(const SQLValueI& read, const SQLValueI& written) {
    // A difference that the text form does not show, such as digits of a double beyond the printed
    // ones, passes unnoticed here.
    EXPECT_EQ(read.GetKind(), written.GetKind());
    EXPECT_EQ(read.IsNull(), written.IsNull());
    EXPECT_EQ(read.AsString(nullptr), written.AsString(nullptr)) << "kind " << written.GetKind();
}

TEST(SQLWire, EveryKindRoundTripsWithAndWithoutKindAtEveryVersion) {
    for (ULONG version : kVersions) {
        SCOPED_TRACE(version);
        const std::vector<SQLValue> values = SampleValuesOfEveryKind();
        // A kind added without a sample stops the test here; otherwise it would be left out of the
        // round trip unseen.
        ASSERT_EQ(values.size(), static_cast<std::size_t>(SQLValueI::kKindCount));
        Frame frame(version);
        for (const SQLValue& value : values) {
            // Each value is written twice, first with and then without its kind; the reading loop
            // has to keep this order.
            StreamSQLValueWiKind(frame.Write(), value);
            StreamSQLValueWoKind(frame.Write(), value);
        }
        SQLSocketBuffer& in = frame.Read();
        for (const SQLValue& value : values) {
            // Starts as a string, so the kind has to come from the frame.
            SQLValue withKind(SQLValueI::KCSTRING);
            UnstreamSQLValueWiKind(in, withKind);
            ExpectSameValue(withKind, value);
            SQLValue withoutKind(value.GetKind());
            // Starts as null, so reading a value has to clear that state too.
            withoutKind.SetNull(true);
            UnstreamSQLValueWoKind(in, withoutKind);
            ExpectSameValue(withoutKind, value);
        }
        EXPECT_TRUE(frame.ReadToTheEnd());
    }
}

TEST(SQLWire, NullValuesTravelAsTheirMarkerAlone) {
    SQLValue nullText(KCString(u"never sent"));
    nullText.SetNull(true);
    Frame frame(13);
    StreamSQLValueWiKind(frame.Write(), nullText);
    // The kind is a two-byte word whose top bit marks a null: 14 with 0x8000 gives the bytes 14,
    // 0x80. The text is not sent.
    EXPECT_EQ(frame.Payload(), (std::vector<unsigned char>{14, 0x80}));

    // Null by content: sent as null, without the content.
    Frame byContent(13);
    StreamSQLValueWiKind(byContent.Write(), SQLValue(DBL_MAX));
    EXPECT_EQ(byContent.Payload(), (std::vector<unsigned char>{8, 0x80}));

    SQLValue read(SQLValueI::INT);
    UnstreamSQLValueWiKind(byContent.Read(), read);
    // The reader began as INT and takes over the kind, although no content follows.
    EXPECT_EQ(read.GetKind(), SQLValueI::DOUBLE);
    EXPECT_TRUE(read.IsNull());

    Frame withoutKind(13);
    StreamSQLValueWoKind(withoutKind.Write(), nullText);
    // Without the kind the marker is a single byte, 1 for null and 0 in front of a value.
    EXPECT_EQ(withoutKind.Payload(), (std::vector<unsigned char>{1}));
}

// A parameter given no value is a null of no kind, read back as such; a
// null of a kind, and a value of no kind that is not null (what a bound
// null sends), are values.
TEST(SQLWire, NoValueIsTheNullOfNoKind) {
    Frame frame(13);
    StreamSQLValueWiKind(frame.Write(), sqlwire::NoValue());
    // Kind 0 with the null bit set, which makes the word 0x8000.
    EXPECT_EQ(frame.Payload(), (std::vector<unsigned char>{0, 0x80}));
    SQLValue read(SQLValueI::KCSTRING);
    UnstreamSQLValueWiKind(frame.Read(), read);
    EXPECT_TRUE(frame.ReadToTheEnd());
    EXPECT_TRUE(sqlwire::IsNoValue(read));

    SQLValue nullText(SQLValueI::KCSTRING);
    nullText.SetNull(true);
    EXPECT_FALSE(sqlwire::IsNoValue(nullText));
    EXPECT_FALSE(sqlwire::IsNoValue(SQLValue()));
}

TEST(SQLWire, ValueBytesAreTheCoreLibrarysFieldsAfterTheKind) {
    Frame frame(13);
    StreamSQLValueWiKind(frame.Write(), SQLValue::Of<SQLValueI::LONG>(-2));
    StreamSQLValueWiKind(frame.Write(), SQLValue(KCString(u"A")));
    StreamSQLValueWoKind(frame.Write(), SQLValue(true));
    // The first value is kind 4 and then -2 in four bytes, low byte first. The text is kind 14, a
    // four-byte count of 1 and one two-byte character. The flag has no kind, just 0 for not null
    // and 1 for true.
    EXPECT_EQ(frame.Payload(), (std::vector<unsigned char>{4, 0, 0xFE, 0xFF, 0xFF, 0xFF,  //
                                                           14, 0, 1, 0, 0, 0, 'A', 0,     //
                                                           0, 1}));
}

TEST(SQLWire, ValueNullByTheCallersNullVariableIsSentAsNull) {
    SQLBindableValue value(SQLValueI::INT);
    int variable = 0;
    bool isNull = false;
    ASSERT_TRUE(value.Bind(variable, &isNull));
    // The caller changes both variables directly, without a call on the value. The writer has to
    // look at the null variable when it sends, or 77 would go out.
    variable = 77;
    isNull = true;
    Frame frame(13);
    StreamSQLValueWiKind(frame.Write(), value);
    EXPECT_EQ(frame.Payload(), (std::vector<unsigned char>{2, 0x80}));
    value.Unbind();
}

TEST(SQLWire, ValueReadIntoABoundColumnLandsInTheCallersVariables) {
    Frame rows(13);
    StreamSQLValueWoKind(rows.Write(), SQLValue(KCString(u"row 1")));
    SQLValue nullText(SQLValueI::KCSTRING);
    nullText.SetNull(true);
    StreamSQLValueWoKind(rows.Write(), nullText);

    SQLCLIColumn column(KCString(u"Name"), SQLValueI::KCSTRING, 0);
    KCString variable;
    bool isNull = true;
    ASSERT_TRUE(column.GetValue().Bind(variable, &isNull));
    // Declared after the variables, so it ends the binding before they go out of scope, also when
    // a check returns early.
    SQLCursorI::AutoUnbind unbind(&column);
    SQLSocketBuffer& in = rows.Read();
    UnstreamSQLValueWoKind(in, column.MutableValue());
    EXPECT_EQ(variable, u"row 1");
    EXPECT_FALSE(isNull);
    UnstreamSQLValueWoKind(in, column.MutableValue());
    // The null row must not leave the text of row 1 in the variable.
    EXPECT_EQ(variable, u"");
    EXPECT_TRUE(isNull);
    EXPECT_TRUE(rows.ReadToTheEnd());
}

// Rows of a value of every kind, null, as it is and null again, read by the
// cursor's row reader into columns of which every other one is bound to
// variables; then the same rows cut short, which leave the columns after
// the cut as they were.
TEST(SQLWire, TheRowReaderReadsEveryKindNullOrNotIntoColumnsAndVariables) {
    const std::vector<SQLValue> samples = SampleValuesOfEveryKind();
    Frame rows(13);
    // The middle row has to clear the null state left by the first, and the last has to set it
    // again over columns that hold values.
    for (const bool null : {true, false, true}) {
        for (const SQLValue& sample : samples) {
            SQLValue value(sample);
            value.SetNull(null);
            StreamSQLValueWoKind(rows.Write(), value);
        }
    }
    KCPointerVector<SQLColumnI*> columns;
    std::vector<SQLValue> variables;
    // Chars, not bools: a vector of bool packs its elements into bits, which have no address to
    // bind to.
    std::vector<char> nulls(samples.size(), 0);
    // The loop below hands out addresses inside the elements. Without the space reserved, a
    // growing vector would move them and leave earlier columns bound to freed storage.
    variables.reserve(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        columns.push_back(new SQLCLIColumn(KCString(u"c"), samples[i].GetKind(), 0));
        variables.emplace_back(samples[i].GetKind());
        // Columns with an odd index write into variables and the others into their own storage, so
        // one row takes both ways.
        if (i % 2 == 1) {
            // The storage of a value of the kind stands for a variable of
            // its type.
            columns[i]->GetValue().SetUserVarAddr(variables[i].GetValueAddr(),
                                                  reinterpret_cast<bool*>(&nulls[i]));
        }
    }
    // One reader serves the three rows and the cut one, so nothing may carry over from row to row.
    const SQLRowReader reader(columns);
    SQLSocketBuffer& in = rows.Read();
    for (const bool null : {true, false, true}) {
        ASSERT_TRUE(reader.Read(in)) << null;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            SCOPED_TRACE(std::to_string(i) + (null ? " null" : ""));
            const SQLValueI& read = columns[i]->GetValue();
            EXPECT_EQ(read.IsNull(), null);
            if (!null) {
                EXPECT_EQ(read.AsString(nullptr), samples[i].AsString(nullptr));
            }
            if (i % 2 == 1) {
                EXPECT_EQ(nulls[i] != 0, null);
                // After a null row the variable equals a fresh value of its kind: 0 for INT, but
                // <NULL> for KCDATEEX, whose default is itself the null value.
                EXPECT_EQ(variables[i].AsString(nullptr),
                          null ? SQLValue(samples[i].GetKind()).AsString(nullptr)
                               : samples[i].AsString(nullptr));
            }
        }
    }
    EXPECT_TRUE(rows.ReadToTheEnd());

    // The first row once more, cut after its second value.
    Frame cut(13);
    for (std::size_t i = 0; i < 2; ++i) {
        StreamSQLValueWoKind(cut.Write(), samples[i]);
    }
    EXPECT_FALSE(reader.Read(cut.Read()));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // The last full row was null throughout. Columns 0 and 1 have since read a value, and
        // those from 2 on must still be null.
        EXPECT_EQ(columns[i]->GetValue().IsNull(), i >= 2) << i;
    }
    // The bound columns point into variables and nulls, so the bindings are ended before the
    // columns are deleted.
    for (SQLColumnI* column : columns) {
        column->GetValue().Unbind();
    }
    KCDeleteAll(columns, true);
}

SQLErrorPtr MakeError(LONG code, const char16_t* text, SQLErrorI::Severity severity) {
    // A new error has a count of zero; the pointer returned takes the first reference and so owns
    // it.
    return new SQLCLIError(code, KCString(text), severity);
}

TEST(SQLWire, ErrorsRoundTripWithNestedErrorsAndEmptyEntries) {
    for (ULONG version : kVersions) {
        SCOPED_TRACE(version);
        SQLErrorPtr error = MakeError(1234, u"outer", SQLErrorI::SEV_WARNING);
        // The empty entry has to keep its place: the error read must have nothing at index 0 and
        // the inner error at index 1.
        error->GetTrnErrors().push_back(SQLErrorPtr());
        SQLErrorPtr inner = MakeError(-5, u"inner", SQLErrorI::SEV_ERROR);
        inner->GetTrnErrors().push_back(MakeError(6, u"innermost", SQLErrorI::SEV_WARNING));
        error->GetTrnErrors().push_back(inner);

        Frame frame(version);
        frame.Write() << error;
        SQLErrorPtr read;
        frame.Read() >> read;
        ASSERT_TRUE(frame.ReadToTheEnd());
        ASSERT_FALSE(read.IsNull());
        // A version-2 peer sends no severity: every error read has 0.
        SQLErrorI::Severity warning = version >= 3 ? SQLErrorI::SEV_WARNING : SQLErrorI::SEV_ERROR;
        EXPECT_EQ(read->GetCode(), 1234);
        EXPECT_EQ(read->AsString(), u"outer");
        EXPECT_EQ(read->GetSeverity(), warning);
        SQLErrorI::ErrorVector& nested = read->GetTrnErrors();
        ASSERT_EQ(nested.size(), 2u);
        EXPECT_TRUE(nested[0].IsNull());
        ASSERT_FALSE(nested[1].IsNull());
        EXPECT_EQ(nested[1]->GetCode(), -5);
        ASSERT_EQ(nested[1]->GetTrnErrors().size(), 1u);
        EXPECT_EQ(nested[1]->GetTrnErrors()[0]->AsString(), u"innermost");
        EXPECT_EQ(nested[1]->GetTrnErrors()[0]->GetSeverity(), warning);
    }
}

TEST(SQLWire, NoErrorIsTheCodeZeroAloneAtEveryVersion) {
    for (ULONG version : kVersions) {
        Frame frame(version);
        frame.Write() << SQLErrorPtr();
        // The four bytes are the code. No severity, text or nested count follows, whatever the
        // version.
        EXPECT_EQ(frame.Payload(), (std::vector<unsigned char>{0, 0, 0, 0}));
        // Begins with an old error, which the read has to replace by none and not leave standing.
        SQLErrorPtr read = MakeError(1, u"stale", SQLErrorI::SEV_ERROR);
        frame.Read() >> read;
        EXPECT_TRUE(read.IsNull());
        EXPECT_TRUE(frame.ReadToTheEnd());
    }
}

TEST(SQLWire, GraveSeverityIsWrittenAsZeroUpToVersionSix) {
    struct Case {
        ULONG version;
        std::vector<unsigned char> payload;
    };
    // The fields are a four-byte code, one byte of severity from version 3 on, the text's count
    // and characters, and a four-byte count of nested errors. Versions 6 and 7 lie on the two
    // sides of the change: the severity byte is 0 in the first and 2 in the second.
    const Case cases[] = {
        {2, {9, 0, 0, 0, 1, 0, 0, 0, 'x', 0, 0, 0, 0, 0}},
        {3, {9, 0, 0, 0, 0, 1, 0, 0, 0, 'x', 0, 0, 0, 0, 0}},
        {6, {9, 0, 0, 0, 0, 1, 0, 0, 0, 'x', 0, 0, 0, 0, 0}},
        {7, {9, 0, 0, 0, 2, 1, 0, 0, 0, 'x', 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Frame frame(c.version);
        frame.Write() << MakeError(9, u"x", SQLErrorI::SEV_GRAVE);
        EXPECT_EQ(frame.Payload(), c.payload) << c.version;
    }
}

TEST(SQLWire, DefinitionsParametersAndColumnsRoundTrip) {
    for (ULONG version : kVersions) {
        SCOPED_TRACE(version);
        // Two flags are set and two are not, so a reader that mixed up the bits would fail one of
        // the four tests below.
        const int flags = SQLColumnDefI::FLAG_ID | SQLColumnDefI::FLAG_MONEY;
        SQLCLIParamDef paramDef(KCString(u"TrnName"), SQLValueI::KCSTRING);
        SQLCLIColumnDef columnDef(KCString(u"id"), SQLValueI::LONG, flags);
        SQLCLIParam param(KCString(u"Count"), SQLValueI::INT);
        SQLCLIColumn column(KCString(u"amount"), SQLValueI::DOUBLE, SQLColumnDefI::FLAG_ENUM);
        Frame frame(version);
        frame.Write() << &paramDef << &columnDef << &param << &column;

        SQLSocketBuffer& in = frame.Read();
        SQLParamDefI* readParamDef = nullptr;
        SQLColumnDefI* readColumnDef = nullptr;
        SQLParamI* readParam = nullptr;
        SQLColumnI* readColumn = nullptr;
        in >> readParamDef >> readColumnDef >> readParam >> readColumn;
        ASSERT_TRUE(frame.ReadToTheEnd());
        // Reading creates the objects and leaves them to the caller; from here the smart pointers
        // free them.
        std::unique_ptr<SQLParamDefI> ownParamDef(readParamDef);
        std::unique_ptr<SQLColumnDefI> ownColumnDef(readColumnDef);
        std::unique_ptr<SQLParamI> ownParam(readParam);
        std::unique_ptr<SQLColumnI> ownColumn(readColumn);

        EXPECT_EQ(readParamDef->GetName(), u"TrnName");
        EXPECT_EQ(readParamDef->GetType(), SQLValueI::KCSTRING);
        EXPECT_EQ(readColumnDef->GetName(), u"id");
        EXPECT_EQ(readColumnDef->GetType(), SQLValueI::LONG);
        // Version 4 and older peers send no flags: all four tests say false.
        bool flagged = version >= 5;
        EXPECT_EQ(readColumnDef->IsID(), flagged);
        EXPECT_FALSE(readColumnDef->IsFK());
        EXPECT_FALSE(readColumnDef->IsEnum());
        EXPECT_EQ(readColumnDef->IsMoney(), flagged);
        // A parameter read holds its kind's default and is not null.
        EXPECT_EQ(readParam->GetName(), u"Count");
        EXPECT_EQ(readParam->GetType(), SQLValueI::INT);
        EXPECT_FALSE(readParam->GetValue().IsNull());
        EXPECT_EQ(readParam->GetValue().AsString(nullptr), u"0");
        EXPECT_EQ(readColumn->GetType(), SQLValueI::DOUBLE);
        EXPECT_EQ(readColumn->IsEnum(), flagged);
        EXPECT_FALSE(readColumn->GetValue().IsNull());
    }
}

TEST(SQLWire, FormatContextRoundTripsAndOldPeersLoseTheZoneDescription) {
    KCTimeZoneInfo info(-60, KCString(u"CET"), KCSystemTime{0, 10, 0, 5, 3}, 0, KCString(u"CEST"),
                        KCSystemTime{0, 3, 0, 5, 2}, -60, KCString(u"Central Europe"));
    const KCFormatContext sent(KCString(u"DEU"), KCString(u"dd.MM.yyyy"), KCTimeZone(info, true));
    for (ULONG version : kVersions) {
        SCOPED_TRACE(version);
        Frame frame(version);
        frame.Write() << sent;
        // Head, zone block, flag, three reserved bytes, then the description.
        std::size_t expected = 68 + 172 + 1 + 3 + (version >= 4 ? 128 : 0);
        // This makes 244 bytes below version 4 and 372 from there on. The description takes 128
        // bytes although its text is much shorter, so its field has a fixed width.
        EXPECT_EQ(frame.Payload().size(), expected);
        KCFormatContext read;
        frame.Read() >> read;
        ASSERT_TRUE(frame.ReadToTheEnd());
        EXPECT_EQ(read.GetLanguage(), u"DEU");
        EXPECT_EQ(read.GetDateFormat(), u"dd.MM.yyyy");
        EXPECT_TRUE(read.GetTimeZone().HasDaylight());
        EXPECT_EQ(read.GetTimeZone().GetInfo().DaylightName(), u"CEST");
        EXPECT_EQ(read.GetTimeZone().GetInfo().Description(),
                  version >= 4 ? u"Central Europe" : u"");
    }
}

TEST(SQLWire, FormatContextCutShortLeavesTheContextAsItWas) {
    Frame frame(13);
    frame.Write() << KCFormatContext(KCString(u"FRA"), KCString(), KCTimeZone());
    std::vector<unsigned char> payload = frame.Payload();
    // One missing byte at the very end leaves the earlier fields whole. A reader that stored each
    // field as it came would already have changed the language to FRA.
    payload.pop_back();
    Frame cut(13);
    const KCFormatContext before(KCString(u"ENU"), KCString(u"yyyy"), KCTimeZone());
    KCFormatContext context = before;
    Load(cut, payload) >> context;
    // Read moves the position back but does not clear the failure, so it can still be seen here.
    EXPECT_FALSE(cut.Read().ok());
    EXPECT_EQ(context, before);
}

TEST(SQLWire, ListsReadTheirCountThenTheirItems) {
    Frame frame(13);
    // The count is written by hand as a four-byte number in front of the items. A second list
    // follows directly, so the first read has to stop exactly after its two definitions.
    frame.Write() << ULONG{2};
    SQLCLIParamDef first(KCString(u"a"), SQLValueI::INT);
    SQLCLIParamDef second(KCString(u"B"), SQLValueI::BLOB);
    frame.Write() << &first << &second;
    frame.Write() << ULONG{3};
    StreamSQLValueWiKind(frame.Write(), SQLValue(5));
    SQLValue nullValue(SQLValueI::KCSTRING);
    nullValue.SetNull(true);
    StreamSQLValueWiKind(frame.Write(), nullValue);
    StreamSQLValueWiKind(frame.Write(), SQLValue(KCString(u"z")));

    SQLSocketBuffer& in = frame.Read();
    KCPointerVector<SQLParamDefI*> defs;
    EXPECT_TRUE(sqlwire::UnstreamList(in, defs, sqlwire::kMinDefinitionBytes));
    KCPointerVector<SQLValueI*> values;
    EXPECT_TRUE(sqlwire::UnstreamValueList(in, values));
    EXPECT_TRUE(frame.ReadToTheEnd());
    ASSERT_EQ(defs.size(), 2u);
    EXPECT_EQ(defs[1]->GetName(), u"B");
    ASSERT_EQ(values.size(), 3u);
    EXPECT_TRUE(values[1]->IsNull());
    EXPECT_EQ(values[2]->AsString(nullptr), u"z");
    // The lists hold plain pointers, so the items read have to be deleted by the caller.
    KCDeleteAll(defs, true);
    KCDeleteAll(values, true);
}

// Malformed input: each case must fail the frame cleanly and make nothing.
struct BadInput {
    const char* what;
    std::vector<unsigned char> payload;
    // Does the reading and may check its own result; the loop over the cases checks that the frame
    // has failed.
    std::function<void(SQLSocketBuffer&)> read;
};

void ReadValueWiKind(SQLSocketBuffer& in) {
    SQLValue value(SQLValueI::INT);
    UnstreamSQLValueWiKind(in, value);
}
void ReadError(SQLSocketBuffer& in) {
    SQLErrorPtr error;
    in >> error;
    // The pointer must stay empty, even when the outer error was complete and the failure came in
    // a nested one.
    EXPECT_TRUE(error.IsNull());
}
void ReadColumn(SQLSocketBuffer& in) {
    SQLColumnI* column = nullptr;
    in >> column;
    // Nothing half read is handed out, so the caller has nothing to delete.
    EXPECT_EQ(column, nullptr);
}
void ReadParamDefList(SQLSocketBuffer& in) {
    KCPointerVector<SQLParamDefI*> defs;
    EXPECT_FALSE(sqlwire::UnstreamList(in, defs, sqlwire::kMinDefinitionBytes));
    // The payload claims 268435455 definitions with six bytes left. A small capacity shows that no
    // space was reserved on the word of the count.
    EXPECT_LT(defs.capacity(), 16u);
    KCDeleteAll(defs, true);
}
void ReadValueList(SQLSocketBuffer& in) {
    KCPointerVector<SQLValueI*> values;
    EXPECT_FALSE(sqlwire::UnstreamValueList(in, values));
    // The same for a claim of 1073741824 values with two bytes left.
    EXPECT_LT(values.capacity(), 16u);
    // Frees whatever items the failed read left in the list.
    KCDeleteAll(values, true);
}

// Errors nested `depth` deep, each with one nested error, the last none.
std::vector<unsigned char> NestedErrors(int depth) {
    std::vector<unsigned char> bytes;
    for (int level = 0; level < depth; ++level) {
        bool last = level == depth - 1;
        unsigned char nested = last ? 0 : 1;
        // Thirteen bytes for each level: code 1, severity 0, an empty text and the nested count.
        // The count comes last, so the bytes appended next are read as the nested error.
        std::vector<unsigned char> one = {1, 0, 0, 0, 0, 0, 0, 0, 0, nested, 0, 0, 0};
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    return bytes;
}

TEST(SQLWire, MalformedFieldsFailTheFrameCleanly) {
    // Each payload breaks one rule. Kinds end at 18, so 19 fails, and so does 200 even with the
    // null bit set. The text count 0x7FFFFFFF would also overflow 32 bits once doubled to bytes.
    // Kind 300 is the word 0x2C, 0x01, and the column cut in its flags has two bytes of them. The
    // list with the bad kind starts with a valid 7, so it fails at the second item.
    const BadInput cases[] = {
        {"kind code 19", {19, 0, 0, 0, 0, 0}, ReadValueWiKind},
        {"kind code 0x7FFF", {0xFF, 0x7F}, ReadValueWiKind},
        {"null kind word with kind 200", {200, 0x80}, ReadValueWiKind},
        {"value cut short", {2, 0, 1, 2}, ReadValueWiKind},
        {"string longer than the frame", {14, 0, 0xFF, 0xFF, 0xFF, 0x7F, 'a', 0}, ReadValueWiKind},
        {"blob longer than the frame", {18, 0, 9, 0, 0, 0, 1, 2, 3}, ReadValueWiKind},
        {"column kind 300", {1, 0, 0, 0, 'c', 0, 0x2C, 0x01, 0, 0, 0, 0}, ReadColumn},
        {"column cut in its flags", {0, 0, 0, 0, 2, 0, 1, 0}, ReadColumn},
        {"error text longer than the frame", {1, 0, 0, 0, 0, 0x10, 0, 0, 0}, ReadError},
        {"nested count beyond the frame",
         {1, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0},
         ReadError},
        {"errors nested too deep", NestedErrors(sqlwire::kMaxErrorDepth + 1), ReadError},
        {"definition count beyond the frame",
         {0xFF, 0xFF, 0xFF, 0x0F, 0, 0, 0, 0, 2, 0},
         ReadParamDefList},
        {"value count beyond the frame", {0x00, 0x00, 0x00, 0x40, 0, 0}, ReadValueList},
        {"bad kind inside a value list", {2, 0, 0, 0, 2, 0, 7, 0, 0, 0, 99, 0}, ReadValueList},
    };
    for (const BadInput& c : cases) {
        SCOPED_TRACE(c.what);
        // A failed frame stays failed, so every case gets a new one.
        Frame frame(13);
        SQLSocketBuffer& in = Load(frame, c.payload);
        c.read(in);
        EXPECT_FALSE(in.ok());
    }
}

TEST(SQLWire, ErrorsNestedUpToTheLimitAreRead) {
    Frame frame(13);
    SQLErrorPtr error;
    // Built like the case that is one level too deep, so the two together fix the exact limit.
    Load(frame, NestedErrors(sqlwire::kMaxErrorDepth)) >> error;
    EXPECT_TRUE(frame.ReadToTheEnd());
    int depth = 0;
    // Follows the first nested error down until a list is empty; the count then shows that no
    // level was dropped on the way.
    for (SQLErrorI* level = error.get(); level != nullptr;
         level = level->GetTrnErrors().empty() ? nullptr : level->GetTrnErrors()[0].get()) {
        ++depth;
    }
    EXPECT_EQ(depth, sqlwire::kMaxErrorDepth);
}

}  // namespace
