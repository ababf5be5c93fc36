// Objects against the stand-in: their state, the values they read and
// write in each buffering mode, what reaches the server and when, and what
// they refuse.
#include "VantObject.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <functional>

#include "KCBlob.h"
#include "KCDateTime.h"
#include "ObjectStandin.h"
#include "VantTransaction.h"
#include "ZTXIterator.h"
#include "ZTXKey.h"
#include "ZTXTransaction.h"

namespace {

using vanttest::Bytes;
using vanttest::Clock;
using vanttest::Day;
using vanttest::Describe;
using vanttest::kNull;
using vanttest::Shown;
using vanttest::Utc;

// The text of a status's first condition; empty for a status without one.
ZTXString FirstText(const ZTXStatus& status) {
    // GetVal(0) is reached only once the status is known to hold a condition. A status with none
    // compares as an empty text, so a test that expects a message fails on the comparison instead
    // of reading an entry that is not there.
    return status.GetNbStatus() > 0 ? status.GetVal(0).text : ZTXString();
}

// The names of the fields an UPDATE execution chose to write.
std::vector<std::string> ChosenFields(const standin::Request& update) {
    // An update carries parameters named "Set_" plus a field, and the field counts as written when
    // that parameter reads as "1". So "Set_number" with 1 gives "number", the four characters of
    // the prefix being cut off. The names come in the order of the request's parameters, not in
    // the order of the SetData calls, and the expected lists must follow that.
    std::vector<std::string> names;
    for (const standin::BoundParam& param : update.params) {
        const std::string name = param.name.AsUTF8();
        // Searching backwards from position 0 can only match at the start of the name, so this is
        // a prefix test. A field with "Set_" somewhere inside its name is not taken for a flag.
        if (name.rfind("Set_", 0) == 0 && param.value.AsString(nullptr) == KCString(u"1")) {
            names.push_back(name.substr(4));
        }
    }
    return names;
}

class VantObjectTest : public vanttest::ObjectTest {
  protected:
    // The body is a member of the fixture because it uses the connection and the fixture's
    // helpers. VantObjectComTest inherits it, so the same table of values runs over either road
    // and a case added there is tested on both.
    void ExpectEveryTypeToRoundTrip();
};

// Objects over the COM road.
class VantObjectComTest : public VantObjectTest {
  protected:
    bool OverCom() const override { return true; }
};

// Getters have no status to return, so they hand back empty data and leave code 3071 in the error
// list, which TakeErrors fetches after each read. Setters return the same code directly.
TEST_F(VantObjectTest, AnAttributeTheClassDoesNotHaveGivesAStatus) {
    for (const char16_t* mode : {u"ByRecord", u"Direct"}) {
        SetMode(mode);
        ZTXObject holder = Found(u"Holder", 10);
        // The number of attributes is the first index past the last one, the closest an index can
        // come to being valid. The foreign key check below uses the count of keys in the same way,
        // and 99 for the overload that takes a condition text.
        const unsigned beyond = Class(u"Holder").GetNbAttribute();

        EXPECT_TRUE(holder.GetData(beyond).IsEmpty());
        EXPECT_EQ(TakeErrors().GetCode(), 3071);
        EXPECT_TRUE(holder.GetData(u"nothing").IsEmpty());
        EXPECT_EQ(TakeErrors().GetCode(), 3071);
        EXPECT_EQ(holder.SetData(beyond, ZTXData(1)).GetCode(), 3071);
        EXPECT_EQ(holder.SetData(u"nothing", ZTXData(1)).GetCode(), 3071);
        EXPECT_EQ(holder.SetForeignKey(Class(u"Holder").GetNbForeignKey(), New(u"Owner")).GetCode(),
                  3071);
        EXPECT_EQ(holder.SetForeignKey(99, ZTXString(u"code = \"O-1\"")).GetCode(), 3071);
        // None of the refused sets may leave a trace: an object marked as modified by them would
        // have something to write at its next save.
        EXPECT_FALSE(holder.GetInternalP()->vIsModified());
    }
}

TEST_F(VantObjectTest, ANewObjectHoldsNothingOfTheServerInTheBufferingModes) {
    SetMode(u"ByRecord");
    // The count is taken before New so that a request sent while the object is being made would
    // show as well, not only one sent by the reads that follow.
    const std::size_t before = RequestCount();
    ZTXObject holder = New(u"Holder");
    EXPECT_EQ(RequestCount(), before);
    EXPECT_TRUE(holder.GetInternalP()->vIsNew());
    EXPECT_FALSE(holder.GetInternalP()->vIsModified());
    EXPECT_EQ(Vant(holder).GetRecordID(), -1);
    EXPECT_EQ(holder.GetData(u"id"), ZTXData(-1));
    EXPECT_EQ(holder.GetData(u"cls"), ZTXData(Class(u"Holder").GetClassID()));
    // On a found object a null sends a request, as a value not read yet. A new object has no
    // record to read from, so its null is answered without one; the request count below covers
    // this read too.
    EXPECT_EQ(holder.GetData(u"code"), kNull);
    EXPECT_EQ(RequestCount(), before);
    EXPECT_TRUE(TakeErrors().IsSuccess());
}

// No framework transaction is current, so the server object cannot be made
// yet: the object is made as in the other modes, keeps the values set
// without a request, and its save in the next transaction makes it and
// writes them.  So it is after a transaction ended as before the first.
TEST_F(VantObjectTest, ANewObjectInDirectModeOutsideATransactionIsMadeByItsSave) {
    SetMode(u"Direct");
    // The first pass runs before any transaction has been used, the second after one has begun and
    // been committed. Each pass gives its object its own code, so the lookup at the end cannot
    // find the object of the other pass.
    for (const bool afterATransaction : {false, true}) {
        const ZTXString code = afterATransaction ? u"H-AFTER" : u"H-BEFORE";
        if (afterATransaction) {
            // The transaction is confined to this block, so it is both committed and destroyed
            // before the object is made. Were it still current, New would make the server object
            // at once and the case would no longer be the one under test.
            ZTXTransaction ended(*connection_, u"");
            ASSERT_TRUE(ended.Begin().IsSuccess());
            ZTXObjectsStatus objects;
            ASSERT_TRUE(ended.Commit(objects).IsSuccess()) << Describe(TakeErrors());
        }
        // Counting from here covers making the object, both sets and the read of the number. The
        // read has to give 8 from the object itself, since no request is allowed before the save.
        const std::size_t before = RequestCount();
        ZTXObject holder = New(u"Holder");
        EXPECT_TRUE(TakeErrors().IsSuccess()) << afterATransaction;
        EXPECT_TRUE(holder.GetInternalP()->vIsNew());
        EXPECT_TRUE(holder.SetData(u"code", ZTXData(code)).IsSuccess());
        EXPECT_TRUE(holder.SetData(u"number", ZTXData(8)).IsSuccess());
        EXPECT_EQ(holder.GetData(u"number"), ZTXData(8));
        EXPECT_EQ(RequestCount(), before) << afterATransaction;

        // The transaction begins only after the values were set. Save therefore has two things to
        // do: make the server object, which ends the new state, and write the code and number kept
        // until then. The lookup after the commit shows that both arrived.
        ZTXTransaction transaction(*connection_, u"");
        ASSERT_TRUE(transaction.Begin().IsSuccess());
        ASSERT_TRUE(holder.Save().IsSuccess()) << Describe(TakeErrors());
        EXPECT_FALSE(holder.GetInternalP()->vIsNew());
        ZTXObjectsStatus objects;
        ASSERT_TRUE(transaction.Commit(objects).IsSuccess()) << Describe(TakeErrors());
        const ZTXObject stored = FindElsewhere(u"Holder", {ZTXData(code)});
        ASSERT_TRUE(stored.IsValid()) << afterATransaction;
        EXPECT_EQ(stored.GetData(u"number"), ZTXData(8));
    }
}

TEST_F(VantObjectTest, ANewObjectInDirectModeIsMadeOnTheServerInTheCurrentTransaction) {
    SetMode(u"Direct");
    ZTXTransaction transaction(*connection_, u"");
    ASSERT_TRUE(transaction.Begin().IsSuccess());
    ZTXObject holder = New(u"Holder");
    ASSERT_TRUE(TakeErrors().IsSuccess());
    // The object stops being new as soon as it is made, where outside a transaction it stays new
    // until its save. It has a real record id at once for the same reason.
    EXPECT_FALSE(holder.GetInternalP()->vIsNew());
    const LONG made = Vant(holder).GetRecordID();
    // The ids 10 to 13 belong to objects stored under Holder before the test, 13 being of a class
    // the connection does not load. A greater id cannot be one of those, nor the -1 of an object
    // not stored.
    EXPECT_GT(made, 13);
    EXPECT_EQ(holder.GetData(u"id"), ZTXData(static_cast<int>(made)));

    // The count starts after the object was made, so the two updates found are those of the two
    // sets alone. No Save is called: the commit is enough to keep values that were written as they
    // were set.
    const std::size_t from = RequestCount();
    ASSERT_TRUE(holder.SetData(u"code", ZTXData(u"H-DIRECT")).IsSuccess());
    ASSERT_TRUE(holder.SetData(u"number", ZTXData(5)).IsSuccess());
    EXPECT_EQ(UpdatesSince(from).size(), 2u);
    ZTXObjectsStatus objects;
    ASSERT_TRUE(transaction.Commit(objects).IsSuccess()) << Describe(TakeErrors());
    // The object that did the writing is let go before the check, and the values are read through
    // one found by its record id after the commit.
    holder = ZTXObject();
    const ZTXObject again = Found(u"Holder", made);
    EXPECT_EQ(again.GetData(u"code"), ZTXData(u"H-DIRECT"));
    EXPECT_EQ(again.GetData(u"number"), ZTXData(5));
    EXPECT_TRUE(TakeErrors().IsSuccess());
}

TEST_F(VantObjectTest, AFoundObjectReadsItsFetchListOnceAndOtherValuesOnDemand) {
    SetMode(u"ByRecord");
    ZTXObject holder = Found(u"Holder", 10);
    // The count is taken once the object exists, because finding it may itself send requests. From
    // here the id, code and class must cost nothing, while number, which is outside the fetch
    // list, costs a request on its first read only.
    const std::size_t made = RequestCount();
    EXPECT_FALSE(holder.GetInternalP()->vIsNew());
    EXPECT_EQ(holder.GetData(u"id"), ZTXData(10));
    EXPECT_EQ(holder.GetData(u"code"), ZTXData(u"H-1"));
    EXPECT_EQ(holder.GetData(u"cls"), ZTXData(Class(u"Holder").GetClassID()));
    EXPECT_EQ(RequestCount(), made) << "the fetch list is cached";

    EXPECT_EQ(holder.GetData(u"number"), ZTXData(7));
    const std::size_t read = RequestCount();
    EXPECT_GT(read, made);
    EXPECT_EQ(holder.GetData(u"number"), ZTXData(7));
    EXPECT_EQ(RequestCount(), read) << "a value read is kept";

    // A null is a value not read yet: it is asked for at every read.
    EXPECT_EQ(holder.GetData(u"text"), kNull);
    const std::size_t firstNull = RequestCount();
    EXPECT_EQ(holder.GetData(u"text"), kNull);
    EXPECT_GT(RequestCount(), firstNull);

    // In Direct mode every read asks the server.
    SetMode(u"Direct");
    ZTXObject direct = Found(u"Holder", 10);
    const std::size_t directMade = RequestCount();
    EXPECT_EQ(direct.GetData(u"code"), ZTXData(u"H-1"));
    EXPECT_EQ(direct.GetData(u"code"), ZTXData(u"H-1"));
    // Two reads must send at least two requests. The check is not for equality because only the
    // lack of caching matters here, not how many requests a single read takes.
    EXPECT_GE(RequestCount(), directMade + 2);
    EXPECT_TRUE(TakeErrors().IsSuccess());
}

// Each type the framework has, written through an object and read back by
// another: a found object written at once, or in Batch mode a new one that
// a commit sends in a batch stream.  The value is read back as a found
// object reads it and as an iterator's row gives it.
TEST_F(VantObjectTest, EveryTypeRoundTripsThroughTheServer) {
    ExpectEveryTypeToRoundTrip();
}

TEST_F(VantObjectComTest, EveryTypeRoundTripsThroughTheServer) {
    ExpectEveryTypeToRoundTrip();
}

// Runs each case in three modes. The value is written by writeAtOnce or writeInBatch, which return
// the record id written to; then it is read through a newly found object and through an iterator
// over that id. Both must give the expected value and the same type. Written and expected values
// are separate fields since some change on the way, such as the text "42" becoming the number 42.
void VantObjectTest::ExpectEveryTypeToRoundTrip() {
    const KCBlob large = Bytes(4 * 1024 * 1024);
    // The last character lies outside the basic plane and takes two UTF-16 units, so the text is
    // 100,002 units long. A cut at the end or a split of the pair would make the text read back
    // differ from the one written.
    const std::u16string longText = std::u16string(100000, u'x') + u"\U0001F600";
    // The number behind High is taken from the attribute's own value list, so the case holds for
    // whatever number the list gives it.
    const LONG high = Attribute(u"Holder", u"level").vGetValueList().at(u"High");
    struct Case {
        const char16_t* attribute;
        ZTXData written;
        ZTXData read;
    };
    // The order of the rows matters. In the modes that write at once all cases go to holder 10,
    // each over the value the last one left. A null row therefore follows a row with a value for
    // the same attribute, or it would pass without a null ever being written. The second row with
    // owner 1 is there for that: the row before it leaves a null, and the one after must clear
    // something.
    const Case cases[] = {
        {u"flag", ZTXData(true), ZTXData(true)},
        {u"flag", ZTXData(false), ZTXData(false)},
        {u"flag", kNull, kNull},
        {u"number", ZTXData(INT_MIN), ZTXData(INT_MIN)},
        {u"number", ZTXData(INT_MAX), ZTXData(INT_MAX)},
        {u"number", ZTXData(u"42"), ZTXData(42)},
        {u"number", ZTXData(-4.0), ZTXData(-4)},
        {u"number", kNull, kNull},
        {u"real", ZTXData(1.5), ZTXData(1.5)},
        {u"real", ZTXData(-1.7976931348623155e308), ZTXData(-1.7976931348623155e308)},
        {u"real", ZTXData(DBL_TRUE_MIN), ZTXData(DBL_TRUE_MIN)},
        {u"real", ZTXData(), kNull},
        {u"money", ZTXData(1234.56), ZTXData(1234.56)},
        {u"money", ZTXData(3), ZTXData(3.0)},
        {u"moment", ZTXData(Utc("2024-02-29 12:34:56")), ZTXData(Utc("2024-02-29 12:34:56"))},
        {u"moment", ZTXData(KCDateTime::maximum), ZTXData(KCDateTime::maximum)},
        {u"moment", ZTXData(Utc("1901-12-14 00:00:00")), ZTXData(Utc("1901-12-14 00:00:00"))},
        {u"moment", ZTXData(KCDateTime(INT_MIN)), ZTXData(KCDateTime(INT_MIN))},
        {u"moment", ZTXData(KCDateTime(-1)), ZTXData(KCDateTime(-1))},
        {u"moment", ZTXData(KCDateTime(1)), ZTXData(KCDateTime(1))},
        {u"moment", ZTXData(Day(2024, 3, 1)),
         ZTXData(ZTXData(Day(2024, 3, 1)).AsDateTime(KCDateTime::minimum))},
        {u"moment", kNull, kNull},
        {u"span", ZTXData(3600, ZTX::kDuration), ZTXData(3600, ZTX::kDuration)},
        {u"span", ZTXData(-90, ZTX::kDuration), ZTXData(-90, ZTX::kDuration)},
        {u"span", ZTXData(INT_MAX, ZTX::kDuration), ZTXData(INT_MAX, ZTX::kDuration)},
        {u"span", ZTXData(INT_MIN, ZTX::kDuration), ZTXData(INT_MIN, ZTX::kDuration)},
        {u"span", ZTXData(60.0), ZTXData(60, ZTX::kDuration)},
        {u"span", kNull, kNull},
        {u"text", ZTXData(u"plain"), ZTXData(u"plain")},
        {u"text", ZTXData(u""), ZTXData(u"")},
        {u"text", ZTXData(u"\U0001F600 \U0001D11E"), ZTXData(u"\U0001F600 \U0001D11E")},
        {u"text", ZTXData(u"say \"hi\" and 'bye'; --"), ZTXData(u"say \"hi\" and 'bye'; --")},
        {u"text", ZTXData(std::u16string_view(longText)), ZTXData(std::u16string_view(longText))},
        {u"text", kNull, kNull},
        {u"level", ZTXData(2, ZTX::kEnumeration), ZTXData(2)},
        {u"level", ZTXData(1), ZTXData(1)},
        {u"level", ZTXData(high, ZTX::kEnumeration), ZTXData(static_cast<int>(high))},
        {u"level", kNull, kNull},
        {u"bytes", ZTXData(Bytes(3)), ZTXData(Bytes(3))},
        {u"bytes", ZTXData(KCBlob()), ZTXData(KCBlob())},
        {u"bytes", ZTXData(large), ZTXData(large)},
        {u"bytes", kNull, kNull},
        {u"day", ZTXData(KCDateEx::minimum), ZTXData(KCDateEx::minimum)},
        {u"day", ZTXData(KCDateEx::maximum), ZTXData(KCDateEx::maximum)},
        {u"day", ZTXData(Day(2024, 2, 29)), ZTXData(Day(2024, 2, 29))},
        {u"day", ZTXData(u"2023-12-31"), ZTXData(Day(2023, 12, 31))},
        {u"day", kNull, kNull},
        {u"clock", ZTXData(KCTimeEx::minimum), ZTXData(KCTimeEx::minimum)},
        {u"clock", ZTXData(KCTimeEx::maximum), ZTXData(KCTimeEx::maximum)},
        {u"clock", ZTXData(Clock(12, 0, 0, 500)), ZTXData(Clock(12, 0, 0, 500))},
        {u"clock", kNull, kNull},
        {u"clock", ZTXData(KCTimeEx::FromRaw(90'000'000)), ZTXData(KCTimeEx::FromRaw(90'000'000))},
        {u"day", ZTXData(KCDateEx::FromRaw(INT_MAX)), ZTXData(KCDateEx::FromRaw(INT_MAX))},
        {u"count", ZTXData(INT_MAX), ZTXData(INT_MAX)},
        {u"count", ZTXData(0), ZTXData(0)},
        {u"owner", ZTXData(1), ZTXData(1)},
        // The server keeps a reference to nothing as a null.
        {u"owner", ZTXData(-1), kNull},
        {u"owner", ZTXData(1), ZTXData(1)},
        {u"owner", kNull, kNull},
    };
    // The record id of the object written.
    auto writeAtOnce = [&](const Case& c, const std::string& what) -> LONG {
        // SaveNow is called in both modes. In ByRecord it sends the value; in Direct the set has
        // written it already and the save must still succeed.
        ZTXObject holder = Found(u"Holder", 10);
        const ZTXStatus set = holder.SetData(c.attribute, c.written);
        EXPECT_TRUE(set.IsSuccess()) << what << "\n" << Describe(set);
        const ZTXStatus saved = Vant(holder).SaveNow();
        EXPECT_TRUE(saved.IsSuccess()) << what << "\n" << Describe(saved);
        return 10;
    };
    // The counter lives outside the lambda so that it goes on from case to case: the codes are
    // RT-1, RT-2 and so on. Each object needs a code of its own because it is looked up by that
    // code after the commit.
    int made = 0;
    // Makes one new object per case and sends it with the commit of its own transaction. The
    // checks are of the EXPECT kind because the ASSERT macros return without a value, which a
    // function returning a LONG does not allow. A failure to find the object is passed on as -1
    // instead, and the caller stops there.
    auto writeInBatch = [&](const Case& c, const std::string& what) -> LONG {
        const ZTXString code = u"RT-" + ZTXMessageArgument(++made);
        ZTXTransaction transaction(*connection_, u"");
        EXPECT_TRUE(transaction.Begin().IsSuccess()) << what;
        ZTXObject holder = New(u"Holder");
        EXPECT_TRUE(holder.SetData(u"code", ZTXData(std::u16string_view(code))).IsSuccess());
        const ZTXStatus set = holder.SetData(c.attribute, c.written);
        EXPECT_TRUE(set.IsSuccess()) << what << "\n" << Describe(set);
        // The object is put into the current transaction's batch directly, not through Save, and
        // is then marked as saved by hand. Nothing has been sent at this point; that is left to
        // the commit.
        EXPECT_TRUE(
            connection_->CurrentVantTransactionP()->AddObjectToBatch(Vant(holder)).IsSuccess());
        Vant(holder).SetSaved(true);
        ZTXObjectsStatus objects;
        const ZTXStatus committed = transaction.Commit(objects);
        EXPECT_TRUE(committed.IsSuccess()) << what << "\n" << Describe(committed);
        // A successful commit is not taken as enough: the list it fills with objects must be empty
        // too.
        EXPECT_EQ(objects.GetNbEntry(), 0u) << what;
        // Key 1 is the primary key, here the code; key 0 would be the record id, which is not
        // known on this side until the object has been found.
        const ZTXObject sent = Class(u"Holder").GetObject(1, {ZTXData(std::u16string_view(code))},
                                                          ZTX::SearchScope(3));
        return sent.IsValid() ? Vant(sent).GetRecordID() : -1;
    };
    for (const char16_t* mode : {u"ByRecord", u"Direct", u"Batch"}) {
        SetMode(mode);
        for (const Case& c : cases) {
            const std::string what = KCString(mode).AsUTF8() + " " +
                                     KCString(c.attribute).AsUTF8() + " " + Shown(c.written);
            const LONG written =
                KCString(mode) == KCString(u"Batch") ? writeInBatch(c, what) : writeAtOnce(c, what);
            // Stops before -1, the answer for an object that was not found, is used as a record id
            // by the two reads below.
            ASSERT_NE(written, -1) << what;
            ZTXObject again = Found(u"Holder", written);
            const ZTXData read = again.GetData(c.attribute);
            EXPECT_TRUE(read == c.read) << what << " read as " << Shown(read);
            // The second way of reading: the condition, for example "id = 10", leaves one row, and
            // the value is taken by the attribute's order in the class.
            ZTXIterator rows =
                Class(u"Holder").GetIterator(u"id = " + ZTXMessageArgument(written), u"", 0);
            ASSERT_TRUE(rows.GetNext().IsSuccess()) << what;
            const ZTXData iterated = rows.GetData(Order(u"Holder", c.attribute));
            EXPECT_TRUE(iterated == c.read) << what << " iterated as " << Shown(iterated);
            // Equal values are not taken as proof of equal types, so the types are compared as
            // well: a caller must get the same kind of data from an object and from an iterator.
            EXPECT_EQ(iterated.GetType(), read.GetType()) << what;
            // Taking the errors at the end of each case keeps what one case reported from being
            // counted against the next.
            ASSERT_TRUE(TakeErrors().IsSuccess()) << what;
        }
    }
}

// A reference set as an object, as a condition text or as no object, read
// back as the record id it became.  A condition that finds no object is
// refused, by the set where the value is written at once and by the save
// otherwise, and the reference keeps the object it had.
TEST_F(VantObjectTest, ReferencesSetAsObjectsOrConditionsRoundTripThroughTheServer) {
    // Every way of setting the reference is wrapped in a function with one signature, so the loop
    // can treat them alike. Those that go through SetData ignore the key index and name the
    // attribute themselves.
    struct Case {
        const char* what;
        std::function<ZTXStatus(ZTXObject&, unsigned)> set;
        ZTXData read;
        ZTXString refusal;  // empty where the write succeeds
    };
    // The refused cases expect 1 because that is the owner the holder is given before them, not
    // because their conditions lead to it. Message 7070 names the class searched, the condition,
    // the attribute and the holder's class.
    const Case cases[] = {
        {"a found object",
         [&](ZTXObject& holder, unsigned key) {
             return holder.SetForeignKey(key, Found(u"Owner", 1));
         },
         ZTXData(1),
         {}},
        {"no object",
         [](ZTXObject& holder, unsigned key) { return holder.SetForeignKey(key, ZTXObject()); },
         kNull,
         {}},
        {"a condition text",
         [](ZTXObject& holder, unsigned key) {
             return holder.SetForeignKey(key, ZTXString(u"code = \"O-1\""));
         },
         ZTXData(1),
         {}},
        {"a condition text as the value",
         [](ZTXObject& holder, unsigned) {
             return holder.SetData(u"owner", ZTXData(u"name = \"First owner\""));
         },
         ZTXData(1),
         {}},
        {"a condition nothing meets",
         [](ZTXObject& holder, unsigned key) {
             return holder.SetForeignKey(key, ZTXString(u"code = \"none\""));
         },
         ZTXData(1),
         VantAdapter::GetMessage(7070, u"Owner", u"code = \"none\"", u"owner", u"Holder")},
        {"a condition text nothing meets as the value",
         [](ZTXObject& holder, unsigned) {
             return holder.SetData(u"owner", ZTXData(u"name = \"Nobody\""));
         },
         ZTXData(1),
         VantAdapter::GetMessage(7070, u"Owner", u"name = \"Nobody\"", u"owner", u"Holder")},
    };
    const unsigned key = ForeignKey(u"Holder", u"owner");
    for (const char16_t* mode : {u"ByRecord", u"Direct"}) {
        SetMode(mode);
        for (const Case& c : cases) {
            const std::string what = KCString(mode).AsUTF8() + " " + c.what;
            {
                // Each case starts from a holder that refers to nothing.
                ZTXObject holder = Found(u"Holder", 11);
                ASSERT_TRUE(holder.SetData(u"owner", kNull).IsSuccess()) << what;
                ASSERT_TRUE(Vant(holder).SaveNow().IsSuccess()) << what;
            }
            // A case that ends in a null or is refused needs an owner to begin with. Starting from
            // nothing, "no object" would read back as null even if it had written nothing, and a
            // refusal could not show that the old reference was kept. For these cases the null
            // just saved is replaced by owner 1.
            if (c.read.IsNull() || !c.refusal.empty()) {
                ZTXObject holder = Found(u"Holder", 11);
                ASSERT_TRUE(holder.SetData(u"owner", ZTXData(1)).IsSuccess()) << what;
                ASSERT_TRUE(Vant(holder).SaveNow().IsSuccess()) << what;
            }
            {
                // The count is taken after the preparing saves, whose updates would otherwise make
                // the check for no update after a refusal fail.
                const std::size_t from = RequestCount();
                ZTXObject holder = Found(u"Holder", 11);
                ZTXStatus status = c.set(holder, key);
                // One status holds the refusal wherever it comes from. The save is tried only
                // after a successful set, so a refusal by the set is not overwritten by a later
                // result.
                if (status.IsSuccess()) {
                    status = Vant(holder).SaveNow();
                }
                if (c.refusal.empty()) {
                    ASSERT_TRUE(status.IsSuccess()) << what << "\n" << Describe(status);
                } else {
                    EXPECT_EQ(status.GetSeverity(), ZTX::kError) << what;
                    EXPECT_EQ(FirstText(status), c.refusal) << what << "\n" << Describe(status);
                    EXPECT_TRUE(UpdatesSince(from).empty()) << what;
                }
            }
            EXPECT_EQ(Found(u"Holder", 11).GetData(u"owner"), c.read) << what;
            EXPECT_TRUE(TakeErrors().IsSuccess()) << what;
        }
    }
}

// Date-times with their zone: the object's attribute takes no value, but
// what the client API holds is read as the same moment.
TEST_F(VantObjectTest, DateTimesWithTheirZoneAreReadAsTheMomentsTheyHold) {
    const ZTXData cases[] = {
        ZTXData(Utc("2024-02-29 12:34:56")),
        ZTXData(KCDateTime::maximum),
        ZTXData(KCDateTime(INT_MIN)),
        ZTXData(KCDateTime(1)),
        ZTXData(Day(2024, 3, 1)),
        kNull,
    };
    for (const char16_t* mode : {u"ByRecord", u"Direct"}) {
        SetMode(mode);
        for (const ZTXData& moment : cases) {
            const std::string what = KCString(mode).AsUTF8() + " " + Shown(moment);
            // The conversion goes by the type already in the field, so the type has to be set
            // before the call. The last argument is the class a reference points to, and there is
            // none for a date-time.
            RecordField field{};
            field.type = NXFT_DATETIME_EX;
            ASSERT_TRUE(VantObject::ConvertDataToRecordField(moment, field, nullptr).IsSuccess())
                << what;
            // The value is written through the client API because SetData refuses every value for
            // momentEx. The handle is released before the adapter reads the record.
            NXOBJHDL_HDLS* handle = NXGetObject(connection_->GetRootTrn(), 10);
            ASSERT_NE(handle, nullptr);
            EXPECT_EQ(NXSetValue(handle, u"momentEx", &field), 0) << what;
            NXReleaseObject(handle);
            // A day alone is expected back as the date-time it converts to. The null comes last in
            // the table, so it has to replace the moment written by the case before it.
            const ZTXData expected =
                moment.IsNull() ? kNull : ZTXData(moment.AsDateTime(KCDateTime::minimum));
            EXPECT_EQ(Found(u"Holder", 10).GetData(u"momentEx"), expected) << what;
            EXPECT_TRUE(TakeErrors().IsSuccess()) << what;
        }
    }
}

// The three updates carry one field each, in the order of the calls, and no save is involved. The
// object still counts as modified afterwards, although its values have reached the server.
TEST_F(VantObjectTest, DirectModeWritesEachValueAsItIsSet) {
    SetMode(u"Direct");
    ZTXObject holder = Found(u"Holder", 10);
    const std::size_t from = RequestCount();
    ASSERT_TRUE(holder.SetData(u"number", ZTXData(1)).IsSuccess());
    ASSERT_TRUE(holder.SetData(u"text", ZTXData(u"a")).IsSuccess());
    ASSERT_TRUE(holder.SetData(u"real", ZTXData(2.5)).IsSuccess());
    const std::vector<standin::Request> updates = UpdatesSince(from);
    ASSERT_EQ(updates.size(), 3u);
    EXPECT_EQ(ChosenFields(updates[0]), std::vector<std::string>{"number"});
    EXPECT_EQ(ChosenFields(updates[1]), std::vector<std::string>{"text"});
    EXPECT_EQ(ChosenFields(updates[2]), std::vector<std::string>{"real"});
    EXPECT_TRUE(holder.GetInternalP()->vIsModified());
}

TEST_F(VantObjectTest, ByRecordWritesTheChangedValuesInOneRequestAtSave) {
    SetMode(u"ByRecord");
    ZTXObject holder = Found(u"Holder", 10);
    const std::size_t from = RequestCount();
    ASSERT_TRUE(holder.SetData(u"number", ZTXData(1)).IsSuccess());
    ASSERT_TRUE(holder.SetData(u"text", ZTXData(u"a")).IsSuccess());
    // A null that was set is a change like any other and must be among the fields written. It is
    // set last here, yet "real" stands second in the expected list, because the list follows the
    // request and not the calls.
    ASSERT_TRUE(holder.SetData(u"real", kNull).IsSuccess());
    EXPECT_TRUE(UpdatesSince(from).empty());
    EXPECT_TRUE(holder.GetInternalP()->vIsModified());

    ASSERT_TRUE(Vant(holder).SaveNow().IsSuccess());
    const std::vector<standin::Request> updates = UpdatesSince(from);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(ChosenFields(updates[0]), (std::vector<std::string>{"number", "real", "text"}));
    // The save clears the mark, and the second save below relies on it: with nothing marked it
    // sends no request at all.
    EXPECT_FALSE(holder.GetInternalP()->vIsModified());

    // Nothing changed, nothing written.
    const std::size_t saved = RequestCount();
    ASSERT_TRUE(Vant(holder).SaveNow().IsSuccess());
    EXPECT_EQ(RequestCount(), saved);
}

TEST_F(VantObjectTest, SettingTheValueAnObjectHasChangesNothingButANullAlwaysCounts) {
    SetMode(u"ByRecord");
    ZTXObject holder = Found(u"Holder", 10);
    // Holder 10 already has the number 7 and the code "H-1". Setting the same values again must
    // leave the object unmodified, so a set compares with the value held before it marks anything.
    ASSERT_TRUE(holder.SetData(u"number", ZTXData(7)).IsSuccess());
    ASSERT_TRUE(holder.SetData(u"code", ZTXData(u"H-1")).IsSuccess());
    EXPECT_FALSE(holder.GetInternalP()->vIsModified());

    // The text is null on the server; setting a null marks it all the same,
    // and the null stays the object's value until it is written.
    ASSERT_TRUE(holder.SetData(u"text", kNull).IsSuccess());
    EXPECT_TRUE(holder.GetInternalP()->vIsModified());
    // Reading a null normally asks the server. Here the null is a pending change, and reading it
    // again would put the stored value in place of the one set.
    const std::size_t before = RequestCount();
    EXPECT_EQ(holder.GetData(u"text"), kNull);
    EXPECT_EQ(RequestCount(), before) << "a null that was set is not read again";
}

TEST_F(VantObjectTest, TheSecondChangeReadsTheUnreadWritableValuesOnce) {
    SetMode(u"ByRecord");
    ZTXObject holder = Found(u"Holder", 10);
    ASSERT_TRUE(holder.SetData(u"real", ZTXData(1.0)).IsSuccess());
    // Taken after the first change, which does not yet load the rest. The second change is what
    // reads the remaining writable values, and the third adds nothing more that the later checks
    // would notice.
    const std::size_t first = RequestCount();
    ASSERT_TRUE(holder.SetData(u"text", kNull).IsSuccess());
    ASSERT_TRUE(holder.SetData(u"flag", ZTXData(true)).IsSuccess());
    const std::size_t synchronised = RequestCount();
    EXPECT_GT(synchronised, first);

    // Every writable value is at hand now: reads and later changes ask
    // nothing, and the values set are not read over.
    EXPECT_EQ(holder.GetData(u"number"), ZTXData(7));
    ASSERT_TRUE(holder.SetData(u"number", ZTXData(8)).IsSuccess());
    EXPECT_EQ(holder.GetData(u"text"), kNull);
    EXPECT_EQ(holder.GetData(u"real"), ZTXData(1.0));
    EXPECT_EQ(RequestCount(), synchronised);

    // Setting loadAll_ reads every readable value, the unwritable ones too.
    ZTXObject other = Found(u"Holder", 11);
    // loadAll_ is set like an attribute but only starts the reading. For holder 11 the number 8 is
    // then at hand, while moment is null and so is asked for again; that one read is what makes
    // the request count grow past the one taken after loading.
    ASSERT_TRUE(other.SetData(VantAttribute::loadAll_, ZTXData(true)).IsSuccess());
    const std::size_t loaded = RequestCount();
    EXPECT_EQ(other.GetData(u"number"), ZTXData(8));
    EXPECT_EQ(other.GetData(u"moment"), kNull);
    EXPECT_FALSE(other.GetInternalP()->vIsModified()) << "a pseudo attribute is never changed";
    EXPECT_EQ(other.GetData(VantAttribute::loadAll_), ZTXData(true));
    EXPECT_GT(RequestCount(), loaded) << "nulls are read again";
}

// Two kinds of refusal are told apart. A value the attribute cannot take is an error with code -1,
// which says nothing by itself, so message 7010 is checked as well. A set of id or cls, which are
// not writable, is a warning with its own code 3036.
TEST_F(VantObjectTest, ValuesOfTheWrongKindAreRefusedAndNothingChanges) {
    struct Case {
        const char16_t* attribute;
        ZTXData value;
        LONG code;
        ZTX::StatusType type;
    };
    ZTXObject owner = Found(u"Owner", 1);
    // Some rows look valid but are not: "2024-02-30" has the form of a date and is no day of the
    // calendar, "High" is the name of an enumeration value where its number is wanted, and
    // momentEx refuses even a proper date-time.
    const Case cases[] = {
        {u"number", ZTXData(u"abc"), -1, ZTX::kError},
        {u"flag", ZTXData(owner), -1, ZTX::kError},
        {u"bytes", ZTXData(u"text"), -1, ZTX::kError},
        {u"day", ZTXData(u"2024-02-30"), -1, ZTX::kError},
        {u"clock", ZTXData(3.5), -1, ZTX::kError},
        {u"level", ZTXData(u"High"), -1, ZTX::kError},
        {u"momentEx", ZTXData(KCDateTime::maximum), -1, ZTX::kError},
        {u"id", ZTXData(99), 3036, ZTX::kWarning},
        {u"cls", ZTXData(99), 3036, ZTX::kWarning},
    };
    for (const char16_t* mode : {u"ByRecord", u"Direct"}) {
        SetMode(mode);
        // One object takes all the values in turn, so the two checks after the loop cover every
        // case together: one value let through would mark the object or send an update.
        ZTXObject holder = Found(u"Holder", 10);
        const std::size_t before = RequestCount();
        for (const Case& c : cases) {
            const std::string what = KCString(mode).AsUTF8() + " " + KCString(c.attribute).AsUTF8();
            const ZTXStatus status = holder.SetData(c.attribute, c.value);
            EXPECT_EQ(status.GetCode(), c.code) << what;
            EXPECT_EQ(status.GetSeverity(), c.type) << what;
            if (c.code == -1) {
                EXPECT_EQ(status.GetVal(0).text,
                          VantAdapter::GetMessage(7010, c.attribute, ZTXString(u"Holder")))
                    << what;
            }
        }
        EXPECT_FALSE(holder.GetInternalP()->vIsModified()) << KCString(mode).AsUTF8();
        EXPECT_TRUE(UpdatesSince(before).empty()) << KCString(mode).AsUTF8();
    }
}

// A value of a kind the attribute takes that its field cannot hold: a
// number outside an enumeration's list, a number below 0 for an unsigned
// field or above the framework's largest integer (as a number or a text),
// a fraction for a field of whole numbers (which writing would cut).
// Refused as it is set, in every mode, with nothing sent to the server and
// the object unchanged; the unsigned field's range is the one it takes.
TEST_F(VantObjectTest, ValuesTheFieldCannotHoldAreRefusedAsTheyAreSet) {
    struct Case {
        const char16_t* attribute;
        ZTXData value;
        ZTXString message;
    };
    const ZTXString levels = u"Low (1), High (2)";
    // Builds the refusal for count as the adapter words it: the value as it was given, the
    // attribute, the class and the range from 0 to 2147483647.
    auto outside = [](const char16_t* value) {
        return VantAdapter::GetMessage(7072, value, u"count", u"Holder", u"0", u"2147483647");
    };
    // The number is turned to text by ZTXData itself, so the expected message writes a fraction in
    // the same way as the adapter does.
    auto fraction = [](const char16_t* attribute, double value) {
        return VantAdapter::GetMessage(7073, ZTXData(value).AsString(), attribute, u"Holder");
    };
    // The rows for count sit around the edges of its range. 2147483648 is one above the largest
    // value taken. 4294967295 would fit 32 unsigned bits but is still refused. "-4294967295" would
    // wrap to 1 if it were reduced to 32 bits, so it must be caught before any such step. The
    // fractions 3.7 and -0.5 would be cut to 3 and 0.
    const Case cases[] = {
        {u"level", ZTXData(7, ZTX::kEnumeration),
         VantAdapter::GetMessage(7071, u"7", u"level", u"Holder", levels)},
        {u"level", ZTXData(0), VantAdapter::GetMessage(7071, u"0", u"level", u"Holder", levels)},
        {u"count", ZTXData(-5), outside(u"-5")},
        {u"count", ZTXData(u"-1"), outside(u"-1")},
        {u"count", ZTXData(INT_MIN), outside(u"-2147483648")},
        {u"count", ZTXData(u"4294967295"), outside(u"4294967295")},
        {u"count", ZTXData(4294967295.0), outside(ZTXData(4294967295.0).AsString().c_str())},
        {u"count", ZTXData(u"2147483648"), outside(u"2147483648")},
        {u"count", ZTXData(u"-4294967295"), outside(u"-4294967295")},
        {u"number", ZTXData(3.7), fraction(u"number", 3.7)},
        {u"number", ZTXData(-0.5), fraction(u"number", -0.5)},
        {u"span", ZTXData(1.5), fraction(u"span", 1.5)},
        {u"owner", ZTXData(1.25), fraction(u"owner", 1.25)},
    };
    for (const char16_t* mode : {u"Batch", u"ByRecord", u"Direct"}) {
        SetMode(mode);
        ZTXObject holder = Found(u"Holder", 10);
        const std::size_t before = RequestCount();
        for (const Case& c : cases) {
            const std::string what = KCString(mode).AsUTF8() + " " +
                                     KCString(c.attribute).AsUTF8() + " " + Shown(c.value);
            const ZTXStatus status = holder.SetData(c.attribute, c.value);
            EXPECT_EQ(status.GetSeverity(), ZTX::kError) << what;
            EXPECT_EQ(status.GetCode(), -1) << what;
            // Both sides are compared as UTF-8, so that a failed check prints readable text.
            EXPECT_EQ(KCString(FirstText(status)).AsUTF8(), KCString(c.message).AsUTF8()) << what;
        }
        EXPECT_FALSE(holder.GetInternalP()->vIsModified()) << KCString(mode).AsUTF8();
        EXPECT_TRUE(UpdatesSince(before).empty()) << KCString(mode).AsUTF8();
        // Looks at the record itself as well, through an object found after the refusals. Only
        // number had a value before, the 7 of holder 10; the other four attributes must still be
        // null.
        const ZTXObject again = Found(u"Holder", 10);
        for (const char16_t* attribute : {u"level", u"count", u"number", u"span", u"owner"}) {
            const ZTXData held = again.GetData(attribute);
            EXPECT_TRUE(held == (KCString(attribute) == KCString(u"number") ? ZTXData(7) : kNull))
                << KCString(mode).AsUTF8() << " " << KCString(attribute).AsUTF8() << " holds "
                << Shown(held);
        }
    }
}

// Whether a value fits is asked, not a conversion made: the refusal is the
// status alone, and the global error list, by which callers learn of failed
// conversions, does not grow.
TEST_F(VantObjectTest, AskingWhetherAValueFitsLeavesTheGlobalErrorListAlone) {
    const std::pair<const char16_t*, ZTXData> refused[] = {
        {u"number", ZTXData(u"abc")},
        {u"day", ZTXData(u"2024-02-30")},
        {u"clock", ZTXData(u"noon")},
        {u"real", ZTXData(u"x")},
    };
    SetMode(u"ByRecord");
    ZTXObject holder = Found(u"Holder", 10);
    // The list is emptied first, because the checks ask for a count of 0 and anything left from
    // before would make them fail.
    ZTXAdapter::gGetError(true);
    for (const auto& [attribute, value] : refused) {
        EXPECT_TRUE(holder.SetData(attribute, value).IsError()) << KCString(attribute).AsUTF8();
        EXPECT_EQ(ZTXAdapter::gGetErrorCount(), 0u) << KCString(attribute).AsUTF8();
    }
    // The counterpart: a text that does read as a number is accepted, and turning it into 12 adds
    // nothing to the list either. The fallback -1 would show a conversion that failed.
    ASSERT_TRUE(holder.SetData(u"number", ZTXData(u"12")).IsSuccess());
    EXPECT_EQ(holder.GetData(u"number").AsInteger(-1), 12);
    EXPECT_EQ(ZTXAdapter::gGetErrorCount(), 0u);
}

TEST_F(VantObjectTest, AValueWrittenOnlyWhenTheObjectIsMadeIsRefusedOnAFoundOne) {
    SetMode(u"ByRecord");
    // The refusal is that of an attribute that cannot be written, a warning with code 3036, the
    // same as for id. The same value 5 is accepted by a new object, so what decides is the state
    // of the object and not the value.
    EXPECT_EQ(Found(u"Holder", 10).SetData(u"serial", ZTXData(5)).GetCode(), 3036);
    EXPECT_EQ(Found(u"Holder", 10).SetData(u"serial", ZTXData(5)).GetSeverity(), ZTX::kWarning);
    EXPECT_TRUE(New(u"Holder").SetData(u"serial", ZTXData(5)).IsSuccess());
}

TEST_F(VantObjectTest, AValueTheServerCannotHoldIsRefusedNotChanged) {
    // Writes a moment as the messages show it, in local time. The expected texts therefore hold in
    // whatever time zone the test runs.
    auto text = [](KCDateTime moment) {
        KCString written;
        moment.AsString(written, KCDateTime::localTimeZone);
        return written.str();
    };
    // One step above the largest moment, the closest value that has to be refused. The maximum
    // itself is written and read back in the round trip test, so the two tests together fix the
    // edge.
    const KCDateTime beyond(KCDateTime::maximum.Raw() + 1);
    struct Case {
        const char16_t* attribute;
        ZTXData value;
        ZTXString message;
    };
    // Some neighbours of these values are accepted. KCDateTime::minimum is refused although the
    // raw value INT_MIN makes the round trip, so the two are not the same moment. DBL_MAX, about
    // 1.7976931348623157e308, is refused, while a value of the size 1.7976931348623155e308 is
    // stored.
    const Case cases[] = {
        {u"moment", ZTXData(beyond),
         VantAdapter::GetMessage(7034, text(beyond), text(KCDateTime::maximum))},
        {u"moment", ZTXData(KCDateTime(INT_MAX)),
         VantAdapter::GetMessage(7034, text(KCDateTime(INT_MAX)), text(KCDateTime::maximum))},
        {u"moment", ZTXData(KCDateTime::minimum),
         VantAdapter::GetMessage(7035, text(KCDateTime::minimum))},
        {u"moment", ZTXData(Day(1800, 1, 1)),
         VantAdapter::GetMessage(7036, ZTXData(Day(1800, 1, 1)).AsString(), 6)},
        {u"moment", ZTXData(Day(2100, 1, 1)),
         VantAdapter::GetMessage(7036, ZTXData(Day(2100, 1, 1)).AsString(), 6)},
        // A text that reads as no date-time the framework holds.
        {u"moment", ZTXData(u"2100-01-01 00:00:00"),
         VantAdapter::GetMessage(7010, u"moment", ZTXString(u"Holder"))},
        {u"real", ZTXData(DBL_MAX), VantAdapter::GetMessage(7036, ZTXData(DBL_MAX).AsString(), 5)},
    };
    for (const char16_t* mode : {u"ByRecord", u"Direct"}) {
        SetMode(mode);
        for (const Case& c : cases) {
            const std::string what = KCString(mode).AsUTF8() + " " + Shown(c.value);
            // Each case takes a newly found object, so a value left unsaved by a refusal is not
            // sent along with the next one.
            ZTXObject holder = Found(u"Holder", 10);
            ZTXStatus status = holder.SetData(c.attribute, c.value);
            // The refusal may come from the set or only from the save. Where the set accepted the
            // value and the save failed, the object must remain modified: its change has not
            // reached the server and would otherwise be lost without notice.
            if (status.IsSuccess()) {
                status = Vant(holder).SaveNow();
                EXPECT_TRUE(holder.GetInternalP()->vIsModified()) << what;
            }
            EXPECT_EQ(status.GetSeverity(), ZTX::kError) << what;
            EXPECT_EQ(status.GetCode(), -1) << what;
            EXPECT_EQ(KCString(status.GetVal(0).text).AsUTF8(), KCString(c.message).AsUTF8())
                << what;
            // Nothing may be stored in place of the refused value, such as the nearest one that
            // fits. Both attributes are null on holder 10 before the test and must still be so.
            EXPECT_EQ(Found(u"Holder", 10).GetData(c.attribute), kNull) << what;
        }
    }
}

// A reference to an object the server does not have yet is written as the
// condition of its key, which the server resolves when the value is
// written: here once the owner was made by another party.
TEST_F(VantObjectTest, AReferenceToAnUnsavedObjectIsItsKeyConditionForTheServerToResolve) {
    for (const char16_t* mode : {u"ByRecord", u"Direct"}) {
        const std::string what = KCString(mode).AsUTF8();
        // Each pass needs an owner that does not exist yet, so the mode becomes part of the code:
        // "O-NEW-ByRecord", then "O-NEW-Direct".
        const KCString code = KCString(u"O-NEW-") + KCString(mode);
        // The owner is made while the connection buffers, in both passes, so its code stays in the
        // object and no server object is made for it. The mode under test is set further down,
        // just before the holder is found.
        SetMode(u"ByRecord");
        ZTXObject owner = New(u"Owner");
        ASSERT_TRUE(owner.SetData(u"code", ZTXData(code.view())).IsSuccess());
        EXPECT_EQ(Vant(owner).AsReadableCondition(nullptr),
                  (KCString(u"code = \"") + code + KCString(u"\"")).str());

        // The field the reference becomes.
        RecordField field{};
        field.type = NXFT_OBJECT_REF;
        ASSERT_TRUE(VantObject::ConvertDataToRecordField(ZTXData(owner), field, &Class(u"Owner"))
                        .IsSuccess());
        ASSERT_EQ(field.type, NXFT_CONDITION) << what;
        EXPECT_EQ(KCString(NXGetConditionAsString(field.value.condition)),
                  KCString(u"code = \"") + code + KCString(u"\""));
        // A condition made by the conversion belongs to the caller. It is released here because
        // the field was only looked at and not handed to anything that takes it over.
        NXReleaseCondition(field.value.condition);

        // The owner is made on the server, not through this object.
        NXOBJHDL_HDLS* made = NXGetNewObject(connection_->GetRootTrn(), u"Owner");
        ASSERT_NE(made, nullptr);
        RecordField codeField{};
        codeField.type = NXFT_STRING;
        // The field only points at the text, which therefore has to outlive the NXSetValue call.
        // The string declared at the top of the loop does.
        codeField.value.text = code.c_str();
        ASSERT_EQ(NXSetValue(made, u"code", &codeField), 0);
        const LONG ownerId = NXGetRecordID(made);
        NXReleaseObject(made);

        SetMode(mode);
        ZTXObject holder = Found(u"Holder", 11);
        const std::size_t from = RequestCount();
        ASSERT_TRUE(holder.SetForeignKey(ForeignKey(u"Holder", u"owner"), owner).IsSuccess())
            << what;
        ASSERT_TRUE(Vant(holder).SaveNow().IsSuccess()) << what;
        bool searched = false;
        // The log must show a FindObject request, the search by which the condition becomes an
        // object. The reference read back below must then be the id of the owner made through the
        // client API.
        for (const standin::Request& request : standin_->Log().Requests(23)) {
            searched = searched || request.text == KCString(u"FindObject");
        }
        EXPECT_TRUE(searched) << what;
        EXPECT_FALSE(UpdatesSince(from).empty()) << what;
        EXPECT_EQ(Found(u"Holder", 11).GetData(u"owner"), ZTXData(static_cast<int>(ownerId)))
            << what;
        EXPECT_TRUE(TakeErrors().IsSuccess()) << what;
    }
}

// The field a reference to an unsaved object becomes travels in a batch
// stream, where the server finds the object when the batch is saved: here
// one that an earlier batch of the same transaction made, and the holder
// refers to it once the transaction is committed.
TEST_F(VantObjectTest, AReferenceInABatchIsResolvedWhenTheBatchIsSaved) {
    SetMode(u"Batch");
    ZTXObject owner = New(u"Owner");
    ASSERT_TRUE(owner.SetData(u"code", ZTXData(u"O-BATCH")).IsSuccess());

    NXTRNHDL_HDLS* transaction = NXStartTransaction(connection_->GetRootTrn(), 0, u"T");
    ASSERT_NE(transaction, nullptr);
    const NXChar* ownerFields[] = {u"code"};
    NXBATCH_HDLS* owners = NXBatchPrepare(transaction, u"Owner", ownerFields, 1);
    ASSERT_NE(owners, nullptr);
    // This form of the conversion takes the attribute and a ZTXData besides the field. Both
    // variables are declared out here so that they are still alive when the batch takes the field.
    RecordField code{};
    ZTXData codeValue;
    ASSERT_TRUE(Vant(owner)
                    .ConvertDataToRecordField(Attribute(u"Owner", u"code"), code, codeValue)
                    .IsSuccess());
    ASSERT_EQ(NXBatchNewObject(owners, &code, 1, 0), 0);
    // The owner's batch is saved before the holder's, and the order matters: the condition in the
    // second batch can only be resolved if the owner is already there. Both belong to one
    // transaction, so nothing has been committed yet.
    ASSERT_EQ(NXBatchSaveRecords(owners, nullptr), 0);
    NXReleaseBatch(owners);

    const NXChar* holderFields[] = {u"code", u"owner"};
    NXBATCH_HDLS* holders = NXBatchPrepare(transaction, u"Holder", holderFields, 2);
    ASSERT_NE(holders, nullptr);
    // The values stand in the order of the names given to NXBatchPrepare: code first, then owner.
    // The count passed with them must match that list.
    RecordField values[2] = {};
    values[0].type = NXFT_STRING;
    values[0].value.text = u"H-BATCH";
    values[1].type = NXFT_OBJECT_REF;
    ASSERT_TRUE(VantObject::ConvertDataToRecordField(ZTXData(owner), values[1], &Class(u"Owner"))
                    .IsSuccess());
    ASSERT_EQ(values[1].type, NXFT_CONDITION);
    // The batch takes the condition over.
    ASSERT_EQ(NXBatchNewObject(holders, values, 2, 0), 0);
    // Counts the records the save handled. The one expected shows that the holder was really sent
    // and that the condition did not make the batch pass over it.
    UINT processed = 0;
    ASSERT_EQ(NXBatchSaveRecords(holders, &processed), 0);
    EXPECT_EQ(processed, 1u);
    NXReleaseBatch(holders);
    ASSERT_EQ(NXCommit(transaction, NXCF_COMMIT, 0, nullptr, 0), 0);
    NXReleaseTransaction(transaction);

    // Both objects are looked up by their codes after the commit, because neither record id is
    // known here. The holder's reference must be the id of the owner from the first batch.
    const ZTXObject holder =
        Class(u"Holder").GetObject(1, {ZTXData(u"H-BATCH")}, ZTX::SearchScope(3));
    const ZTXObject made = Class(u"Owner").GetObject(1, {ZTXData(u"O-BATCH")}, ZTX::SearchScope(3));
    ASSERT_TRUE(holder.IsValid());
    ASSERT_TRUE(made.IsValid());
    EXPECT_EQ(holder.GetData(u"owner"), ZTXData(static_cast<int>(Vant(made).GetRecordID())));
    EXPECT_TRUE(TakeErrors().IsSuccess());
}

TEST_F(VantObjectTest, TheKeyConditionOfANewObjectReadsThroughItsNewReferences) {
    SetMode(u"ByRecord");
    // The holder is not saved, so the line cannot name it by record id. Its key is read through
    // the reference instead, and the condition speaks of holder.code.
    ZTXObject holder = New(u"Holder");
    ASSERT_TRUE(holder.SetData(u"code", ZTXData(u"H-\"NEW\"")).IsSuccess());
    ZTXObject line = New(u"Line");
    ASSERT_TRUE(line.SetForeignKey(ForeignKey(u"Line", u"holder"), holder).IsSuccess());
    ASSERT_TRUE(line.SetData(u"position", ZTXData(3)).IsSuccess());
    // A number reads as the number given, a text as a text.
    EXPECT_EQ(KCString(Vant(line).AsReadableCondition(nullptr)).AsUTF8(),
              "holder.code = \"H-\"\"NEW\"\"\" AND position = 3");

    // A condition made once is the object's for good, a found object's
    // is its record id.
    ASSERT_TRUE(line.SetData(u"position", ZTXData(4)).IsSuccess());
    EXPECT_EQ(KCString(Vant(line).AsReadableCondition(nullptr)).AsUTF8(),
              "holder.code = \"H-\"\"NEW\"\"\" AND position = 3");
    EXPECT_EQ(KCString(Vant(Found(u"Holder", 10)).AsReadableCondition(nullptr)).AsUTF8(),
              "id = 10");
    // Named through its own class where the context class lacks the field.
    ZTXObject special = New(u"SpecialHolder");
    ASSERT_TRUE(special.SetData(u"code", ZTXData(u"S-2")).IsSuccess());
    EXPECT_EQ(KCString(Vant(special).AsReadableCondition(&Class(u"Holder"))).AsUTF8(),
              "code = \"S-2\"");
    EXPECT_TRUE(KCCondition::IsNativeFormat(KCString(Vant(special).AsCondition(nullptr))));
}

TEST_F(VantObjectTest, KeysThatReferToEachOtherStillMakeACondition) {
    SetMode(u"ByRecord");
    ZTXObject line = New(u"Line");
    // The line refers to itself, so following the reference for a key would never end. The
    // condition stops at the object already being described and gives its record id, -1 for one
    // not stored. The position was never set and so reads as IS NULL.
    ASSERT_TRUE(line.SetForeignKey(ForeignKey(u"Line", u"holder"), line).IsSuccess());
    EXPECT_EQ(KCString(Vant(line).AsReadableCondition(nullptr)).AsUTF8(),
              "holder.id = -1 AND position IS NULL");
}

TEST_F(VantObjectTest, ACursorRowBecomesAnObjectWithoutAHandle) {
    SetMode(u"ByRecord");
    VantClass& holders = Class(u"Holder");
    // The cursor is opened on Holder with that class's fetch list but also returns rows of
    // descendent classes. What the row carries and the class of the object made from it can
    // therefore differ.
    NXCURHDL_HDLS* cursor =
        NXCreateCursor(connection_->GetRootTrn(), u"Holder", holders.GetFetchList(),
                       holders.GetFetchCount(), u"", nullptr);
    ASSERT_NE(cursor, nullptr);
    std::vector<std::pair<LONG, ZTXString>> rows;
    // The loop goes on while a call returns 0 and stops at the first other code. Passing over a
    // row with continue still moves the cursor, as the step is part of the loop head.
    for (int code = NXGotoFirst(cursor); code == 0; code = NXGotoNext(cursor)) {
        // The row's own class, as the iterator finds it; the hidden one is
        // passed over.
        const ZTXString table = NXGetObjectTable(NXGetCurrentObjectPtr(cursor));
        if (connection_->GetClassP(table, false) == nullptr) {
            continue;
        }
        // The object is made as the row's own class, while the source names the cursor and Holder,
        // the class it was opened on. No handle takes part. NewObject turns the new VantObject
        // into the ZTXObject the rest of the loop uses.
        ZTXObject object =
            (new VantObject(Class(table.c_str()), {cursor, holders, nullptr, false, 0}))
                ->NewObject();
        // The values are copied out while the cursor stands on the row. The object ends with the
        // loop body, so none is left when the cursor is released below.
        rows.emplace_back(Vant(object).GetRecordID(), object.GetData(u"code").AsString());
        EXPECT_EQ(object.GetClassP()->GetName(), table);
        if (table == u"SpecialHolder") {
            EXPECT_EQ(object.GetData(u"extra"), ZTXData(u"special"));
        }
    }
    NXReleaseCursor(cursor);
    // The row with id 13 is missing because its class is not loaded. The one with id 12 is there
    // as a SpecialHolder.
    EXPECT_EQ(rows,
              (std::vector<std::pair<LONG, ZTXString>>{{10, u"H-1"}, {11, u"H-2"}, {12, u"S-1"}}));
    EXPECT_TRUE(TakeErrors().IsSuccess());
}

// The caches of an object made in Direct mode are made when a buffering
// mode first needs them: a value set is kept and written, never dropped.
TEST_F(VantObjectTest, AnObjectMadeInDirectModeKeepsValuesOnceTheConnectionBuffers) {
    SetMode(u"Direct");
    ZTXObject holder = Found(u"Holder", 10);
    // The object was found in Direct mode, and only now does the connection begin to buffer. From
    // here the same object has to behave as one made in ByRecord mode, for reads as well as for
    // sets.
    SetMode(u"ByRecord");
    EXPECT_EQ(holder.GetData(u"code"), ZTXData(u"H-1"));
    EXPECT_EQ(holder.GetData(u"id"), ZTXData(10));
    const std::size_t from = RequestCount();
    ASSERT_TRUE(holder.SetData(u"number", ZTXData(70)).IsSuccess());
    ASSERT_TRUE(
        holder.SetForeignKey(ForeignKey(u"Holder", u"owner"), Found(u"Owner", 1)).IsSuccess());
    EXPECT_TRUE(UpdatesSince(from).empty());
    EXPECT_EQ(holder.GetData(u"number"), ZTXData(70));
    ASSERT_TRUE(Vant(holder).SaveNow().IsSuccess());
    // The number and the reference, set by different calls, go out together in a single update,
    // which shows that both were kept in the cache.
    EXPECT_EQ(UpdatesSince(from).size(), 1u);
    const ZTXObject again = Found(u"Holder", 10);
    EXPECT_EQ(again.GetData(u"number"), ZTXData(70));
    EXPECT_EQ(again.GetData(u"owner"), ZTXData(1));
    EXPECT_TRUE(TakeErrors().IsSuccess());
}

TEST_F(VantObjectTest, DirectModeFindsNoCacheAndSaysSoInsteadOfReadingOne) {
    SetMode(u"Direct");
    // A link object's ends live in the cache alone.
    ZTXObject link = (new VantObject(Class(u"DBLObj"), nullptr))->NewObject();
    // Clears whatever making the link object may have reported, so that the rest of the test
    // starts with an empty list.
    TakeErrors();
    EXPECT_EQ(Vant(link).SaveNow().GetCode(), 3038);

    // A reference is its own value: the server's.
    ZTXObject holder = Found(u"Holder", 10);
    ASSERT_TRUE(
        holder.SetForeignKey(ForeignKey(u"Holder", u"owner"), Found(u"Owner", 1)).IsSuccess());
    // With no cache to look in, the reference's value is the owner's id as stored, 1. For code,
    // which is not a reference, GetFkData gives empty data.
    EXPECT_EQ(Vant(holder).GetFkData(Attribute(u"Holder", u"owner")), ZTXData(1));
    EXPECT_TRUE(Vant(holder).GetFkData(Attribute(u"Holder", u"code")).IsEmpty());
}

// Parts that refer to parts: objects whose references make a ring hold
// each other through the objects those references keep.
class VantObjectRingTest : public vanttest::ObjectTest {
  protected:
    std::unique_ptr<standin::StandinServer> StartServer() const override {
        return vanttest::StartWithClasses(vanttest::kPartClass);
    }
};

TEST_F(VantObjectRingTest, ObjectsInARingGoWhenTheSessionEnds) {
    for (const char16_t* mode : {u"ByRecord", u"Batch"}) {
        SCOPED_TRACE(KCString(mode).AsUTF8());
        SetMode(mode);
        // Every object holds its class: the class tells whether any is left.
        ZTXClass& parts = Class(u"Part");
        // The test holds a reference of its own, so the class outlives the session and its count
        // can still be read after Restart. It has to be given back at the end of each pass.
        parts.AddRef();
        {
            const unsigned parent = ForeignKey(u"Part", u"parent");
            // Three parts make the ring: 0 refers to 1, 1 to 2, and 2 back to 0 by way of (2 + 1)
            // % 3. The vector is const, so each part is copied before the set; the copy stands for
            // the same object, as the check after the loop shows.
            const std::vector<ZTXObject> ring = {New(u"Part"), New(u"Part"), New(u"Part")};
            for (std::size_t i = 0; i < ring.size(); ++i) {
                ZTXObject part = ring[i];
                ASSERT_TRUE(part.SetForeignKey(parent, ring[(i + 1) % ring.size()]).IsSuccess());
            }
            EXPECT_EQ(ring.back().GetForeignObject(parent).GetInternalP(),
                      ring.front().GetInternalP());
        }
        // The restart comes after the block, when the test's own references to the parts are gone
        // and only those within the ring are left. If any part stayed alive it would still hold
        // the class, and the count would be above the 1 that is the test's own.
        Restart();
        EXPECT_EQ(parts.GetRefCount(), 1);
        parts.Release();
    }
}

}  // namespace

namespace {

class VantClassObjectsTest : public vanttest::ObjectTest {};

TEST_F(VantClassObjectsTest, ObjectsAreFoundByKeyAsObjectsOfTheirOwnClass) {
    SetMode(u"ByRecord");
    ZTXObject unsavedHolder = New(u"Holder");
    ASSERT_TRUE(unsavedHolder.SetData(u"code", ZTXData(u"H-1")).IsSuccess());
    struct Case {
        const char* what;
        const char16_t* cls;
        unsigned key;
        std::vector<ZTXData> values;
        LONG recordId;  // -1: nothing found
        const char16_t* foundClass;
    };
    const Case cases[] = {
        {"by record id", u"Holder", 0, {ZTXData(10)}, 10, u"Holder"},
        {"by record id as text", u"Holder", 0, {ZTXData(u"11")}, 11, u"Holder"},
        {"a descendent by record id", u"Holder", 0, {ZTXData(12)}, 12, u"SpecialHolder"},
        {"record id -1", u"Holder", 0, {ZTXData(-1)}, -1, nullptr},
        {"no record id", u"Holder", 0, {ZTXData(u"ten")}, -1, nullptr},
        {"no values", u"Holder", 0, {}, -1, nullptr},
        {"a record id nothing has", u"Holder", 0, {ZTXData(999)}, -1, nullptr},
        {"a record id of another class", u"Holder", 0, {ZTXData(1)}, -1, nullptr},
        {"by primary key", u"Holder", 1, {ZTXData(u"H-2")}, 11, u"Holder"},
        {"a descendent by primary key", u"Holder", 1, {ZTXData(u"S-1")}, 12, u"SpecialHolder"},
        {"a primary key nothing has", u"Holder", 1, {ZTXData(u"H-9")}, -1, nullptr},
        {"a reference in the key", u"Line", 1, {ZTXData(10), ZTXData(1)}, 20, u"Line"},
        {"a reference as a condition",
         u"Line",
         1,
         {ZTXData(u"code = \"H-1\""), ZTXData(1)},
         20,
         u"Line"},
        {"part of the key", u"Line", 1, {ZTXData(10)}, 20, u"Line"},
        {"an unsaved object in the key",
         u"Line",
         1,
         {ZTXData(unsavedHolder), ZTXData(1)},
         20,
         u"Line"},
        {"no third key", u"Holder", 2, {ZTXData(10)}, -1, nullptr},
    };
    for (const Case& c : cases) {
        const ZTXObject found = Class(c.cls).GetObject(c.key, c.values, ZTX::SearchScope(3));
        if (c.recordId == -1) {
            EXPECT_FALSE(found.IsValid()) << c.what;
        } else {
            ASSERT_TRUE(found.IsValid()) << c.what << "\n" << Describe(TakeErrors());
            EXPECT_EQ(Vant(found).GetRecordID(), c.recordId) << c.what;
            EXPECT_EQ(found.GetClassP()->GetName(), ZTXString(c.foundClass)) << c.what;
        }
        // Finding nothing is an ordinary answer: the object is not valid, but the error list stays
        // empty, even for an id that is no number or a key the class does not have.
        EXPECT_TRUE(TakeErrors().IsSuccess()) << c.what;
    }
}

// In contrast to a lookup that finds nothing, these give an invalid object and also leave a reason
// in the error list. Each reason is taken right after its call, so it cannot be mistaken for that
// of the next.
TEST_F(VantClassObjectsTest, WhatCannotBeLookedForIsSaid) {
    // More values than the key has attributes.
    EXPECT_FALSE(Class(u"Holder")
                     .GetObject(1, {ZTXData(u"H-1"), ZTXData(1)}, ZTX::SearchScope(3))
                     .IsValid());
    EXPECT_EQ(TakeErrors().GetCode(), 3024);
    // A reference given as a condition that cannot be read.
    EXPECT_FALSE(Class(u"Line")
                     .GetObject(1, {ZTXData(u"code ="), ZTXData(1)}, ZTX::SearchScope(3))
                     .IsValid());
    EXPECT_EQ(TakeErrors().GetVal(0).text, VantAdapter::GetMessage(7001, u"code ="));
    // An object of a class the connection did not load.
    EXPECT_FALSE(Class(u"Holder").GetObject(0, {ZTXData(13)}, ZTX::SearchScope(3)).IsValid());
    const ZTXStatus hidden = TakeErrors();
    // Object 13 is there but of a class this connection does not know, and no object can be made
    // for it. That is a warning, not an error, and the message names the hidden class and the one
    // asked.
    EXPECT_EQ(hidden.GetSeverity(), ZTX::kWarning);
    EXPECT_EQ(hidden.GetVal(0).text, VantAdapter::GetMessage(7037, u"_Secret", u"Holder"));
    // The objects of a link class are not read one by one.
    EXPECT_FALSE(Class(u"DBLObj").GetObject(0, {ZTXData(1)}, ZTX::SearchScope(3)).IsValid());
    EXPECT_EQ(TakeErrors().GetCode(), 3054);
}

TEST_F(VantClassObjectsTest, ANewObjectIsOfTheClassAndNotStored) {
    SetMode(u"ByRecord");
    const std::size_t before = RequestCount();
    const ZTXObject made = Class(u"Owner").NewObject();
    ASSERT_TRUE(made.IsValid());
    // The class is compared by address: the object refers to the very class object the connection
    // holds, not to an equal one. The request count below shows that making it in ByRecord mode
    // asked nothing of the server.
    EXPECT_EQ(made.GetClassP(), &Class(u"Owner"));
    EXPECT_TRUE(made.GetInternalP()->vIsNew());
    EXPECT_EQ(RequestCount(), before);
}

}  // namespace
