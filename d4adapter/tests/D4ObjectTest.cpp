/*
 * Checks how the adapter's objects behave over business objects served from a store in memory:
 * reading, writing, saving, deleting, transactions, images of a change and the choice of an
 * operation by a condition. The fixture sets up store, libraries and connection in that order, and
 * the tests then reach objects through the class's keys. A write goes to the business object, a
 * save hands it to the manager and a commit brings it to the store, so tests compare the call
 * journal with a snapshot of the store to see how far a change got. The second fixture adds an
 * order with a prepared change and previous states.
 */
#include "D4Object.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BusinessStore.h"
#include "D4Adapter.h"
#include "D4Class.h"
#include "D4Connection.h"
#include "D4ConnectionFixture.h"
#include "D4ModelDump.h"
#include "KCString.h"
#include "ManagerFixture.h"
#include "ZTXAdapter.h"
#include "ZTXKey.h"
#include "ZTXTransaction.h"
#include "ZTXVector.h"

namespace {

using d4test::Narrow;

// The order book's libraries served from a store in memory, its classes'
// new objects made in process, a connection open over them.
class D4ObjectTest : public D4ConnectionTest {
  protected:
    // Store and journal have to be set before the libraries are added and the connection is
    // opened. Some tests call TearDown and SetUp themselves to start a case afresh, so everything
    // a test relies on has to be made anew here.
    void SetUp() override {
        D4ConnectionTest::SetUp();
        lookups_ = std::make_shared<tivano::LookupJournal>();
        store_ = tivano::BusinessStore::InMemory(tivano::OrderBookLibraries());
        behaviour_.store = store_;
        // The store's objects and those made in process by the registered classes write to the
        // same journal, so its counts cover both.
        behaviour_.objectLookups = lookups_;
        for (const tivano::LibraryDescription& library : tivano::OrderBookLibraries()) {
            const std::u16string& path = library.path;
            // The path is narrowed character by character, which suits the plain ASCII paths of
            // these descriptions.
            AddLibrary(At("DQX/" + std::string(path.begin(), path.end())), library);
            tivano::RegisterBusinessClasses(library, lookups_);
        }
        connection_ = Open();
        ASSERT_TRUE(connection_->vIsValid());
        order_ = ClassOf(u"sales.Order");
        line_ = ClassOf(u"sales.OrderLine");
        ASSERT_NE(order_, nullptr);
        ASSERT_NE(line_, nullptr);
        // Clears what opening reported, so later checks of the error list see just the test's own
        // errors.
        TakeErrors();
    }

    void TearDown() override {
        for (const tivano::LibraryDescription& library : tivano::OrderBookLibraries()) {
            tivano::UnregisterBusinessClasses(library);
        }
        // The transaction was made on the connection and has to go before it.
        transaction_.reset();
        connection_.reset();
        D4ConnectionTest::TearDown();
    }

    // The pointer comes from the current connection: after a test has run TearDown and SetUp, it
    // has to be fetched again.
    D4Class* ClassOf(const ZTXString& name) const {
        return static_cast<D4Class*>(connection_->GetClassP(name, false));
    }

    // Objects are asked for by the number of a key, while the tests know its name. An unknown name
    // fails the test and gives 0, so the caller still gets a number to go on with.
    static unsigned KeyNumber(const D4Class& owner, const ZTXString& name) {
        for (unsigned keyNo = 0; keyNo < owner.GetNbKey(); ++keyNo) {
            if (owner.GetKeyP(keyNo)->GetName() == name) {
                return keyNo;
            }
        }
        ADD_FAILURE() << "no key " << Narrow(name);
        return 0;
    }

    // Finds the order through the manager's operation showOrder, which the journal notes, for
    // example as "showOrder(2)". A number that is not stored gives an invalid object.
    ZTXObject Order(LONG id) {
        return order_->vGetObject(KeyNumber(*order_, u"showOrder"), {ZTXData(id, ZTX::kInteger)});
    }

    // The stored record of the order whose OrderId is `id`.
    tivano::StoredObject StoredOrder(const std::u16string& id) const {
        // The snapshot shows committed values only, as texts, so the number is compared as u"2".
        // Without a match the test fails and an empty record is returned.
        for (const auto& [number, stored] : store_->Snapshot()) {
            const auto value = stored.values.find(u"OrderId");
            if (stored.classId == u"Order" && value != stored.values.end() && value->second == id) {
                return stored;
            }
        }
        ADD_FAILURE() << "no order " << Narrow(id);
        return {};
    }

    // Begins a framework transaction on the connection, in which objects
    // are saved and which Commit ends.
    void Begin() {
        // Replaces the transaction of an earlier Begin, so a test can run several one after
        // another.
        transaction_ = std::make_unique<ZTXTransaction>(*connection_, u"");
        ASSERT_TRUE(transaction_->Begin().IsSuccess());
    }

    // Returns the overall status; the statuses of the single objects are dropped.
    ZTXStatus Commit() {
        ZTXObjectsStatus objects;
        return transaction_->Commit(objects);
    }

    // Reaches the business object behind the adapter's object, so that a test can give it states
    // that the adapter's own interface would not produce. The object must be a valid one that
    // wraps a D4Object.
    static tivano::BusinessObject& Business(const ZTXObject& object) {
        auto* wrapped = dynamic_cast<D4Object*>(object.GetInternalP());
        EXPECT_NE(wrapped, nullptr);
        return *tivano::AsBusinessObject(wrapped->GetBusinessObject());
    }

    // A line without a readable number shows as -1 instead of being left out, so the length of the
    // list stays that of the vector.
    std::vector<LONG> LineNumbers(const ZTXData& lines) const {
        std::vector<LONG> numbers;
        for (unsigned i = 0; i < lines.GetNbElement(); ++i) {
            numbers.push_back(lines.GetElement(i).GetData(u"LineNo").AsInteger(-1));
        }
        return numbers;
    }

    std::shared_ptr<tivano::LookupJournal> lookups_;
    std::shared_ptr<tivano::BusinessStore> store_;
    ConnectionPtr connection_;
    // Holds one transaction at a time; the test of nested transactions keeps its own stack.
    std::unique_ptr<ZTXTransaction> transaction_;
    D4Class* order_ = nullptr;
    D4Class* line_ = nullptr;
};

TEST_F(D4ObjectTest, AnOrderFoundByKeyShowsTheValuesOfItsBusinessObject) {
    const ZTXObject order = Order(2);
    ASSERT_TRUE(order.IsValid());
    // The key value went to the manager as the argument of a single call.
    EXPECT_EQ(journal_->CallsOf({u"showOrder"}), std::vector<std::u16string>{u"showOrder(2)"});
    EXPECT_FALSE(order.GetInternalP()->vIsNew());
    EXPECT_EQ(order.GetData(u"OrderId").AsInteger(-1), 2);
    EXPECT_EQ(order.GetData(u"CustomerNo").AsInteger(-1), 2);
    EXPECT_EQ(order.GetData(u"Status").AsString(), u"Status 2");
    EXPECT_DOUBLE_EQ(order.GetData(u"Amount").AsFloat(0), 20.5);
    EXPECT_EQ(order.GetData(u"OrderDate").GetType(), ZTX::kDateTime);
    EXPECT_EQ(LineNumbers(order.GetData(u"OrderLine")), (std::vector<LONG>{1, 2}));
    EXPECT_EQ(order.GetData(u"OrderLine").GetElement(1).GetData(u"OrderId").AsInteger(-1), 2);

    // An order that does not exist is a normal answer: the object is invalid, but no error is
    // reported.
    EXPECT_FALSE(Order(7).IsValid());
    EXPECT_EQ(Codes(TakeErrors()), std::vector<LONG>{});
}

TEST_F(D4ObjectTest, VectorsLeaveOutNullElementsAndStartAtTheFirstAskedFor) {
    const ZTXObject order = Order(1);
    tivano::BusinessObject& business = Business(order);
    std::vector<com::Ptr<IDispatch>> elements = business.Elements(u"OrderLine");
    ASSERT_EQ(elements.size(), 2u);
    // A third line, and a null element between the first two.
    com::Ptr<IDispatch> third(tivano::BusinessObject::New(*store_->FindClass(u"OrderLine")));
    tivano::AsBusinessObject(third.Get())->SetValue(u"LineNo", com::Variant(LONG{3}));
    elements.insert(elements.begin() + 1, nullptr);
    elements.push_back(third);
    business.SetElements(u"OrderLine", elements);
    const unsigned lines = static_cast<unsigned>(order_->GetAttributeOrder(u"OrderLine"));

    EXPECT_EQ(order.GetCount(lines), 3u);
    struct Case {
        unsigned first;
        unsigned count;
        std::vector<LONG> numbers;
    };
    const std::vector<Case> cases = {
        {0, kZTXAllElements, {1, 2, 3}},
        {0, 2, {1, 2}},
        {1, 10, {2, 3}},
        {2, 10, {3}},  // the null element before it does not count
        {3, 10, {}},
        {1, 0, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LineNumbers(order.GetData(lines, c.first, c.count)), c.numbers)
            << c.first << "+" << c.count;
    }
    EXPECT_EQ(Codes(TakeErrors()), std::vector<LONG>{});
    // One past the count is where the range ends: 4 for three lines gives an undefined value and
    // the error 3081.
    EXPECT_EQ(order.GetData(lines, 4, 1).GetType(), ZTX::kEmpty);
    EXPECT_EQ(Codes(TakeErrors()), std::vector<LONG>{3081});
}

TEST_F(D4ObjectTest, AChangedFieldIsSavedAndCommittedAllAtOnce) {
    Begin();
    ZTXObject order = Order(2);
    ASSERT_TRUE(order.SetData(u"Status", ZTXData(u"Shipped")).IsSuccess());
    EXPECT_EQ(order.GetData(u"Status").AsString(), u"Shipped");
    ASSERT_TRUE(order.Save().IsSuccess());
    // A found object is already known to its manager, so saving it must not add it, and the store
    // still holds the old status until the commit.
    EXPECT_EQ(journal_->CallCount(u"add"), 0);
    EXPECT_EQ(StoredOrder(u"2").values.at(u"Status"), u"Status 2");

    ASSERT_TRUE(Commit().IsSuccess());
    EXPECT_EQ(StoredOrder(u"2").values.at(u"Status"), u"Shipped");
    EXPECT_EQ(StoredOrder(u"1").values.at(u"Status"), u"Status 1");
}

// A text that cannot be read, half a character in it, is refused naming
// the attribute, and the commit stores nothing of it; a whole character
// of two units is stored as given.
TEST_F(D4ObjectTest, ATextThatCannotBeReadIsRefusedAndNothingIsStored) {
    Begin();
    ZTXObject order = Order(2);
    // U+D800 is the first half of a surrogate pair with no second half after it. The message names
    // the attribute, the position counted from 1, which is 2 after the "a", and the unit itself.
    const ZTXStatus refused = order.SetData(u"Status", ZTXData(std::u16string_view(u"a\xD800")));
    EXPECT_TRUE(refused.IsError());
    ASSERT_GT(refused.GetNbStatus(), 0u);
    EXPECT_EQ(refused.GetVal(0).text, D4Adapter::GetMessage(12120, u"Status", 2, u"U+D800"));
    EXPECT_EQ(ContextText(refused, 0, D4Adapter::GetMessage(12058)), u"Status");
    // The refused write left the object unmodified, and saving it is still allowed; the commit
    // then has nothing to write.
    ASSERT_TRUE(order.Save().IsSuccess());
    ASSERT_TRUE(Commit().IsSuccess());
    EXPECT_EQ(StoredOrder(u"2").values.at(u"Status"), u"Status 2");

    Begin();
    order = Order(2);
    // This character lies beyond the 16-bit range and takes two units, a proper pair, so the same
    // check lets it through.
    ASSERT_TRUE(order.SetData(u"Status", ZTXData(u"a\U0001F600")).IsSuccess());
    ASSERT_TRUE(order.Save().IsSuccess());
    ASSERT_TRUE(Commit().IsSuccess());
    EXPECT_EQ(StoredOrder(u"2").values.at(u"Status"), u"a\U0001F600");
}

// An object is modified from its first write that succeeds until it is
// saved, found or new alike; a write refused leaves it as it was.
TEST_F(D4ObjectTest, AWrittenObjectIsModifiedUntilItIsSaved) {
    const auto modified = [](const ZTXObject& object) {
        return object.GetInternalP()->vIsModified();
    };
    Begin();
    ZTXObject found = Order(2);
    ZTXObject made = order_->vNewObject();
    // Both objects take the same path: a refused write to the read-only number, an accepted one to
    // the status, then the save that clears the mark.
    for (ZTXObject* object : {&found, &made}) {
        EXPECT_FALSE(modified(*object));
        EXPECT_FALSE(object->SetData(u"OrderId", ZTXData(LONG{77}, ZTX::kInteger)).IsSuccess());
        EXPECT_FALSE(modified(*object));
        ASSERT_TRUE(object->SetData(u"Status", ZTXData(u"Shipped")).IsSuccess());
        EXPECT_TRUE(modified(*object));
        ASSERT_TRUE(object->Save().IsSuccess());
        EXPECT_FALSE(modified(*object));
    }
}

// A read-only attribute has no setter to call: writing it is refused
// saying which attribute cannot be written.
TEST_F(D4ObjectTest, AReadOnlyAttributeIsRefusedNamingIt) {
    ZTXObject order = Order(2);
    const ZTXStatus status = order.SetData(u"OrderId", ZTXData(LONG{77}, ZTX::kInteger));
    // The refusal comes back as the status of the call and, as the last check shows, is not put on
    // the global error list as well.
    ASSERT_EQ(Codes(status), std::vector<LONG>{3071});
    EXPECT_EQ(status.GetVal(0).type, ZTX::kError);
    EXPECT_EQ(status.GetVal(0).text, D4Adapter::GetMessage(12088, u"OrderId", u"sales.Order"));
    EXPECT_EQ(order.GetData(u"OrderId").AsInteger(-1), 2);
    EXPECT_EQ(Codes(TakeErrors()), std::vector<LONG>{});
}

TEST_F(D4ObjectTest, ANewObjectIsAddedByItsFirstSaveOnly) {
    Begin();
    ZTXObject made = order_->vNewObject();
    ASSERT_TRUE(made.IsValid());
    EXPECT_TRUE(made.GetInternalP()->vIsNew());
    ASSERT_TRUE(made.SetData(u"Status", ZTXData(u"New")).IsSuccess());
    ASSERT_TRUE(made.Save().IsSuccess());
    // The first save ends the object's being new, and this is what keeps the second save from
    // adding it again.
    EXPECT_FALSE(made.GetInternalP()->vIsNew());
    ASSERT_TRUE(made.Save().IsSuccess());
    EXPECT_EQ(journal_->CallCount(u"add"), 1);

    ASSERT_TRUE(Commit().IsSuccess());
    int stored = 0;
    for (const auto& [number, object] : store_->Snapshot()) {
        // Objects of other classes are ruled out first, since at() throws for a class that has no
        // Status.
        stored += object.classId == u"Order" && object.values.at(u"Status") == u"New" ? 1 : 0;
    }
    EXPECT_EQ(stored, 1);
}

// The layer writes changes only when a transaction commits: a save with
// no transaction open, before the first or after one ended, is refused in
// words, adds nothing and leaves the object modified, rather than told as
// done for a change that no commit writes.
TEST_F(D4ObjectTest, ASaveWithNoOpenTransactionIsRefusedAndStoresNothing) {
    struct Case {
        const char* what;
        // Whether a transaction has begun and committed before the object is fetched: an ended one
        // must count as none.
        bool afterATransaction;
        bool made;
    };
    const Case cases[] = {
        {"a found order before any transaction", false, false},
        {"a found order after a commit", true, false},
        {"a new order before any transaction", false, true},
        {"a new order after a commit", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts the case over with a new store and connection, so that no transaction or change
        // of the previous case remains.
        TearDown();
        SetUp();
        if (c.afterATransaction) {
            Begin();
            ASSERT_TRUE(Commit().IsSuccess());
        }
        // Both counts are taken before the save and compared after it, so what the setup did does
        // not matter.
        const std::size_t objects = store_->Snapshot().size();
        const int added = journal_->CallCount(u"add");
        ZTXObject order = c.made ? order_->vNewObject() : Order(2);
        ASSERT_TRUE(order.SetData(u"Status", ZTXData(u"Unsaved")).IsSuccess());

        const ZTXStatus refused = order.Save();
        ASSERT_EQ(Codes(refused), std::vector<LONG>{3042});
        EXPECT_EQ(refused.GetVal(0).type, ZTX::kError);
        EXPECT_EQ(refused.GetVal(0).text, D4Adapter::GetMessage(12121));
        EXPECT_TRUE(order.GetInternalP()->vIsModified());
        // A refused save keeps a new object new, so that it could still be added by a save within
        // a transaction.
        EXPECT_EQ(order.GetInternalP()->vIsNew(), c.made);
        EXPECT_EQ(journal_->CallCount(u"add"), added);
        EXPECT_EQ(store_->Snapshot().size(), objects);
        EXPECT_EQ(StoredOrder(u"2").values.at(u"Status"), u"Status 2");
        EXPECT_EQ(Codes(TakeErrors()), std::vector<LONG>{});
    }
}

// The managers keep one piece of work each, so a transaction within
// another writes at its commit what they hold.  A rollback of a
// transaction around it cannot undo that: it warns, naming the managers
// whose work is in the store, and only then.
TEST_F(D4ObjectTest, ARollbackNamesTheWorkATransactionWithinItCommitted) {
    struct Case {
        // Words carried out from left to right: "begin" opens a transaction within those still
        // open, "commit" and "rollback" end the innermost one, and "order" and "customer" change
        // and save an object.
        const char* steps;
        // What each rollback warns of, in order: the managers it names, or
        // nothing.
        std::vector<std::u16string> warnings;
        bool orderStored;
        bool customerStored;
    };
    // In the first case the inner commit has put the order into the store, so the outer rollback
    // names Order and the order stays stored. With two rollbacks nothing was written and both stay
    // silent. In the fifth case both outer rollbacks warn, since the commit lies within each of
    // them. In the last the commit belongs to a transaction that had ended before the others
    // began, so they have nothing to warn of.
    const Case cases[] = {
        {"begin begin order commit rollback", {u"Order"}, true, false},
        {"begin begin order rollback rollback", {u"", u""}, false, false},
        {"begin begin order commit commit", {}, true, false},
        {"begin begin begin order commit commit rollback", {u"Order"}, true, false},
        {"begin begin begin order commit rollback rollback", {u"Order", u"Order"}, true, false},
        // The inner commit writes the work saved before it began.
        {"begin customer begin order commit rollback", {u"Customer, Order"}, true, true},
        {"begin order commit begin begin rollback rollback", {u"", u""}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        TearDown();
        SetUp();
        // Used as a stack whose back is the innermost open transaction. It lives within the loop
        // body, so its transactions are gone before the next case closes the connection.
        std::vector<std::unique_ptr<ZTXTransaction>> open;
        std::vector<std::u16string> warnings;
        std::istringstream steps(c.steps);
        for (std::string step; steps >> step;) {
            if (step == "begin") {
                open.push_back(std::make_unique<ZTXTransaction>(*connection_, u""));
                ASSERT_TRUE(open.back()->Begin().IsSuccess());
            } else if (step == "order" || step == "customer") {
                // Either object is the one numbered 2, found through its class's own show
                // operation.
                ZTXObject object =
                    step == "order"
                        ? Order(2)
                        : ClassOf(u"sales.Customer")
                              ->vGetObject(KeyNumber(*ClassOf(u"sales.Customer"), u"showCustomer"),
                                           {ZTXData(LONG{2}, ZTX::kInteger)});
                ASSERT_TRUE(
                    object.SetData(step == "order" ? u"Status" : u"Name", ZTXData(u"Nested"))
                        .IsSuccess());
                ASSERT_TRUE(object.Save().IsSuccess());
            } else if (step == "commit") {
                ZTXObjectsStatus objects;
                const ZTXStatus committed = open.back()->Commit(objects);
                EXPECT_TRUE(committed.IsSuccess()) << Narrow(committed.GetVal(0).text);
                open.pop_back();
            } else {
                // This branch takes whatever word is left, which in the cases above is "rollback".
                // A rollback that warns is neither an error nor a success, so both are checked
                // separately.
                const ZTXStatus rolledBack = open.back()->Rollback();
                EXPECT_FALSE(rolledBack.IsError());
                const ZTXString named = ContextText(rolledBack, 0, D4Adapter::GetMessage(12097));
                // A silent rollback is noted as an empty text, so the list also shows how many
                // rollbacks there were and which of them warned.
                warnings.push_back(rolledBack.IsSuccess() ? u"" : named);
                if (!rolledBack.IsSuccess()) {
                    EXPECT_EQ(rolledBack.GetSeverity(), ZTX::kWarning);
                    EXPECT_EQ(rolledBack.GetVal(0).text, D4Adapter::GetMessage(12122, named));
                }
                open.pop_back();
            }
        }
        EXPECT_EQ(warnings, c.warnings);
        EXPECT_EQ(StoredOrder(u"2").values.at(u"Status"), c.orderStored ? u"Nested" : u"Status 2");
        bool customerStored = false;
        for (const auto& [number, stored] : store_->Snapshot()) {
            // Looks for the new name on customers alone, as other classes need not have a Name.
            customerStored = customerStored || (stored.classId == u"Customer" &&
                                                stored.values.at(u"Name") == u"Nested");
        }
        EXPECT_EQ(customerStored, c.customerStored);
        EXPECT_EQ(Codes(TakeErrors()), std::vector<LONG>{});
    }
}

// A delete hands the manager a removal that only a commit writes: with no
// transaction open, before the first or after one ended, it is refused in
// words and the commit of a later transaction removes nothing; within one,
// its commit removes the object.
TEST_F(D4ObjectTest, ADeleteIsMadeOnlyWithinAnOpenTransaction) {
    enum When { kBeforeAny, kAfterACommit, kAfterARollback, kWithinOne };
    struct Case {
        const char* what;
        When when;
    };
    const Case cases[] = {
        {"before any transaction", kBeforeAny},
        {"after a commit", kAfterACommit},
        {"after a rollback", kAfterARollback},
        {"within a transaction", kWithinOne},
    };
    // Gives 1 while order 2 is in the store and 0 once it is removed.
    const auto storedOrders2 = [this] {
        int found = 0;
        for (const auto& [number, object] : store_->Snapshot()) {
            found += object.classId == u"Order" && object.values.at(u"OrderId") == u"2" ? 1 : 0;
        }
        return found;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        // Every case but the first begins a transaction; two of them end it again, and the last
        // leaves it open for the delete.
        if (c.when != kBeforeAny) {
            Begin();
        }
        if (c.when == kAfterACommit) {
            ASSERT_TRUE(Commit().IsSuccess());
        } else if (c.when == kAfterARollback) {
            ASSERT_TRUE(transaction_->Rollback().IsSuccess());
        }
        ZTXObject order = Order(2);
        ASSERT_TRUE(order.IsValid());

        const ZTXStatus deleted = order.Delete();
        if (c.when == kWithinOne) {
            ASSERT_TRUE(deleted.IsSuccess());
            EXPECT_EQ(journal_->CallCount(u"remove"), 1);
            // The manager has been told of the removal, but the store still has the order.
            EXPECT_EQ(storedOrders2(), 1) << "the removal waits for the commit";
        } else {
            ASSERT_EQ(Codes(deleted), std::vector<LONG>{3042});
            EXPECT_EQ(deleted.GetVal(0).type, ZTX::kError);
            EXPECT_EQ(deleted.GetVal(0).text, D4Adapter::GetMessage(12139));
            EXPECT_EQ(journal_->CallCount(u"remove"), 0);
            // Opens a later transaction so that the commit below would carry out a removal left
            // behind by the refused delete. The order must survive it.
            Begin();
        }
        ASSERT_TRUE(Commit().IsSuccess());
        EXPECT_EQ(storedOrders2(), c.when == kWithinOne ? 0 : 1);
        EXPECT_EQ(Codes(TakeErrors()), std::vector<LONG>{});
    }
}

TEST_F(D4ObjectTest, ASetterTheBusinessObjectLacksGivesTheMappedStatusWithItsContext) {
    ASSERT_TRUE(Order(1).IsValid());  // the class looks its DISPIDs up on a complete object
    // This order answers as if it had no setStatus. The class already knows the setter from the
    // complete order, so the failure arises at the call on this object and not when the class
    // looks its methods up.
    com::Ptr<IDispatch> lacking(
        tivano::BusinessObject::New(*store_->FindClass(u"Order"), nullptr, {u"setStatus"}));
    ZTXObject order = order_->NewObject(lacking.Get(), false, D4Object::kNoDelta);

    const ZTXStatus status = order.SetData(u"Status", ZTXData(u"Lost"));
    ASSERT_TRUE(status.IsError());
    EXPECT_EQ(ContextText(status, 0, D4Adapter::GetMessage(12042)), D4Adapter::GetMessage(12076));
    // The status was not set on this object before, and the failed write has left nothing behind.
    EXPECT_EQ(order.GetData(u"Status").AsString(), u"");
}

TEST_F(D4ObjectTest, ObjectsWithoutABusinessObjectOrAttributeAreRefused) {
    D4Object empty(*order_, nullptr, false, D4Object::kNoDelta);
    // Reading an object without a business object gives an undefined value silently, while
    // counting puts 3021 on the error list.
    EXPECT_EQ(empty.vGetData(0u, 0, 1).GetType(), ZTX::kEmpty);
    EXPECT_EQ(Codes(TakeErrors()), std::vector<LONG>{});
    EXPECT_EQ(empty.vGetCount(0u), 0u);
    EXPECT_EQ(Codes(TakeErrors()), std::vector<LONG>{3021});
    // Operations that return a status carry the same code in it.
    for (const ZTXStatus& status : {empty.vSetData(0u, ZTXData(1)), empty.vSave(), empty.vDelete(),
                                    empty.vDelVectorData(0u, 0)}) {
        EXPECT_TRUE(status.Is(3021));
    }

    ZTXObject order = Order(1);
    const unsigned status = static_cast<unsigned>(order_->GetAttributeOrder(u"Status"));
    // Attribute 99 is out of range.
    EXPECT_TRUE(order.SetData(99u, ZTXData(1)).Is(3071));
    // Status is an attribute but no vector, so deleting an element of it is refused with the same
    // code; asking for its count gives 0 and puts that code on the list.
    EXPECT_TRUE(order.GetInternalP()->vDelVectorData(status, 0).Is(3071));
    EXPECT_EQ(order.GetCount(status), 0u);
    EXPECT_EQ(Codes(TakeErrors()), std::vector<LONG>{3071});
    // The forms that take key values refuse an empty list of them with 3011.
    EXPECT_TRUE(order.GetInternalP()->vDelVectorData(status, 0u, {}).Is(3011));
    EXPECT_FALSE(order.GetInternalP()->vGetVectorData(status, 0u, {}).IsValid());
    EXPECT_EQ(Codes(TakeErrors()), std::vector<LONG>{3011});
}

TEST_F(D4ObjectTest, BadKeyValuesFindNothingAndSaySo) {
    const unsigned key = KeyNumber(*order_, u"showOrder");
    struct Case {
        std::vector<ZTXData> values;
        std::vector<LONG> codes;
    };
    // The key has one attribute, so no value and two values are both refused, and so is the key
    // number 99 below.
    const std::vector<Case> cases = {
        {{}, {3024}},
        {{ZTXData(1), ZTXData(2)}, {3024}},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(order_->vGetObject(key, c.values).IsValid()) << c.values.size();
        EXPECT_EQ(Codes(TakeErrors()), c.codes) << c.values.size();
    }
    EXPECT_FALSE(order_->vGetObject(99, {ZTXData(1)}).IsValid());
    EXPECT_EQ(Codes(TakeErrors()), std::vector<LONG>{3024});
    // A text that is no number never reaches the manager.
    EXPECT_FALSE(order_->vGetObject(key, {ZTXData(u"two")}).IsValid());
    EXPECT_FALSE(TakeErrors().IsSuccess());
    // None of the attempts above led to a call of the manager.
    EXPECT_EQ(journal_->CallCount(u"showOrder"), 0);
}

TEST_F(D4ObjectTest, AValueOfTheWrongKindReadsAsUndefinedAndSaysSo) {
    ZTXObject order = Order(3);
    // An empty variant is no amount. Reading it gives an undefined value with an error, and the
    // object's other attributes remain readable.
    Business(order).SetValue(u"Amount", com::Variant());
    EXPECT_EQ(order.GetData(u"Amount").GetType(), ZTX::kEmpty);
    EXPECT_FALSE(TakeErrors().IsSuccess());
    EXPECT_EQ(order.GetData(u"OrderId").AsInteger(-1), 3);
}

TEST_F(D4ObjectTest, AClassLooksUpItsDispatchIdsOnceOnItsFirstBusinessObject) {
    // Four objects, one of them asked for twice, must share the lookups of the first.
    for (LONG id : {1, 2, 3, 1}) {
        ZTXObject order = Order(id);
        EXPECT_EQ(order.GetData(u"OrderId").AsInteger(-1), id);
        // Reading the lines makes business objects of the second class, whose own lookups are
        // counted too.
        order.GetData(u"OrderLine");
    }
    // Once for each class: the order and its lines.  "getOrder" and
    // "getOrderLine" are the classes' previous images.
    const std::map<std::u16string, int> expected = {
        {u"getOrderId", 2},    {u"getActionType", 2},  {u"getStatus", 1},  {u"setStatus", 1},
        {u"sizeOrderLine", 1}, {u"getOrderLineAt", 1}, {u"getOrder", 1},   {u"getLineNo", 1},
        {u"setQuantity", 1},   {u"getOrderLine", 1},   {u"setOrderId", 0}, {u"getAttribute", 0},
    };
    for (const auto& [name, count] : expected) {
        EXPECT_EQ(lookups_->lookups[name], count) << Narrow(name);
    }
}

// A changed order: its status was "Open", one line was inserted, one
// deleted and one updated (its quantity was 5).
class D4ImageTest : public D4ObjectTest {
  protected:
    // The order is built in process and not taken from the store, which makes its change and its
    // previous states freely settable.
    void SetUp() override {
        D4ObjectTest::SetUp();
        const ClassDescription& orderClass = *store_->FindClass(u"Order");
        const ClassDescription& lineClass = *store_->FindClass(u"OrderLine");
        order_business_ = tivano::BusinessObject::New(orderClass);
        auto previous = tivano::BusinessObject::New(orderClass);
        previous->SetValue(u"Status", com::Variant(std::u16string_view(u"Open")));
        order_business_->SetValue(u"Status", com::Variant(std::u16string_view(u"Shipped")));
        // The action text "U" marks an update, and the second object is the state before it.
        order_business_->SetChange(u"U", com::Ptr<IDispatch>(previous));
        std::vector<com::Ptr<IDispatch>> lines;
        for (const auto& [number, action] :
             std::vector<std::pair<LONG, std::u16string>>{{1, u"I"}, {2, u"D"}, {3, u"U"}}) {
            auto line = tivano::BusinessObject::New(lineClass);
            auto before = tivano::BusinessObject::New(lineClass);
            // The line and its previous state share the number but differ in quantity, 7 now and 5
            // before, so a test can tell which state an image reads.
            for (auto* state : {line.Get(), before.Get()}) {
                state->SetValue(u"LineNo", com::Variant(number));
                state->SetValue(u"Quantity", com::Variant(LONG{state == before.Get() ? 5 : 7}));
            }
            // All three lines carry a previous state, even the inserted one, so the images have to
            // go by the action and not by whether there is a previous state.
            line->SetChange(action, com::Ptr<IDispatch>(before));
            lines.emplace_back(line);
        }
        order_business_->SetElements(u"OrderLine", lines);
    }

    using ClassDescription = tivano::ClassDescription;
    com::Ptr<tivano::BusinessObject> order_business_;
};

TEST_F(D4ImageTest, ImagesOfAChangeShowTheStateBeforeOrAfterIt) {
    struct Case {
        D4Object::DeltaType kind;
        const char16_t* status;
        std::vector<LONG> lines;
        LONG quantity;  // of line 3
    };
    const std::vector<Case> cases = {
        {ZTXDeltaObject::kInserted, u"Shipped", {1, 3}, 7},
        {ZTXDeltaObject::kDeleted, u"Open", {2, 3}, 5},
        {ZTXDeltaObject::kNoChange, u"Shipped", {1, 2, 3}, 7},
    };
    const unsigned lines = static_cast<unsigned>(order_->GetAttributeOrder(u"OrderLine"));
    for (const Case& c : cases) {
        ZTXObject image = order_->NewObject(order_business_.Get(), false, c.kind);
        EXPECT_EQ(image.GetData(u"Status").AsString(), c.status) << c.kind;
        EXPECT_EQ(image.GetCount(lines), c.lines.size()) << c.kind;
        const ZTXData shown = image.GetData(lines);
        EXPECT_EQ(LineNumbers(shown), c.lines) << c.kind;
        EXPECT_EQ(shown.GetElement(shown.GetNbElement() - 1).GetData(u"Quantity").AsInteger(-1),
                  c.quantity)
            << c.kind;
    }
    EXPECT_EQ(Codes(TakeErrors()), std::vector<LONG>{});
}

TEST_F(D4ImageTest, TheFirstLetterOfTheActionTextGivesTheKindOfChange) {
    struct Case {
        const char16_t* action;
        D4Object::DeltaType kind;
    };
    // Only the first letter counts, and only as a capital: "Deleted" is read like "D", while "d",
    // an empty text and an unknown letter mean no change.
    const std::vector<Case> cases = {
        {u"D", ZTXDeltaObject::kDeleted},  {u"Deleted", ZTXDeltaObject::kDeleted},
        {u"I", ZTXDeltaObject::kInserted}, {u"U", ZTXDeltaObject::kUpdated},
        {u"d", ZTXDeltaObject::kNoChange}, {u"", ZTXDeltaObject::kNoChange},
        {u"X", ZTXDeltaObject::kNoChange},
    };
    // The second pass uses business objects that lack getActionType, and the kind of change has to
    // come out the same without it.
    for (const char* lacking : {"", "getActionType"}) {
        // Each road needs a class that has not looked its DISPIDs up yet.
        D4Class* customer = ClassOf(lacking[0] == '\0' ? u"sales.Customer" : u"sales.Confirmation");
        ASSERT_NE(customer, nullptr);
        const std::u16string missing(lacking, lacking + std::strlen(lacking));
        for (const Case& c : cases) {
            auto business = tivano::BusinessObject::New(*store_->FindClass(customer->GetBaseName()),
                                                        nullptr, {missing});
            business->SetChange(c.action, nullptr);
            EXPECT_EQ(customer->GetDeltaType(business.Get()), c.kind)
                << Narrow(c.action) << " " << lacking;
        }
    }
    // Without a business object there is no change, and nothing that could be part of an image.
    EXPECT_EQ(order_->GetDeltaType(nullptr), ZTXDeltaObject::kNoChange);
    EXPECT_FALSE(order_->IsCandidate(nullptr, ZTXDeltaObject::kNoChange));
}

}  // namespace

namespace {

// What a condition chooses: the operation that the iterator's first step
// has called, or the message of the refusal.
TEST_F(D4ObjectTest, AConditionChoosesTheOperationThatTakesIt) {
    struct Case {
        ZTXString condition;
        ZTXString chosen;  // empty: refused with the message
        LONG message;
        // The texts that the expected message is filled with, here the condition or a method name,
        // followed by the class name where the message has one.
        ZTXString first;
        ZTXString second;
    };
    const ZTXString order = order_->GetName();
    // Bounds lead to listOrders and a plain OrderId to showOrder. A method name chooses regardless
    // of case, yet it still has to take the remaining pairs: showOrder with Unknown=1 is refused.
    // The value "x" is refused as well, although the name fromOrderId fits listOrders.
    const std::vector<Case> cases = {
        {u"", u"listOrders", 0, u"", u""},
        {u"fromOrderId=1, toOrderId=2", u"listOrders", 0, u"", u""},
        {u"OrderId=2", u"showOrder", 0, u"", u""},
        {u"methodName=showOrder OrderId=2", u"showOrder", 0, u"", u""},
        {u"METHODNAME=listorders", u"listOrders", 0, u"", u""},
        // Elsewhere than first, "methodName" is an ordinary pair.
        {u"OrderId=2 methodName=showOrder", u"", 12011, u"OrderId=2 methodName=showOrder", u""},
        {u"methodName=showOrderLine", u"", 12008, u"showOrderLine", order},
        {u"methodName=nothing", u"", 12007, u"nothing", order},
        {u"Unknown=1", u"", 12011, u"Unknown=1", u""},
        {u"methodName=showOrder Unknown=1", u"", 12010, u"methodName=showOrder Unknown=1", u""},
        {u"fromOrderId=x", u"", 12010, u"fromOrderId=x", u""},
    };
    for (const Case& c : cases) {
        // Empties the journal so that the calls found below belong to this condition.
        journal_->calls.clear();
        ZTXIterator iterator = order_->vGetIterator(c.condition, u"", 10);
        if (c.message == 0) {
            ASSERT_TRUE(iterator.IsValid()) << Narrow(c.condition);
            // The operation is called by the first step, so the journal has nothing to compare
            // before it.
            iterator.GetNext();
            EXPECT_EQ(TakeErrors().GetNbStatus(), 0u) << Narrow(c.condition);
            const std::vector<std::u16string> calls =
                journal_->CallsOf({u"listOrders", u"showOrder"});
            ASSERT_EQ(calls.size(), 1u) << Narrow(c.condition);
            // The journal writes a call with its arguments, such as "showOrder(2)"; the part
            // before the bracket is the name.
            EXPECT_EQ(calls[0].substr(0, calls[0].find(u'(')), c.chosen) << Narrow(c.condition);
            continue;
        }
        EXPECT_FALSE(iterator.IsValid());
        const ZTXStatus status = TakeErrors();
        ASSERT_GT(status.GetNbStatus(), 0u) << Narrow(c.condition);
        // The message that explains the refusal is expected as the last entry of the status.
        const unsigned last = status.GetNbStatus() - 1;
        EXPECT_TRUE(status.Is(3028)) << Narrow(c.condition);
        EXPECT_EQ(status.GetVal(last).text, D4Adapter::GetMessage(c.message, c.first, c.second))
            << Narrow(c.condition);
    }
}

TEST_F(D4ObjectTest, NetListNeedsAKey) {
    // A class with a key still needs the start of the period.
    EXPECT_FALSE(order_->vGetIterator(u"methodName=NetList", u"", 10).IsValid());
    const ZTXStatus noStart = TakeErrors();
    EXPECT_TRUE(noStart.Is(3028));
    EXPECT_EQ(noStart.GetVal(0).text, D4Adapter::GetMessage(12013, ZTXString(u"from")));
    D4Class* confirmation = ClassOf(u"sales.Confirmation");
    // Confirms the premise: with a key in the class, the refusal below would be for the missing
    // start instead.
    ASSERT_EQ(confirmation->GetNbKey(), 0u);
    EXPECT_FALSE(confirmation->vGetIterator(u"methodName=netlist", u"", 10).IsValid());
    const ZTXStatus status = TakeErrors();
    EXPECT_TRUE(status.Is(3028));
    // The method is recognised in lower case, and the message repeats it as it was written in the
    // condition.
    EXPECT_EQ(status.GetVal(0).text,
              D4Adapter::GetMessage(12070, confirmation->GetName(), u"netlist"));
}

TEST_F(D4ObjectTest, TheOrderClassDescribesItself) {
    std::ostringstream described;
    order_->Dump(described, true);
    // The directory comes from the build. A file that cannot be opened leaves the expected text
    // empty, so the comparison fails. A deliberate change to the dump or to the order's
    // description needs this file changed with it.
    std::ifstream golden(D4_GOLDEN_DIR "/order-class.txt");
    std::stringstream expected;
    expected << golden.rdbuf();
    EXPECT_EQ(described.str(), expected.str());
}

}  // namespace
