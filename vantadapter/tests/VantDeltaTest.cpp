// Deltas through the framework against the stand-in's object store: their
// set-up from the delta properties and what it refuses, and the changed
// objects their iterators give, each with the object before and after its
// change.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AdapterStandin.h"
#include "NXApi.h"
#include "VantClass.h"
#include "VantConnection.h"
#include "VantDelta.h"
#include "VantDeltaIterator.h"
#include "ZTXDelta.h"
#include "ZTXIterator.h"
#include "ZTXTransaction.h"

namespace {

using vanttest::ContextsOf;
using vanttest::Describe;
using vanttest::Text;
using Lines = std::vector<std::string>;

// Clients and their orders; RushOrder under Order, and _Archived, which the
// connection does not load; the abstract Animal with two kinds, and the
// abstract Shape with none.
const char kSchema[] = R"(
server Vantrel
database Works
user Admin secret
meta Works 1.0
type 1 RecordID LONG ID
type 2 Text KCSTRING
type 3 Integer INT
type 4 Money DOUBLE MONEY
type 5 Ref LONG FK

class 10 Client primary ClientCode
    field code Text required length 8
    field name Text length 40
    index ClientCode primary unique code
end
class 20 Order primary OrderKey
    field number Integer required
    field client Ref required ref Client.id
    field amount Money
    field note   Text length 40
    index OrderKey primary unique client number
end
class 21 RushOrder : Order
    field deadline Integer
end
class 22 _Archived : Order
end
class 30 Animal virtual primary AnimalTag
    field tag Text required length 8
    index AnimalTag primary unique tag
end
class 31 Dog : Animal
end
class 32 Cat : Animal
end
class 40 Shape virtual
    field label Text length 8
end

objects Client code name
1 C1 Ada
2 C2 Bob
end
objects Order number client amount note
10 1 1 150 first
11 2 1 50 small
12 3 1 200 third
end
objects RushOrder number client amount note deadline
13 4 2 300 rush 5
end
objects _Archived number client amount note
14 5 2 400 old
end
)";

// A value as the expectations write it: "null" for no value.
std::string AsWritten(const ZTXData& value) {
    // Asked before IsNull, so that a value the image does not hold is told apart from a null one.
    // In the first test below, note is "?" in an image before a change, as it is not followed, and
    // "null" in a new order that never had one set.
    if (value.GetType() == ZTX::kEmpty) {
        return "?";
    }
    return value.IsNull() ? "null" : Text(value.AsString());
}

// Gives each test its own server with the schema above and an open connection. The tests mostly
// follow one pattern: ask for a delta by name, which creates and starts it, let it go, commit
// changes, then ask for the same name again and read the changes through a class iterator.
class VantDeltaTest : public vanttest::AdapterTest {
  protected:
    void SetUp() override {
        standin_ = vanttest::StartStandin(kSchema);
        // An ASSERT leaves SetUp at once, so the lines below can dereference the server and the
        // connection.
        ASSERT_TRUE(standin_);
        AdapterTest::SetUp();
        connection_ = Open(Properties(*standin_));
        ASSERT_NE(connection_, nullptr) << Describe(TakeErrors());
        // Drops whatever opening the connection left behind, so that a later TakeErrors shows only
        // what the test itself caused.
        TakeErrors();
    }
    void TearDown() override {
        // The adapter's side is torn down first, while the server it talks to still exists.
        AdapterTest::TearDown();
        standin_.reset();
    }

    // The delta properties with the values given.
    ZTXCollection<ZTXProperty> DeltaProperties(const char16_t* name, const char16_t* cls,
                                               const char16_t* filter = u"",
                                               const char16_t* fields = u"") const {
        // A copy, so the values set below stay out of the collection the adapter handed over.
        ZTXCollection<ZTXProperty> properties = *adapter_->vInternalGetDeltaProperties();
        properties.Set(u"DeltaName", ZTXData(name));
        properties.Set(u"DeltaClass", ZTXData(cls));
        properties.Set(u"DeltaFilter", ZTXData(filter));
        properties.Set(u"DeltaFields", ZTXData(fields));
        return properties;
    }
    // A delta as the framework asks for one.
    std::unique_ptr<VantDelta> Delta(const ZTXCollection<ZTXProperty>& properties) {
        // A refused delta is still an object: the reason is in its status, and the tests read it
        // there. The caller owns the delta, and destroying it ends its use on the client while the
        // server keeps a started delta under its name.
        ZTXDelta* delta = connection_->GetDelta(properties);
        EXPECT_NE(delta, nullptr);
        return std::unique_ptr<VantDelta>(dynamic_cast<VantDelta*>(delta));
    }
    std::unique_ptr<VantDelta> Delta(const char16_t* name, const char16_t* cls,
                                     const char16_t* filter = u"", const char16_t* fields = u"") {
        return Delta(DeltaProperties(name, cls, filter, fields));
    }
    ZTXClass& Class(const char16_t* name) const {
        ZTXClass* cls = connection_->GetClassP(name, true);
        EXPECT_NE(cls, nullptr) << Text(name);
        return *cls;
    }

    // The statements sent since the log was cleared that concern deltas.
    Lines DeltaCalls() const {
        // Picks statements by the word Delta anywhere in their text, which finds calls such as
        // DeltaAddClass and DeltaStart and leaves out the others.
        Lines calls;
        for (const KCString& text : standin_->Log().StatementTexts()) {
            if (text.AsUTF8().find("Delta") != std::string::npos) {
                calls.push_back(text.AsUTF8());
            }
        }
        return calls;
    }

    // Runs `change` in a transaction of the client API of its own, then
    // commits it, so that the deltas of the root transaction hear it.
    void Committed(const std::function<void(NXTRNHDL_HDLS*)>& change) {
        // Started below the root transaction, the one the tests also look deltas up in with
        // NXDeltaFind.
        NXTRNHDL_HDLS* work = NXStartTransaction(connection_->GetRootTrn(), 0, u"Work");
        ASSERT_NE(work, nullptr);
        change(work);
        ASSERT_EQ(NXCommit(work, static_cast<NXCommitFlags>(0), 0, nullptr, 0), 0);
    }
    static void Set(NXTRNHDL_HDLS* trn, LONG id, const char16_t* field, const RecordField& value) {
        NXOBJHDL_HDLS* object = NXGetObject(trn, id);
        ASSERT_EQ(NXSetValue(object, field, &value), 0) << Text(field);
        NXReleaseObject(object);
    }
    static void SetInt(NXTRNHDL_HDLS* trn, LONG id, const char16_t* field, int value) {
        // The type has to match the member of value that is filled in, here intValue; SetText
        // pairs NXFT_STRING with text in the same way.
        RecordField written{NXFT_INT, {}, 0};
        written.value.intValue = value;
        Set(trn, id, field, written);
    }
    static void SetText(NXTRNHDL_HDLS* trn, LONG id, const char16_t* field, const char16_t* text) {
        RecordField written{NXFT_STRING, {}, 0};
        written.value.text = text;
        Set(trn, id, field, written);
    }
    // A new order of client 1; its record id.
    static LONG NewOrder(NXTRNHDL_HDLS* trn, int number, int amount) {
        // The note is left unset, which is why a made order shows note=null.
        NXOBJHDL_HDLS* order = NXGetNewObject(trn, u"Order");
        RecordFieldEx fields[3]{};
        fields[0].name = u"number";
        fields[0].type = NXFT_INT;
        fields[0].value.intValue = number;
        fields[1].name = u"client";
        // A reference is written as the record id of its target, so 1 is the client Ada, not the
        // code C1.
        fields[1].type = NXFT_OBJECT_REF;
        fields[1].value.intValue = 1;
        fields[2].name = u"amount";
        fields[2].type = NXFT_INT;
        fields[2].value.intValue = amount;
        EXPECT_EQ(NXSetValues(order, fields, 3), 0);
        // Read while the handle is still held; the release comes next.
        const LONG id = NXGetRecordID(order);
        NXReleaseObject(order);
        return id;
    }
    static void Delete(NXTRNHDL_HDLS* trn, LONG id) {
        // The handle goes to NXDestroyObject, so there is no release as there is in Set.
        ASSERT_EQ(NXDestroyObject(NXGetObject(trn, id)), 0);
    }

    // Each delta object the iterator gives, as "<kind> <class> before
    // {attribute=value ...} after {id=... attribute=value ...}" over the
    // attributes named, "-" for a side without object.
    static Lines Seen(ZTXIterator& iterator, const std::vector<ZTXString>& attributes) {
        Lines seen;
        // Ends at the first status that is not a success, be it the end or an error. A test that
        // must tell them apart asks for the code or takes the errors afterwards.
        for (ZTXStatus next = iterator.GetNext(); next.IsSuccess(); next = iterator.GetNext()) {
            const ZTXObject object = iterator.GetObject();
            // Points into the object held by this round of the loop and must not be kept beyond
            // it.
            const auto* change = dynamic_cast<ZTXDeltaObject*>(object.GetInternalP());
            if (change == nullptr) {
                ADD_FAILURE() << "no delta object";
                break;
            }
            // Indexed by the delta type, so the order of the words has to follow the values of
            // that enumeration.
            static const char* const kKinds[] = {"none", "made", "changed", "deleted"};
            std::string line = std::string(kKinds[change->GetDeltaType()]) + " " +
                               Text(object.GetClassP()->GetName());
            auto side = [&](const char* name, const ZTXObject& image, bool withId) {
                line += std::string(" ") + name + " ";
                // A made object has no image before and a deleted one none after; either is
                // written as "-".
                if (!image.IsValid()) {
                    line += "-";
                    return;
                }
                line += "{";
                // The id is shown only for the image after the change, the side that stands for an
                // object the server still has.
                if (withId) {
                    line += "id=" + AsWritten(image.GetData(u"id"));
                }
                for (const ZTXString& attribute : attributes) {
                    // No blank follows the opening brace: without an id the line reads "{number=1
                    // client=1", with one "{id=10 number=1".
                    line += (line.back() == '{' ? "" : " ") + Text(attribute) + "=" +
                            AsWritten(image.GetData(attribute));
                }
                line += "}";
            };
            side("before", change->GetBefore(), false);
            side("after", change->GetAfter(), true);
            seen.push_back(line);
        }
        return seen;
    }
    // Takes the temporary that vGetIterator returns, which cannot bind to a non-const reference.
    // Inside, the parameter has a name and is an lvalue, so the call goes to the overload above
    // and not back to this one.
    static Lines Seen(ZTXIterator&& iterator, const std::vector<ZTXString>& attributes) {
        return Seen(iterator, attributes);
    }

    // Owned here and released in TearDown, whereas the connection below is a plain pointer that
    // this class does not delete.
    std::unique_ptr<standin::StandinServer> standin_;
    VantConnection* connection_ = nullptr;
};

// The lines list the attributes in this order, so the expected texts have to follow it.
const std::vector<ZTXString> kOrderValues = {u"number", u"client", u"amount", u"note"};

// The filter is amount >= 100 and only amount is followed. Of the seven changes committed, four
// pass: the new order with 120, order 10 going from 150 to 175, the deleted order 12 with 200, and
// the rush order 13 going from 300 to 310.
TEST_F(VantDeltaTest, SeesWhatChangedAfterItsStartWithinItsFilter) {
    {
        // Lives only in this block. It must be gone before the changes are made, so that the delta
        // asked for later under the same name takes them from the server.
        std::unique_ptr<VantDelta> started = Delta(u"Big", u"Order", u"amount >= 100", u"amount");
        ASSERT_TRUE(started->GetStatus().IsSuccess()) << Describe(started->GetStatus());
        EXPECT_TRUE(started->IsCreated());
        // Nothing changed since the start.
        EXPECT_EQ(Seen(Class(u"Order").vGetIterator(*started, u"", u"", 0), kOrderValues), Lines{});
    }
    LONG made = 0;
    Committed([&](NXTRNHDL_HDLS* trn) {
        // The server assigns the id, so it is carried out of the function for the expected line.
        made = NewOrder(trn, 5, 120);
        NewOrder(trn, 6, 10);                // below the filter
        SetInt(trn, 10, u"amount", 175);     // within it before and after
        SetText(trn, 11, u"note", u"tiny");  // outside it
        Delete(trn, 12);
        SetInt(trn, 13, u"amount", 310);   // a rush order is an order
        SetText(trn, 1, u"name", u"Ann");  // a client is not followed
    });

    std::unique_ptr<VantDelta> found = Delta(u"Big", u"Order", u"amount >= 100", u"amount");
    ASSERT_TRUE(found->GetStatus().IsSuccess()) << Describe(found->GetStatus());
    // Not created this time: the delta started above was found by its name.
    EXPECT_FALSE(found->IsCreated());
    // Before a change, number and client have values although only amount is followed; they are
    // the attributes of the primary index OrderKey. The note belongs to neither group and shows as
    // "?".
    const Lines orders = {
        "made Order before - after {id=" + std::to_string(made) +
            " number=5 client=1 amount=120 note=null}",
        "changed Order before {number=1 client=1 amount=150 note=?} after {id=10 number=1 "
        "client=1 amount=175 note=first}",
        "deleted Order before {number=3 client=1 amount=200 note=?} after -",
        "changed RushOrder before {number=4 client=2 amount=300 note=?} after {id=13 number=4 "
        "client=2 amount=310 note=rush}",
    };
    EXPECT_EQ(Seen(Class(u"Order").vGetIterator(*found, u"", u"", 0), kOrderValues), orders);
    // Only the descendent's own changes; none of a class the delta does not
    // follow.
    EXPECT_EQ(Seen(Class(u"RushOrder").vGetIterator(*found, u"", u"", 0), kOrderValues),
              Lines{orders[3]});
    // Client 1 was renamed in the same commit, but the delta follows Order.
    EXPECT_EQ(Seen(Class(u"Client").vGetIterator(*found, u"", u"", 0), {u"code"}), Lines{});
}

// The changes the adapter itself writes in a transaction, in each
// buffering mode, are what the delta sees once they are committed.
TEST_F(VantDeltaTest, SeesWhatTheAdapterCommits) {
    // Each mode adds 1 to the amount of order 10.
    struct Case {
        const char16_t* mode;
        int number;  // of the order made
        LONG deleted;
        const char* changedLine;
        const char* deletedLine;
    };
    // The cases build on each other and must run in this order: order 10 goes from 150 to 151,
    // then 152, then 153. Each case deletes another order, since one can be deleted only once, and
    // makes one with another number, since number and client together are a unique key.
    const Case cases[] = {
        {u"Batch", 101, 11,
         "changed Order before {number=1 amount=150} after {id=10 number=1 amount=151}",
         "deleted Order before {number=2 amount=50} after -"},
        {u"ByRecord", 102, 12,
         "changed Order before {number=1 amount=151} after {id=10 number=1 amount=152}",
         "deleted Order before {number=3 amount=200} after -"},
        {u"Direct", 103, 13,
         "changed Order before {number=1 amount=152} after {id=10 number=1 amount=153}",
         "deleted RushOrder before {number=4 amount=300} after -"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Text(c.mode));
        connection_->SetConnectionProperty(u"BufferingMode", ZTXData(c.mode));
        connection_->UpdateProperties();
        // One delta for each mode, WrittenBatch for instance, so that it holds nothing of the
        // modes run before it.
        const ZTXString name = ZTXString(u"Written") + c.mode;
        // The returned object is destroyed at the end of this statement; what counts is that the
        // delta has been started on the server before the transaction begins.
        Delta(name.c_str(), u"Order", u"", u"amount");
        {
            // The block ends the transaction object before the delta is asked for again.
            ZTXTransaction transaction(*connection_, u"");
            ASSERT_TRUE(transaction.Begin().IsSuccess());
            ZTXClass& orders = Class(u"Order");
            ZTXObject made = orders.NewObject();
            ASSERT_TRUE(made.SetData(u"number", ZTXData(c.number)).IsSuccess());
            ASSERT_TRUE(made.SetData(u"client", ZTXData(2)).IsSuccess());
            ASSERT_TRUE(made.SetData(u"amount", ZTXData(70)).IsSuccess());
            ASSERT_TRUE(made.Save().IsSuccess()) << Describe(TakeErrors());
            ZTXObject changed = orders.GetObject(0, {ZTXData(10)}, ZTX::SearchScope(3));
            ASSERT_TRUE(changed.IsValid());
            // Read from the server's object instead of being taken from the table, so the step of
            // 1 works for each mode.
            const LONG amount = changed.GetData(u"amount").AsInteger(0);
            ASSERT_TRUE(changed.SetData(u"amount", ZTXData(amount + 1)).IsSuccess());
            ASSERT_TRUE(changed.Save().IsSuccess()) << Describe(TakeErrors());
            // In the Direct case this is order 13, a RushOrder, which the same search scope finds
            // through class Order.
            ZTXObject gone = orders.GetObject(0, {ZTXData(c.deleted)}, ZTX::SearchScope(3));
            ASSERT_TRUE(gone.IsValid());
            ASSERT_TRUE(gone.Delete().IsSuccess()) << Describe(TakeErrors());
            ZTXObjectsStatus objects;
            const ZTXStatus committed = transaction.Commit(objects);
            // Only an error fails the test; a status that is neither error nor success is let
            // through and printed by neither check.
            ASSERT_FALSE(committed.IsError()) << Describe(committed);
        }
        std::unique_ptr<VantDelta> delta = Delta(name.c_str(), u"Order", u"", u"amount");
        // In the order the server wrote them, which the mode decides.
        Lines seen =
            Seen(Class(u"Order").vGetIterator(*delta, u"", u"", 0), {u"number", u"amount"});
        // Sorting puts "changed" before "deleted" before "made", so the three lines can be checked
        // by position whatever order the server gave.
        std::sort(seen.begin(), seen.end());
        ASSERT_EQ(seen.size(), 3u) << ::testing::PrintToString(seen);
        EXPECT_EQ(seen[0], c.changedLine);
        EXPECT_EQ(seen[1], c.deletedLine);
        // The id of the new order is not known here, so the line is compared only up to it and
        // after it.
        EXPECT_TRUE(seen[2].starts_with("made Order before - after {id=")) << seen[2];
        EXPECT_TRUE(seen[2].ends_with(" number=" + std::to_string(c.number) + " amount=70}"))
            << seen[2];
    }
}

// An object of a class the connection has not loaded is passed over; one
// deleted after the merger took its change has no object after.
TEST_F(VantDeltaTest, PassesOverWhatItCannotShow) {
    // Created and dropped at once, which leaves the delta started under this name for the changes
    // below.
    Delta(u"D", u"Order", u"", u"amount");
    Committed([&](NXTRNHDL_HDLS* trn) {
        // Order 14 is an _Archived, a descendent of Order in the schema that this connection does
        // not load.
        SetInt(trn, 14, u"amount", 401);
        SetInt(trn, 10, u"amount", 151);
    });
    // The changes are taken when the delta is found again. Deleting order 10 only after that gives
    // a change that is listed as an update but has no object left to show.
    std::unique_ptr<VantDelta> delta = Delta(u"D", u"Order", u"", u"amount");
    Committed([&](NXTRNHDL_HDLS* trn) { Delete(trn, 10); });
    int listed = 0;
    // Asks the client API directly, past the adapter's iterator, to show that both changes are
    // listed.
    ASSERT_EQ(NXDeltaLObjItrBegin(delta->GetHandle(), u"", 0, &listed), 0);
    EXPECT_EQ(listed, 2) << "the server lists the archived order too";
    // Closes this listing before the adapter's iterator opens its own on the same handle.
    ASSERT_EQ(NXDeltaLObjItrEnd(delta->GetHandle()), 0);
    EXPECT_EQ(Seen(Class(u"Order").vGetIterator(*delta, u"", u"", 0), {u"amount"}),
              Lines{"changed Order before {amount=150} after -"});
    // Passing over a change is not an error and leaves none behind.
    EXPECT_FALSE(TakeErrors().IsError());
}

TEST_F(VantDeltaTest, AnIteratorResetGivesTheSameChangesAgain) {
    Delta(u"All", u"Order", u"", u"amount");
    Committed([&](NXTRNHDL_HDLS* trn) {
        SetInt(trn, 11, u"amount", 60);
        Delete(trn, 12);
    });
    std::unique_ptr<VantDelta> delta = Delta(u"All", u"Order", u"", u"amount");
    ZTXIterator iterator = Class(u"Order").vGetIterator(*delta, u"", u"", 0);
    // Reads through to the end, so the checks below start from an iterator that has nothing left.
    const Lines first = Seen(iterator, {u"amount"});
    EXPECT_EQ(first, (Lines{"changed Order before {amount=50} after {id=11 amount=60}",
                            "deleted Order before {amount=200} after -"}));
    // Code 3051 is the end of an iteration, and asking again keeps giving it.
    EXPECT_EQ(iterator.GetNext().GetCode(), 3051) << "still at the end";
    EXPECT_FALSE(iterator.GetObject().IsValid());
    ASSERT_TRUE(iterator.Reset().IsSuccess());
    EXPECT_FALSE(iterator.GetObject().IsValid());
    // After the reset the same lines must come in the same order, including the deleted order.
    EXPECT_EQ(Seen(iterator, {u"amount"}), first);

    // Two iterators read in turns, each from where it stood.
    ZTXIterator other = Class(u"Order").vGetIterator(*delta, u"", u"", 0);
    // The two iterators take turns on one delta: this one reads the first change, the other reads
    // both, then this one reads its second. Both must arrive at the deleted order 12, whose amount
    // was 200, so neither may move the other's position.
    ASSERT_TRUE(iterator.Reset().IsSuccess());
    ASSERT_TRUE(iterator.GetNext().IsSuccess());
    ASSERT_TRUE(other.GetNext().IsSuccess());
    ASSERT_TRUE(other.GetNext().IsSuccess());
    // Order 12 is deleted and has no image after, so the value read through the iterator is the
    // one from before the change.
    EXPECT_EQ(AsWritten(other.GetData(u"amount")), "200");
    ASSERT_TRUE(iterator.GetNext().IsSuccess());
    EXPECT_EQ(AsWritten(iterator.GetData(u"amount")), "200");
    const int amount = Class(u"Order").GetAttributeOrder(u"amount");
    // Has to hold before the cast below, which would turn a negative number into a large unsigned
    // one.
    ASSERT_GE(amount, 0);
    EXPECT_EQ(AsWritten(iterator.GetData(static_cast<unsigned>(amount))), "200")
        << "by the attribute's number";
    EXPECT_EQ(other.GetNext().GetCode(), 3051);
}

// Two ways of letting a delta go are compared: destroying it leaves its changes to be read again,
// while vReset before that drops them for good.
TEST_F(VantDeltaTest, ResetDropsWhatTheMergerTookAndEndingGivesTheRestBack) {
    Delta(u"Kept", u"Order");
    // A single change, so each reading gives either one line or none. No attributes are asked for,
    // as only the number of lines matters.
    Committed([&](NXTRNHDL_HDLS* trn) { SetInt(trn, 10, u"amount", 1); });
    // Read without reset: the next delta of that name reads it again.
    EXPECT_EQ(Seen(Class(u"Order").vGetIterator(*Delta(u"Kept", u"Order"), u"", u"", 0), {}).size(),
              1u);
    std::unique_ptr<VantDelta> delta = Delta(u"Kept", u"Order");
    EXPECT_EQ(Seen(Class(u"Order").vGetIterator(*delta, u"", u"", 0), {}).size(), 1u);
    ZTXCollection<ZTXProperty> unused;
    // This is the delta's own reset, which gives up the changes taken. The reset on the next lines
    // is that of the smart pointer and merely destroys the object.
    EXPECT_TRUE(delta->vReset(unused).IsSuccess());
    delta.reset();
    EXPECT_EQ(Seen(Class(u"Order").vGetIterator(*Delta(u"Kept", u"Order"), u"", u"", 0), {}),
              Lines{});

    // A delta without handle does nothing on a reset.
    std::unique_ptr<VantDelta> failed = Delta(u"", u"Order");
    standin_->Log().Clear();
    EXPECT_TRUE(failed->vReset(unused).IsSuccess());
    EXPECT_EQ(DeltaCalls(), Lines{});
}

// Each case is refused with its own text. An empty name, an empty class and a filter that does not
// parse are found before anything is sent; an unknown class, member or filter attribute and an
// abstract class with no kinds are refused only after the server has been asked.
TEST_F(VantDeltaTest, PropertiesItCannotFollowAreRefused) {
    struct Case {
        const char* name;
        const char16_t* delta;
        const char16_t* cls;
        const char16_t* filter;
        const char16_t* fields;
        std::string text;
        // Whether a statement about deltas may reach the server before the refusal.
        bool asksServer;
    };
    const Case cases[] = {
        {"no name", u"", u"Order", u"", u"", "The delta property DeltaName must not be empty.",
         false},
        {"a filter that does not parse", u"D", u"Order", u"amount >= (1", u"",
         "The delta property DeltaFilter holds a filter that cannot be parsed: amount >= (1",
         false},
        {"no class", u"D", u"", u"", u"", "The delta property DeltaClass must not be empty.",
         false},
        {"an unknown class", u"D", u"Invoice", u"", u"amount",
         "The server refused to follow class Invoice in the delta (fields \"amount\", filter "
         "\"\").",
         true},
        {"an unknown member", u"D", u"Order", u"", u"amount;colour",
         "The server refused to follow class Order in the delta (fields \"amount;colour\", "
         "filter \"\").",
         true},
        {"a filter on an unknown attribute", u"D", u"Order", u"colour = 1", u"",
         "The server refused to follow class Order in the delta (fields \"\", filter \"colour "
         "= 1\").",
         true},
        // An abstract class without descendents would follow nothing.
        {"an abstract class without descendents", u"D", u"Shape", u"", u"",
         "The server refused to follow class Shape in the delta (fields \"\", filter \"\").", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so that the check on the statements sees only this delta's.
        standin_->Log().Clear();
        std::unique_ptr<VantDelta> delta = Delta(c.delta, c.cls, c.filter, c.fields);
        const ZTXStatus status = delta->GetStatus();
        ASSERT_TRUE(status.IsError());
        EXPECT_EQ(status.GetCode(), -1);
        EXPECT_EQ(Text(status.GetVal(0).text), c.text);
        EXPECT_EQ(Text(status.GetVal(0).file), "VantDelta");
        EXPECT_EQ(DeltaCalls().empty(), !c.asksServer);
        // No delta of the name is left on the server.
        NXDELTA_HDLS* left = nullptr;
        EXPECT_EQ(NXDeltaFind(connection_->GetRootTrn(), u"D", &left), 0);
        EXPECT_EQ(left, nullptr);

        // The class iterator says why, and gives nothing.
        TakeErrors();
        // The errors were taken just before, so the text read next can only come from this call.
        EXPECT_FALSE(Class(u"Order").vGetIterator(*delta, u"", u"", 0).IsValid());
        EXPECT_EQ(Text(TakeErrors().GetVal(0).text), c.text);
    }
}

TEST_F(VantDeltaTest, TheServersReasonGoesWithARefusal) {
    std::unique_ptr<VantDelta> delta = Delta(u"D", u"Order", u"", u"colour");
    const auto contexts = ContextsOf(delta->GetStatus());
    // Checked first because at() throws when the key is missing.
    ASSERT_EQ(contexts.count(u"ErrorCode"), 1u) << Describe(delta->GetStatus());
    EXPECT_NE(contexts.at(u"ErrorCode"), u"0");
    // The unknown field is named in the server's own message, which lets a user see which part of
    // the property was wrong.
    EXPECT_NE(Text(contexts.at(u"ErrorMessage")).find("colour"), std::string::npos)
        << Text(contexts.at(u"ErrorMessage"));

    // Once the connection is closed the delta says so.
    ASSERT_TRUE(connection_->vClose().IsSuccess());
    // A closed connection still returns a delta object; code 3018 in its status says why it cannot
    // be used.
    EXPECT_EQ(Delta(u"D", u"Order")->GetStatus().GetCode(), 3018);
}

// Reads the definition from the statements sent to the server. Each case creates the delta, checks
// its DeltaAddClass calls, finds it again under the same name, and finally deletes it.
TEST_F(VantDeltaTest, DefinesTheDeltaAsThePropertiesSay) {
    struct Case {
        const char* name;
        const char16_t* cls;
        const char16_t* filter;
        const char16_t* fields;
        Lines adds;
    };
    // The fields "number;amount , note" become three members without blanks around them. A quote
    // inside the filter is doubled in the statement, so tag = "x" is sent as "tag = ""x""". For
    // the abstract Animal no call names Animal itself, only Dog and Cat.
    const Case cases[] = {
        {"fields split at both separators, in order",
         u"Order",
         u"",
         u"number;amount , note",
         {"CALL DeltaAddClass( TrnName: \"Root\", DeltaName: \"D\", ClassName: \"Order\", "
          "MemberName: (\"number\", \"amount\", \"note\") )"}},
        {"a filter",
         u"Order",
         u"amount >= 100",
         u"",
         {"CALL DeltaAddClass( TrnName: \"Root\", DeltaName: \"D\", ClassName: \"Order\", "
          "FilterCondition: \"amount >= 100\" )"}},
        {"an abstract class: its two kinds, each with the filter and the fields",
         u"Animal",
         u"tag = \"x\"",
         u"tag",
         {"CALL DeltaAddClass( TrnName: \"Root\", DeltaName: \"D\", ClassName: \"Dog\", "
          "FilterCondition: \"tag = \"\"x\"\"\", MemberName: (\"tag\") )",
          "CALL DeltaAddClass( TrnName: \"Root\", DeltaName: \"D\", ClassName: \"Cat\", "
          "FilterCondition: \"tag = \"\"x\"\"\", MemberName: (\"tag\") )"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        standin_->Log().Clear();
        {
            // Destroyed at the end of the block, so that the later request finds the delta on the
            // server instead of creating it.
            std::unique_ptr<VantDelta> delta = Delta(u"D", c.cls, c.filter, c.fields);
            ASSERT_TRUE(delta->GetStatus().IsSuccess()) << Describe(delta->GetStatus());
            EXPECT_TRUE(delta->IsCreated());
        }
        // In whatever order the connection lists the descendents.
        Lines adds;
        for (const std::string& call : DeltaCalls()) {
            if (call.starts_with("CALL DeltaAddClass")) {
                adds.push_back(call);
            }
        }
        // A copy, as the table is constant and the sort works in place.
        Lines expected = c.adds;
        std::sort(adds.begin(), adds.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(adds, expected);

        // Found again, it is used as the server keeps it.
        standin_->Log().Clear();
        // Asks for another class on purpose: the delta is still found by its name, and neither its
        // classes nor its start are sent again.
        std::unique_ptr<VantDelta> found = Delta(u"D", u"Client", u"", u"");
        EXPECT_TRUE(found->GetStatus().IsSuccess());
        EXPECT_FALSE(found->IsCreated());
        for (const std::string& call : DeltaCalls()) {
            EXPECT_FALSE(call.starts_with("CALL DeltaAddClass")) << call;
            EXPECT_FALSE(call.starts_with("CALL DeltaStart")) << call;
        }
        // Removes the delta from the server, since each case uses the name D and expects to create
        // it.
        ASSERT_EQ(NXDeltaDelete(found->GetHandle()), 0);
    }
    // An empty text gives no fields at all, not one empty field.
    EXPECT_EQ(SplitDeltaFields(u""), std::vector<ZTXString>{});
    // Splitting gives " ", "a", "", "b" and ""; pieces that are empty or blank are dropped, which
    // leaves a and b.
    EXPECT_EQ(SplitDeltaFields(u" ;a;;b,"), (std::vector<ZTXString>{u"a", u"b"}));
}

// Reading a class by itself adds a second class object for Dog. The kinds followed must be the
// same while that object exists and after it is gone, with Dog neither doubled nor lost.
TEST_F(VantDeltaTest, AnAbstractClassFollowsTheConnectionsKindsWhateverClassesWereReadAlone) {
    // Gives the classes a new delta follows. The name has to be a new one each time, because a
    // delta that is found again sends no DeltaAddClass.
    auto followed = [this](const char16_t* name) {
        standin_->Log().Clear();
        std::unique_ptr<VantDelta> delta = Delta(name, u"Animal", u"", u"");
        EXPECT_TRUE(delta->GetStatus().IsSuccess()) << Describe(delta->GetStatus());
        Lines adds;
        for (const std::string& call : DeltaCalls()) {
            if (call.starts_with("CALL DeltaAddClass")) {
                // Cut off before ClassName, so the delta's name, D1 or D2, does not enter the
                // comparison.
                adds.push_back(call.substr(call.find("ClassName")));
            }
        }
        std::sort(adds.begin(), adds.end());
        return adds;
    };
    const Lines kinds = {"ClassName: \"Cat\" )", "ClassName: \"Dog\" )"};
    // Owned by this test and destroyed halfway through, unlike the classes got through GetClassP.
    std::unique_ptr<ZTXClass> dog(connection_->vNewClass(u"Dog"));
    ASSERT_NE(dog, nullptr);
    EXPECT_EQ(followed(u"D1"), kinds);
    dog.reset();
    EXPECT_EQ(followed(u"D2"), kinds);
}

// The image before a change must exist only on the client. In Direct mode, with a transaction
// open, the test checks that building the image sends no INSERT and that the image cannot be
// written, saved or deleted.
TEST_F(VantDeltaTest, TheImageBeforeAChangeIsNeverAServerObject) {
    connection_->SetConnectionProperty(u"BufferingMode", ZTXData(u"Direct"));
    connection_->UpdateProperties();
    // Makes sure the mode has taken effect, since the rest of the test would prove little in
    // another one.
    ASSERT_EQ(connection_->GetBufferingMode(), VantConnection::kDirect);
    Delta(u"D", u"Order", u"", u"amount");
    Committed([&](NXTRNHDL_HDLS* trn) { Delete(trn, 12); });

    std::unique_ptr<VantDelta> delta = Delta(u"D", u"Order", u"", u"amount");
    ZTXTransaction transaction(*connection_, u"");
    ASSERT_TRUE(transaction.Begin().IsSuccess());
    // Cleared after the transaction has begun, so the log holds just what reading the change
    // sends.
    standin_->Log().Clear();
    ZTXIterator iterator = Class(u"Order").vGetIterator(*delta, u"", u"", 0);
    ASSERT_TRUE(iterator.GetNext().IsSuccess());
    const ZTXObject object = iterator.GetObject();
    // Casting to a reference throws std::bad_cast if the object is no delta object, so no null
    // check is needed.
    ZTXObject before = dynamic_cast<ZTXDeltaObject&>(*object.GetInternalP()).GetBefore();
    ASSERT_TRUE(before.IsValid());
    EXPECT_EQ(AsWritten(before.GetData(u"amount")), "200");
    for (const KCString& text : standin_->Log().StatementTexts()) {
        EXPECT_EQ(text.AsUTF8().find("INSERT"), std::string::npos) << text.AsUTF8();
    }
    // Code 3011 is the refusal common to changing, saving and deleting the image.
    EXPECT_EQ(before.SetData(u"amount", ZTXData(1)).GetCode(), 3011);
    EXPECT_EQ(before.Save().GetCode(), 3011);
    EXPECT_EQ(before.Delete().GetCode(), 3011);
    // The refused change must not have altered the value either.
    EXPECT_EQ(AsWritten(before.GetData(u"amount")), "200");
    ZTXObjectsStatus objects;
    // The refusals leave the surrounding transaction able to commit.
    EXPECT_TRUE(transaction.Commit(objects).IsSuccess());
}

// An iterator may still be in use when its delta is destroyed or its connection closed. It must
// then report the end, 3051, and not touch what is gone.
TEST_F(VantDeltaTest, AnIteratorOutlivingItsDeltaEnds) {
    Delta(u"D", u"Order");
    Committed([&](NXTRNHDL_HDLS* trn) {
        SetInt(trn, 10, u"amount", 1);
        SetInt(trn, 11, u"amount", 2);
    });
    std::unique_ptr<VantDelta> delta = Delta(u"D", u"Order");
    ZTXIterator iterator = Class(u"Order").vGetIterator(*delta, u"", u"", 0);
    // One of two changes is read, so the iteration is still open when the delta goes.
    ASSERT_TRUE(iterator.GetNext().IsSuccess());
    delta.reset();
    EXPECT_EQ(iterator.GetNext().GetCode(), 3051);
    // A reset succeeds but brings nothing back, since the delta it would read from no longer
    // exists.
    EXPECT_TRUE(iterator.Reset().IsSuccess());
    EXPECT_EQ(iterator.GetNext().GetCode(), 3051);

    // The merger was ended with the iteration open: the changes are read
    // again.
    delta = Delta(u"D", u"Order");
    // Assigning replaces the ended iterator with one on the new delta, which must give both
    // changes again.
    iterator = Class(u"Order").vGetIterator(*delta, u"", u"", 0);
    ASSERT_TRUE(iterator.GetNext().IsSuccess());
    ASSERT_TRUE(iterator.GetNext().IsSuccess());

    // A connection closed under an iteration ends it.
    iterator = Class(u"Order").vGetIterator(*delta, u"", u"", 0);
    // The iteration is left open once more, this time for the connection to be closed under it.
    ASSERT_TRUE(iterator.GetNext().IsSuccess());
    ASSERT_TRUE(connection_->vClose().IsSuccess());
    EXPECT_EQ(iterator.GetNext().GetCode(), 3051);
    // Destroying a delta after its connection has closed must work as well and, like the steps
    // before it, leave no error.
    delta.reset();
    EXPECT_EQ(iterator.GetNext().GetCode(), 3051);
    EXPECT_FALSE(TakeErrors().IsError());
}

// DeltaTypeOf is a plain mapping of numbers, so this test uses no fixture and starts no server.
TEST(VantDeltaIteratorTest, KindsOfChange) {
    // Statuses 1, 2 and 3 are the kinds of change. The values just outside, 0 and 4, and the
    // negative -1 must give kNoChange.
    const std::pair<INT, ZTXDeltaObject::ZTXDeltaType> cases[] = {
        {1, ZTXDeltaObject::kInserted}, {2, ZTXDeltaObject::kUpdated},
        {3, ZTXDeltaObject::kDeleted},  {0, ZTXDeltaObject::kNoChange},
        {4, ZTXDeltaObject::kNoChange}, {-1, ZTXDeltaObject::kNoChange},
    };
    for (const auto& [status, type] : cases) {
        EXPECT_EQ(VantDeltaIterator::DeltaTypeOf(status), type) << status;
    }
}

}  // namespace
