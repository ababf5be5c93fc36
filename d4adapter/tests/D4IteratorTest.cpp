/*
 * Runs the adapter's iterators through whole walks and checks three things: the objects they give,
 * the status that ends the walk, and the exact calls that reached the manager. A test first sets
 * answers or failures in `behaviour_`, then calls Connect() to serve the libraries, then asks a
 * class or an operation for an iterator. The evidence comes from the other side: the call journal,
 * the enumerations kept for their fetch sizes, the open sets of the list server and the request
 * numbers noted by the answers. Several tests with a table of cases call TearDown() and SetUp() by
 * hand between rows, so the fixtures must bear being restarted within one test.
 */
#include "D4Iterator.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "BusinessObjects.h"
#include "BusinessStore.h"
#include "D4Adapter.h"
#include "D4Class.h"
#include "D4Connection.h"
#include "D4ConnectionFixture.h"
#include "D4Operation.h"
#include "KCString.h"
#include "LibraryLists.h"
#include "ManagerFixture.h"
#include "ZTXAdapter.h"
#include "ZTXKey.h"

namespace {

// Digits and the minus sign are ASCII, so widening them one by one gives the right UTF-16 text.
std::u16string Text(int number) {
    const std::string digits = std::to_string(number);
    return std::u16string(digits.begin(), digits.end());
}

const tivano::ManagerDescription& OrderManager() {
    return tivano::OrderBookLibraries()[1].managers[0];
}

// A manager whose library hands out items in batches, and two operations
// over the changes of a subscription that take the request number at
// different places.
tivano::LibraryDescription StockLibrary() {
    const tivano::ValueDescription number{u"i4", u"", false, u"", u""};
    const tivano::ValueDescription text{u"string", u"", false, u"", u""};
    const tivano::ValueDescription flag{u"string", u"1", false, u"", u""};
    auto value = [](std::u16string name, tivano::ValueDescription description) {
        return tivano::MemberDescription{
            std::move(name),       tivano::MemberDescription::kGroupElement, u"", false, u"",
            std::move(description)};
    };
    // The class identifier serves twice, as the name of the member and as the class it refers to.
    // An empty `occurs` is used for a single object, "ZeroOrMore" for a repeated one.
    auto link = [](std::u16string classId, std::u16string occurs) {
        return tivano::MemberDescription{
            classId, tivano::MemberDescription::kGroupElement, std::move(occurs), false, classId,
            {}};
    };
    // The scope is the last parameter here, though it comes second in the description, so that it
    // can be left out; RequestNumber is the operand that sets it.
    auto operand = [](std::u16string name, tivano::ValueDescription description,
                      std::u16string scope = u"") {
        return tivano::OperandDescription{std::move(name), std::move(scope), u"",
                                          std::move(description)};
    };
    const std::u16string package = u"com.vorlan.dqx.test";
    tivano::ManagerDescription stock{u"StockManager", {}, {}};
    // The three item classes nest: an ItemList carries the call identifier, the completion flag
    // and one ItemSet, and the ItemSet carries the repeated Items. The objects a walk gives
    // therefore lie two levels below the result of listItems.
    stock.classes = {
        {u"Item", u"ITEMS", package, {value(u"ItemNo", number), value(u"Name", text)}},
        {u"ItemSet", u"", package, {link(u"Item", u"ZeroOrMore")}},
        {u"ItemList",
         u"",
         package,
         {value(u"CallID", number), value(u"SetComplete", flag), link(u"ItemSet", u"")}},
        {u"SelectionCriteria", u"", package, {value(u"FieldName", text)}},
    };
    // This operand names a class and has an empty value description, which makes it an object
    // operand. It needs the class registration done in Connect().
    const tivano::OperandDescription criteria{u"SelectionCriteria", u"", u"SelectionCriteria", {}};
    // The answers below read operands by position: ServeItems takes the set size, call identifier
    // and flag from 1 to 3 of listItems, and the request number stands at 1 in getItemChanges but
    // at 3 in getStockChanges. Reordering operands here means changing those indexes too.
    stock.operations = {
        {u"listItems",
         u"VorlanDLL",
         {operand(u"Warehouse", text), operand(u"SetSize", number), operand(u"CallID", number),
          operand(u"SetComplete", flag)},
         u"ItemList",
         u""},
        {u"getItemChanges",
         u"",
         {operand(u"SubscriptionID", text), operand(u"RequestNumber", number, u"InOut"),
          operand(u"StoreID", text), criteria},
         u"Item",
         u"ZeroOrMore"},
        {u"getStockChanges",
         u"",
         {operand(u"StoreID", text), criteria, operand(u"SubscriptionID", text),
          operand(u"RequestNumber", number, u"InOut")},
         u"Item",
         u"ZeroOrMore"},
    };
    return {u"stock.dll", {stock}};
}

// Gives a reference into `manager`, so the manager must outlive its use. An unknown identifier
// throws instead of giving a placeholder, which makes a misspelt class name fail the test at once.
const tivano::ClassDescription& ClassDescription(const tivano::ManagerDescription& manager,
                                                 const std::u16string& id) {
    for (const tivano::ClassDescription& description : manager.classes) {
        if (description.id == id) {
            return description;
        }
    }
    throw std::logic_error("no such class");
}

// A business object of `id` whose member `member` holds `number`.
com::Ptr<IDispatch> Numbered(const tivano::ManagerDescription& manager, const std::u16string& id,
                             const std::u16string& member, LONG number) {
    com::Ptr<tivano::BusinessObject> made =
        tivano::BusinessObject::New(ClassDescription(manager, id));
    made->SetValue(member, com::Variant(number));
    return com::Ptr<IDispatch>(made.Get());
}

// The objects an iterator gives until it stops, as the values of one
// attribute; the status it stopped with.
struct Walk {
    std::vector<LONG> values;
    ZTXStatus end;
};

// The normal end arrives as an error status too, with the code kEndOfData, so callers must look at
// `end` to tell it from a failure. The limit stops an iterator that never ends; because the
// closing step needs a turn of its own, the default of 50 allows at most 49 objects. Past the
// limit the failure is recorded, and the caller goes on with a default `end`.
Walk WalkAll(ZTXIterator& iterator, const ZTXString& attribute, int limit = 50) {
    Walk walk;
    for (int i = 0; i < limit; ++i) {
        ZTXStatus status = iterator.GetNext();
        if (status.IsError()) {
            walk.end = status;
            return walk;
        }
        // The -1 handed to AsInteger is in no expected list, so getting it back makes the
        // comparison fail.
        walk.values.push_back(iterator.GetData(attribute).AsInteger(-1));
    }
    ADD_FAILURE() << "the walk did not end";
    return walk;
}

// The order book served from a store in memory, beside the stock library,
// a connection open over both.
class D4IteratorTest : public D4ConnectionTest {
  protected:
    // The store goes in before Connect() passes the behaviour on. Clearing the enumerations
    // matters when a test calls SetUp() again for its next row, since the tests compare their
    // number with the number of calls.
    void SetUp() override {
        D4ConnectionTest::SetUp();
        behaviour_.store = tivano::BusinessStore::InMemory(tivano::OrderBookLibraries());
        enumerations_.clear();
    }

    // Also runs when Connect() was never called, because OrdersAnswering starts with it. The
    // connection is dropped before the base fixture takes down what it stands on.
    void TearDown() override {
        tivano::UnregisterBusinessClasses(StockLibrary());
        connection_.reset();
        D4ConnectionTest::TearDown();
    }

    // Serves the libraries with the behaviour as the test has set it.
    void Connect() {
        for (const tivano::LibraryDescription& library : tivano::OrderBookLibraries()) {
            AddLibrary(At("DQX/" + KCString(library.path).AsUTF8()), library);
        }
        AddLibrary(At("DQX/stock.dll"), StockLibrary());
        // An object operand without a value is a new object of its class.
        tivano::RegisterBusinessClasses(StockLibrary(), nullptr);
        connection_ = Open();
        // A fatal assertion in a helper leaves only the helper, so the test itself runs on with
        // the connection it got.
        ASSERT_TRUE(connection_->vIsValid());
        // Takes away whatever errors opening left behind, so that later checks see only those of
        // their own step.
        TakeErrors();
    }

    // The expectation records a missing class but does not stop the test: the null pointer is
    // still returned to the caller.
    D4Class* ClassOf(const ZTXString& name) const {
        auto* found = static_cast<D4Class*>(connection_->GetClassP(name, false));
        EXPECT_NE(found, nullptr) << KCString(name).AsUTF8();
        return found;
    }

    // Answers `operation` with a new enumeration of orders numbered by
    // `numbers`, kept for the test to read its fetch sizes.
    void AnswerOrders(const std::u16string& operation, std::vector<LONG> numbers) {
        // The numbers are captured by value because the answer runs after this method has
        // returned. Each call adds one enumeration, so the size of `enumerations_` counts the
        // answered calls and back() belongs to the latest.
        behaviour_.answers[operation] = [this, numbers](std::span<const VARIANT>) {
            std::vector<com::Ptr<IDispatch>> orders;
            for (LONG number : numbers) {
                orders.push_back(Numbered(OrderManager(), u"Order", u"OrderId", number));
            }
            enumerations_.push_back(tivano::NewEnumeration(std::move(orders)));
            return com::Variant(enumerations_.back().Get());
        };
    }

    // A connection of its own whose "listOrders" answers `orders`; its
    // order class.
    D4Class* OrdersAnswering(const std::vector<LONG>& orders) {
        // The test framework has already run SetUp(), so this closes that round and opens another;
        // the last round is closed by the framework's own TearDown(). The answer is set before
        // Connect(). A class pointer from an earlier call came from a connection that is now
        // dropped and must not be used any more.
        TearDown();
        SetUp();
        AnswerOrders(u"listOrders", orders);
        Connect();
        return ClassOf(u"sales.Order");
    }

    // The number of a key of `order` over its customer that the list
    // operation answers.
    static unsigned CustomerKey(D4Class& order) {
        const ZTXString customer[] = {u"CustomerNo"};
        EXPECT_TRUE(order.AddKey(u"methodName=listOrders", customer, false).IsSuccess());
        // The added key stands last, so its number is one less than the new count.
        return order.GetNbKey() - 1;
    }

    ConnectionPtr connection_;
    // Holds a reference to each enumeration, so that its fetch sizes can still be read once the
    // iterator has let go of it.
    std::vector<com::Ptr<IDispatch>> enumerations_;
};

// ---- List iterator

TEST_F(D4IteratorTest, AListCallsItsOperationOncePerWalkAndHintsTheFetchSizeOnce) {
    // `hints` lists the fetch sizes that one enumeration was told, in order: 25 asked for gives
    // {25}, and 0 gives an empty list because no hint is passed on.
    struct Case {
        const char* name;
        std::vector<LONG> orders;
        unsigned fetchSize;
        std::vector<LONG> hints;
    };
    const Case cases[] = {
        {"an empty enumeration", {}, 25, {25}},
        {"three orders", {4, 5, 6}, 25, {25}},
        {"no fetch size is no hint", {7, 8}, 0, {}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        D4Class* order = OrdersAnswering(row.orders);
        ZTXIterator iterator = order->vGetIterator(u"", u"", row.fetchSize);
        ASSERT_TRUE(iterator.IsValid());
        EXPECT_EQ(journal_->CallCount(u"listOrders"), 0) << "called before the first step";
        // The second walk shows that Reset() leads to a fresh call: after walk 2 there are two
        // calls and two enumerations, each with its own hints.
        for (int walk = 1; walk <= 2; ++walk) {
            const Walk seen = WalkAll(iterator, u"OrderId");
            EXPECT_EQ(seen.values, row.orders);
            EXPECT_EQ(seen.end.GetCode(), kEndOfData);
            EXPECT_FALSE(iterator.GetObject().IsValid()) << "an object after the end";
            // This extra step comes before the calls are counted, so the count below also proves
            // that stepping past the end does not call the operation again.
            EXPECT_EQ(iterator.GetNext().GetCode(), kEndOfData) << "a step after the end";
            EXPECT_EQ(journal_->CallCount(u"listOrders"), walk);
            ASSERT_EQ(enumerations_.size(), static_cast<std::size_t>(walk));
            // A walk over three orders takes four steps and this test adds a fifth, yet the
            // enumeration must have been told 25 just once.
            EXPECT_EQ(tivano::FetchSizesOf(enumerations_.back().Get()), row.hints);
            EXPECT_FALSE(iterator.Reset().IsError());
        }
    }
}

TEST_F(D4IteratorTest, AFailedListCallIsTheStepsStatusAndEndsTheWalkUntilAReset) {
    behaviour_.failures[u"listOrders"] = tivano::JavaException{u"java.lang.RuntimeException: down"};
    Connect();
    ZTXIterator iterator = ClassOf(u"sales.Order")->vGetIterator(u"", u"", 10);
    const ZTXStatus failed = iterator.GetNext();
    EXPECT_TRUE(failed.IsError());
    EXPECT_NE(failed.GetCode(), kEndOfData);
    // The failure is given once. The next step reports a plain end without trying the manager
    // again, which is why the count below is still 1.
    EXPECT_EQ(iterator.GetNext().GetCode(), kEndOfData);
    EXPECT_EQ(journal_->CallCount(u"listOrders"), 1);
    EXPECT_EQ(ZTXAdapter::gGetErrorCount(), 0u) << "a step's failure is not a global error";
    // Only the reset makes the iterator willing to call again; the failure is still set, so the
    // second attempt fails as well and the count rises to 2.
    iterator.Reset();
    EXPECT_TRUE(iterator.GetNext().IsError());
    EXPECT_EQ(journal_->CallCount(u"listOrders"), 2);
}

// ---- One object by a key whose operation is a list

TEST_F(D4IteratorTest, AnObjectByAListKeyIsTheListsOnlyObject) {
    struct Case {
        const char* name;
        std::vector<LONG> orders;
        LONG found;  // -1: no object
        std::vector<LONG> codes;
    };
    // Finding no order is no error, just an invalid object. From two orders on the key is
    // ambiguous: no object is given, not even the first, and 3068 is reported.
    const Case cases[] = {
        {"none", {}, -1, {}},
        {"one", {4}, 4, {}},
        {"two", {4, 5}, -1, {3068}},
        {"more than two", {4, 5, 6}, -1, {3068}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        D4Class* order = OrdersAnswering(row.orders);
        // The key value is given as text but reaches the manager as the number 12, as the expected
        // call shows.
        const ZTXObject found = order->vGetObject(CustomerKey(*order), {ZTXData(u"12")});
        EXPECT_EQ(found.IsValid() ? found.GetData(u"OrderId").AsInteger(-1) : -1, row.found);
        EXPECT_EQ(Codes(TakeErrors()), row.codes);
        // The key's value bounds the range of customers from both ends;
        // the orders' range stays open.
        EXPECT_EQ(journal_->CallsOf({u"listOrders"}),
                  std::vector<std::u16string>{u"listOrders(0, 0, 2147483647, 12, 12)"});
        ASSERT_EQ(enumerations_.size(), 1u);
        // Two objects are enough to tell a unique match from an ambiguous one, so 2 is hinted even
        // when the list has three orders.
        EXPECT_EQ(tivano::FetchSizesOf(enumerations_.back().Get()), std::vector<LONG>{2});
    }
}

TEST_F(D4IteratorTest, AnObjectByAListKeyFromTheStoreAndAFailedListSaySo) {
    behaviour_.failures[u"listOrders"] = tivano::JavaException{u"java.lang.RuntimeException: down"};
    Connect();
    D4Class* order = ClassOf(u"sales.Order");
    const unsigned keyNo = CustomerKey(*order);
    EXPECT_FALSE(order->vGetObject(keyNo, {ZTXData(3)}).IsValid());
    const ZTXStatus failed = TakeErrors();
    EXPECT_TRUE(failed.IsError());
    // A failed call must not be mistaken for an ambiguous key, which also gives no object.
    EXPECT_FALSE(failed.Is(3068));
    // A value that is no customer number never reaches the manager.
    EXPECT_FALSE(order->vGetObject(keyNo, {ZTXData(u"three")}).IsValid());
    EXPECT_FALSE(TakeErrors().IsSuccess());
    // Still the one call made for the key value 3; the text "three" was turned down before it
    // could become a second.
    EXPECT_EQ(journal_->CallCount(u"listOrders"), 1);

    // Starts over without the failure and without an answer for listOrders, so the store serves
    // the call. The lookup succeeds only while the sample data has exactly one order for customer
    // 3, since a second would give 3068.
    TearDown();
    SetUp();
    Connect();
    order = ClassOf(u"sales.Order");
    const ZTXObject stored = order->vGetObject(CustomerKey(*order), {ZTXData(3)});
    ASSERT_TRUE(stored.IsValid());
    EXPECT_EQ(stored.GetData(u"CustomerNo").AsInteger(-1), 3);
    EXPECT_EQ(Codes(TakeErrors()), std::vector<LONG>{});
}

// ---- Show iterator

TEST_F(D4IteratorTest, AShowDeliversItsOneObjectAgainAfterAResetWithoutANewCall) {
    struct Case {
        const char* condition;
        std::vector<LONG> orders;
    };
    // An order that does not exist gives an empty walk ending in kEndOfData, not a failure.
    const Case cases[] = {{"OrderId=2", {2}}, {"OrderId=99", {}}};
    Connect();
    for (const Case& row : cases) {
        SCOPED_TRACE(row.condition);
        // Both rows share one connection, so the journal is emptied to let each row count its
        // calls from zero.
        journal_->calls.clear();
        const std::string condition = row.condition;
        ZTXIterator iterator =
            ClassOf(u"sales.Order")
                ->vGetIterator(ZTXString(condition.begin(), condition.end()), u"", 0);
        ASSERT_TRUE(iterator.IsValid());
        EXPECT_FALSE(iterator.GetObject().IsValid()) << "an object before the first step";
        for (int walk = 0; walk < 2; ++walk) {
            const Walk seen = WalkAll(iterator, u"OrderId");
            EXPECT_EQ(seen.values, row.orders);
            EXPECT_EQ(seen.end.GetCode(), kEndOfData);
            iterator.Reset();
        }
        // Two walks, one call: the iterator keeps the result across the reset. For order 99 this
        // means that finding nothing is remembered too, and is not asked for again.
        EXPECT_EQ(journal_->CallCount(u"showOrder"), 1);
    }
}

// ---- Array iterator

TEST_F(D4IteratorTest, AKeyArrayAddsTheKeysItWasGivenEvenWhenTheCallersTuplesChangeAfterwards) {
    // This answer gives orders 1 and 3 whatever keys were added, so the walked values alone prove
    // nothing about the keys. The journal at the end of the test does.
    AnswerOrders(u"getIterator", {1, 3});
    Connect();
    D4Class* order = ClassOf(u"sales.Order");
    unsigned keyNo = 0;
    // Looks the key up by its name, so the test does not depend on where it stands among the keys
    // of the class.
    while (keyNo < order->GetNbKey() && order->GetKeyP(keyNo)->GetName() != u"showOrder") {
        ++keyNo;
    }
    ASSERT_LT(keyNo, order->GetNbKey());
    ZTXIterator iterator;
    {
        // The tuples are changed, emptied and destroyed before the first step. An iterator that
        // kept a reference to them would add key 42 or read freed memory instead of adding 1 and
        // 3.
        std::vector<std::vector<ZTXData>> tuples = {{ZTXData(LONG{1}, ZTX::kInteger)},
                                                    {ZTXData(LONG{3}, ZTX::kInteger)}};
        iterator = order->vGetIterator(keyNo, tuples, 5);
        tuples[0][0] = ZTXData(LONG{42}, ZTX::kInteger);
        tuples.clear();
    }
    ASSERT_TRUE(iterator.IsValid());
    for (int walk = 1; walk <= 2; ++walk) {
        const Walk seen = WalkAll(iterator, u"OrderId");
        EXPECT_EQ(seen.values, (std::vector<LONG>{1, 3}));
        EXPECT_EQ(seen.end.GetCode(), kEndOfData);
        iterator.Reset();
    }
    // Each walk adds all its keys before it asks for the iterator, and the walk after the reset
    // adds them again.
    EXPECT_EQ(
        journal_->CallsOf({u"addshowOrder", u"getIterator"}),
        (std::vector<std::u16string>{u"addshowOrder(1)", u"addshowOrder(3)", u"getIterator()",
                                     u"addshowOrder(1)", u"addshowOrder(3)", u"getIterator()"}));
    // The front enumeration belongs to the first walk; it was told the fetch size of 5 once,
    // although two orders were read from it.
    EXPECT_EQ(tivano::FetchSizesOf(enumerations_.front().Get()), std::vector<LONG>{5});
}

// Whether the manager takes the keys in one call is known once it runs: a
// manager that cannot start makes an empty iterator and a status, never an
// exception out of the request.
TEST_F(D4IteratorTest, AKeyArrayOverAManagerThatCannotStartIsAnEmptyIteratorAndAStatus) {
    struct Case {
        const char* what;
        // Changes the behaviour in place, so it has to run after SetUp() and before Connect().
        std::function<void(tivano::ManagerBehaviour&)> spoil;
    };
    const Case cases[] = {
        {"its initialisation throws",
         [](tivano::ManagerBehaviour& behaviour) {
             behaviour.failures[u"initialize"] =
                 tivano::JavaException{u"java.lang.IllegalStateException: no back end"};
         }},
        {"it lacks a required method",
         [](tivano::ManagerBehaviour& behaviour) { behaviour.missing.push_back(u"close"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        c.spoil(behaviour_);
        Connect();
        D4Class* order = ClassOf(u"sales.Order");
        const unsigned keyNo = 0;
        // Guards the fixed key number 0: if another key came first, the test would stop here
        // instead of checking the wrong operation.
        ASSERT_EQ(order->GetKeyP(keyNo)->GetName(), u"showOrder");
        const std::vector<std::vector<ZTXData>> tuples = {{ZTXData(LONG{1}, ZTX::kInteger)}};
        // Declared outside the assertion so that the iterator can still be examined after the
        // assignment inside it.
        ZTXIterator iterator;
        EXPECT_NO_THROW(iterator = order->vGetIterator(keyNo, tuples, 5));
        EXPECT_FALSE(iterator.IsValid());
        const ZTXStatus errors = TakeErrors();
        // Exactly one status is expected, so the same failed start must not be reported again on
        // the way out.
        ASSERT_EQ(errors.GetNbStatus(), 1u);
        EXPECT_GE(errors.GetVal(0).type, ZTX::kError);
        EXPECT_EQ(errors.GetVal(0).code, 3016);
        EXPECT_EQ(journal_->CallCount(u"addshowOrder"), 0);
    }
}

// ---- Library list iterator

class D4DllListTest : public D4IteratorTest {
  protected:
    const tivano::ManagerDescription& Stock() const { return stock_.managers[0]; }

    // The library answers from a server of `count` items numbered from 1.
    void ServeItems(int count) {
        // The server is given a function that builds the items, not a finished list. It captures
        // `this` and uses Stock(), so the server must not be used after the fixture is gone.
        server_ = std::make_shared<tivano::LibraryListServer>([this, count] {
            tivano::LibraryListServer::Elements items;
            for (int i = 1; i <= count; ++i) {
                items.push_back(Numbered(Stock(), u"Item", u"ItemNo", i));
            }
            return items;
        });
        // Arguments 1 to 3 are SetSize, CallID and SetComplete in the operand order of listItems;
        // argument 0, the warehouse, does not affect the answer. SysStringLen takes the length
        // from the BSTR itself and gives 0 for a null one.
        behaviour_.answers[u"listItems"] = [this](std::span<const VARIANT> arguments) {
            const auto batch = server_->Answer(
                arguments[1].lVal, arguments[2].lVal,
                std::u16string(arguments[3].bstrVal, SysStringLen(arguments[3].bstrVal)));
            return com::Variant(tivano::NewLibraryListResult(Stock(), u"ItemList", batch).Get());
        };
    }

    // The library answers the batches in turn, then no object.
    void ScriptBatches(std::vector<tivano::LibraryListServer::Batch> batches) {
        // The position is shared through a pointer because the lambda cannot change what it
        // captured by value, and copies of the callback must still advance the same counter.
        auto next = std::make_shared<std::size_t>(0);
        behaviour_.answers[u"listItems"] = [this, batches, next](std::span<const VARIANT>) {
            // An empty variant stands for a call that returned no object; a script without batches
            // gives it on the first call.
            if (*next >= batches.size()) {
                return com::Variant();
            }
            return com::Variant(
                tivano::NewLibraryListResult(Stock(), u"ItemList", batches[(*next)++]).Get());
        };
    }

    ZTXIterator Items(LONG setSize) {
        D4Class* item = ClassOf(u"test.Item");
        EXPECT_NE(item, nullptr);
        D4Operation* operation = item->GetListOperation();
        EXPECT_NE(operation, nullptr);
        EXPECT_EQ(operation->GetOpType(), D4Operation::kLibraryList);
        // The values follow the operand order of listItems. The zeros for SetSize and CallID are
        // only starting values: the set size comes from the separate argument, and the calls in
        // the journal show it in the place of the first zero.
        return operation->GetIterator({ZTXData(u"W1"), ZTXData(LONG{0}, ZTX::kInteger),
                                       ZTXData(LONG{0}, ZTX::kInteger), ZTXData(u"N")},
                                      setSize);
    }

    // Kept as a member because Stock() hands out references into it, which would dangle if the
    // library were built afresh for each use.
    tivano::LibraryDescription stock_ = StockLibrary();
    std::shared_ptr<tivano::LibraryListServer> server_;
};

TEST_F(D4DllListTest, ALibraryListCallsForEachBatchWithTheIdentifierItWasGiven) {
    struct Case {
        const char* name;
        int items;
        LONG setSize;
        std::vector<std::u16string> calls;
    };
    // A CallID of 0 opens a set, and the later calls repeat the identifier the answer gave. With 5
    // items and a set size of 2 the batches are 1-2, 3-4 and 5, so the first call carries 0 and
    // the next two carry 1.
    const Case cases[] = {
        {"one batch", 3, 5, {u"listItems(W1, 5, 0, N)"}},
        {"three batches",
         5,
         2,
         {u"listItems(W1, 2, 0, N)", u"listItems(W1, 2, 1, N)", u"listItems(W1, 2, 1, N)"}},
        {"no set size takes 50", 3, 0, {u"listItems(W1, 50, 0, N)"}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        ServeItems(row.items);
        Connect();
        ZTXIterator iterator = Items(row.setSize);
        const Walk seen = WalkAll(iterator, u"ItemNo");
        std::vector<LONG> expected;
        for (int i = 1; i <= row.items; ++i) {
            expected.push_back(i);
        }
        EXPECT_EQ(seen.values, expected);
        EXPECT_EQ(seen.end.GetCode(), kEndOfData);
        EXPECT_EQ(iterator.GetNext().GetCode(), kEndOfData);
        EXPECT_EQ(journal_->CallsOf({u"listItems"}), row.calls);
        // No call with "T" is among those expected, so the set is closed by delivering its last
        // batch.
        EXPECT_EQ(server_->OpenSets(), 0u);
    }
}

// The sample customers through the stand-in's own library list over its
// store: each set numbered by the call that opened it, and a set left in
// the middle ended with "T".
TEST_F(D4IteratorTest, TheSampleCustomersComeInBatchesOfTheSetSizeUnderTheirCallIdentifier) {
    Connect();
    ZTXIterator iterator =
        ClassOf(u"sales.Customer")->vGetIterator(u"methodName=listCustomersInBatches", u"", 2);
    ASSERT_TRUE(iterator.IsValid());
    const Walk whole = WalkAll(iterator, u"CustomerId");
    EXPECT_EQ(whole.values, (std::vector<LONG>{1, 2, 3}));
    EXPECT_EQ(whole.end.GetCode(), kEndOfData);
    iterator.Reset();
    // One step into a batch of two leaves the set open, so the reset that follows has to end it
    // with a "T" call.
    ASSERT_TRUE(iterator.GetNext().IsSuccess());
    iterator.Reset();
    EXPECT_EQ(WalkAll(iterator, u"CustomerId").values, (std::vector<LONG>{1, 2, 3}));
    // Three customers in sets of two take two calls for a full walk. The identifiers count the
    // sets opened, not all calls: the first, third and fifth call open sets 1, 2 and 3. The fourth
    // call is the reset ending set 2.
    EXPECT_EQ(journal_->CallsOf({u"listCustomersInBatches"}),
              (std::vector<std::u16string>{
                  u"listCustomersInBatches(2, 0, N)", u"listCustomersInBatches(2, 1, N)",
                  u"listCustomersInBatches(2, 0, N)", u"listCustomersInBatches(2, 2, T)",
                  u"listCustomersInBatches(2, 0, N)", u"listCustomersInBatches(2, 3, N)"}));
    EXPECT_EQ(Codes(TakeErrors()), std::vector<LONG>{});
}

TEST_F(D4DllListTest, AResetInAnUnfinishedBatchReleasesTheSetBeforeTheNextWalk) {
    ServeItems(5);
    Connect();
    {
        // The block bounds the life of the iterator, so that the checks after it see what its
        // destruction does to a walk left in the middle.
        ZTXIterator iterator = Items(2);
        ASSERT_FALSE(iterator.GetNext().IsError());
        // With one of five items read, the reset itself sends the "T" for set 1. The server has no
        // open set even before the next walk begins.
        EXPECT_FALSE(iterator.Reset().IsError());
        EXPECT_EQ(server_->OpenSets(), 0u);
        const Walk seen = WalkAll(iterator, u"ItemNo");
        EXPECT_EQ(seen.values, (std::vector<LONG>{1, 2, 3, 4, 5}));
        EXPECT_EQ(journal_->CallsOf({u"listItems"}),
                  (std::vector<std::u16string>{u"listItems(W1, 2, 0, N)", u"listItems(W1, 2, 1, T)",
                                               u"listItems(W1, 2, 0, N)", u"listItems(W1, 2, 2, N)",
                                               u"listItems(W1, 2, 2, N)"}));
        // A reset after a finished walk has nothing to release.
        iterator.Reset();
        // Five calls so far: one batch and its release, then three batches for the full walk. The
        // reset after the finished walk adds none.
        EXPECT_EQ(journal_->CallCount(u"listItems"), 5);
        // Opens set 3 and leaves it unfinished, so the end of the block has something to release.
        ASSERT_FALSE(iterator.GetNext().IsError());
    }
    // Nor does the walk that is dropped in the middle keep the set.
    EXPECT_EQ(server_->OpenSets(), 0u);
    EXPECT_EQ(journal_->CallsOf({u"listItems"}).back(), u"listItems(W1, 2, 3, T)");
    EXPECT_EQ(ZTXAdapter::gGetErrorCount(), 0u);
}

TEST_F(D4DllListTest, AResultOfTheWrongShapeIsReportedOnceAndEndsTheWalk) {
    using Batch = tivano::LibraryListServer::Batch;
    // The last four fields are the details expected in the context of the error status; they
    // describe the answer that was refused, not the ones before it.
    struct Case {
        const char* name;
        std::vector<Batch> batches;
        std::vector<LONG> items;  // given before the failure
        bool returned;
        LONG callId;
        std::u16string setComplete;
        LONG size;
    };
    auto items = [this](std::vector<LONG> numbers) {
        tivano::LibraryListServer::Elements elements;
        for (LONG number : numbers) {
            elements.push_back(Numbered(Stock(), u"Item", u"ItemNo", number));
        }
        return elements;
    };
    // A set with more to come cannot go on under identifier 0, which would open a new set, nor
    // from an empty batch, which could repeat forever. An answer is checked before its items are
    // given: the first and third rows hold item 1, yet the walk gives nothing. In the last row
    // items 1 and 2 come from a good batch, and the empty one after it fails, hence size 0.
    const Case cases[] = {
        {"call identifier 0 with more to come", {{0, u"N", items({1})}}, {}, true, 0, u"N", 1},
        {"nothing with more to come", {{4, u"N", {}}}, {}, true, 4, u"N", 0},
        {"neither Y nor N", {{4, u"X", items({1})}}, {}, true, 4, u"X", 1},
        {"no result", {}, {}, false, 0, u"N", 0},
        {"a set that never completes",
         {{4, u"N", items({1, 2})}, {4, u"N", {}}},
         {1, 2},
         true,
         4,
         u"N",
         0},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        ScriptBatches(row.batches);
        Connect();
        ZTXIterator iterator = Items(3);
        const Walk seen = WalkAll(iterator, u"ItemNo");
        EXPECT_EQ(seen.values, row.items);
        EXPECT_EQ(seen.end.GetCode(), 3059);
        EXPECT_EQ(ContextText(seen.end, 0, u"bd"), row.returned ? u"TRUE" : u"FALSE");
        EXPECT_EQ(ContextText(seen.end, 0, u"callId"), Text(row.callId));
        EXPECT_EQ(ContextText(seen.end, 0, u"setComplete"), row.setComplete);
        EXPECT_EQ(ContextText(seen.end, 0, u"size"), Text(row.size));
        // The rows need different numbers of calls, so the count is taken here and compared again
        // after one more step.
        const int calls = journal_->CallCount(u"listItems");
        EXPECT_EQ(iterator.GetNext().GetCode(), kEndOfData);
        EXPECT_EQ(journal_->CallCount(u"listItems"), calls) << "called after the failure";
    }
}

// ---- NetChange iterator

// A delta that walks its requests from `request` up to the server's.
class RequestWalk : public ZTXDelta, public D4RequestWalk {
  public:
    // Takes the place of a started delta: it has no properties, is its own delta, and lets a test
    // choose both the request to start from and the number the server claims.
    RequestWalk(ZTXConnection& connection, LONG request, LONG server)
        : ZTXDelta(connection, ZTXCollection<ZTXProperty>()), request_(request), server_(server) {}

    ZTXDelta& GetDelta() override { return *this; }
    LONG GetRequestNumber() const override { return request_; }
    LONG GetServerRequestNumber() override { return server_; }
    void IncRequestNumber() override { ++request_; }
    // Only counted, so that a test can tell how often a walk asks for this update.
    void UpdateFromField() override { ++fromUpdates_; }

    // Moved on by the iterator through IncRequestNumber(); tests read it afterwards to see where
    // the walk stopped.
    LONG request_;
    LONG server_;
    int fromUpdates_ = 0;
};

class D4NetChangeTest : public D4IteratorTest {
  protected:
    const tivano::ManagerDescription& Stock() const { return stock_.managers[0]; }

    // `operation` answers, for each request, the changes `changes` gives
    // ("I", "U" or "D" for an item numbered by the request), and notes
    // the request numbers it was given.
    void AnswerChanges(const std::u16string& operation, unsigned requestAt,
                       std::map<LONG, std::u16string> changes) {
        // `requestAt` is the position of RequestNumber among the operands of `operation` and must
        // match StockLibrary(). A request that has no entry in `changes` is still noted and
        // answers an empty enumeration, not an error.
        behaviour_.answers[operation] = [this, requestAt,
                                         changes](std::span<const VARIANT> arguments) {
            const LONG request = arguments[requestAt].lVal;
            requests_.push_back(request);
            std::vector<com::Ptr<IDispatch>> items;
            auto found = changes.find(request);
            if (found != changes.end()) {
                com::Ptr<IDispatch> item = Numbered(Stock(), u"Item", u"ItemNo", request);
                // The previous image carries the negated number, so request 7 has item 7 now and
                // item -7 before, and the two cannot be confused.
                com::Ptr<IDispatch> previous = Numbered(Stock(), u"Item", u"ItemNo", -request);
                tivano::AsBusinessObject(item.Get())->SetChange(found->second, previous);
                items.push_back(item);
            }
            return com::Variant(tivano::NewEnumeration(std::move(items)).Get());
        };
    }

    // The iterator works on `walk` itself, so the walk must outlive it; the tests declare the walk
    // first, which makes the iterator go first.
    ZTXIterator Changes(const std::u16string& name, RequestWalk& walk) {
        D4Class* item = ClassOf(u"test.Item");
        EXPECT_NE(item, nullptr);
        D4Operation* operation = item->GetManager().GetOperation(name);
        EXPECT_NE(operation, nullptr);
        std::vector<ZTXData> values;
        // Starts from the default of every input operand and then overwrites three of them at
        // positions looked up by name. That lets the same code serve both operations, whose
        // operands are in a different order.
        for (unsigned i = 0; i < operation->GetNbInOperand(); ++i) {
            values.push_back(operation->GetOperand(i)->DefaultValue());
        }
        values[operation->GetOperand(D4Operand::subscriptionIDName)->GetPosition()] =
            ZTXData(u"S1");
        values[operation->GetOperand(D4Operand::storeIDName)->GetPosition()] = ZTXData(u"Stock");
        values[operation->GetOperand(D4Operand::requestNumberName)->GetPosition()] =
            ZTXData(walk.request_, ZTX::kInteger);
        return operation->GetIterator(walk, values, 10);
    }

    tivano::LibraryDescription stock_ = StockLibrary();
    // SetUp() does not clear this list, so a test with several rows has to do it for each row.
    std::vector<LONG> requests_;
};

TEST_F(D4NetChangeTest, AWalkAsksForEachRequestUpToTheServersWhereverTheOperationTakesIt) {
    struct Case {
        const char* operation;
        unsigned requestAt;
    };
    const Case cases[] = {{"getItemChanges", 1}, {"getStockChanges", 3}};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.operation);
        TearDown();
        SetUp();
        requests_.clear();
        const std::string name = row.operation;
        const ZTXString operation(name.begin(), name.end());
        // Request 6 has no changes on purpose: the walk must pass over it to reach request 7 and
        // not take its empty answer for the end.
        AnswerChanges(operation, row.requestAt, {{5, u"I"}, {7, u"U"}});
        Connect();
        RequestWalk walk(*connection_, 5, 7);
        ZTXIterator iterator = Changes(operation, walk);
        ASSERT_TRUE(iterator.IsValid());
        std::vector<int> kinds;
        while (!iterator.GetNext().IsError()) {
            auto* change = dynamic_cast<ZTXDeltaObject*>(iterator.GetObject().GetInternalP());
            ASSERT_NE(change, nullptr);
            kinds.push_back(change->GetDeltaType());
            // Stops the loop if the iterator keeps repeating changes instead of ending.
            ASSERT_LT(kinds.size(), 10u);
        }
        EXPECT_EQ(kinds, (std::vector<int>{1, 2}));
        EXPECT_EQ(requests_, (std::vector<LONG>{5, 6, 7}));
        // The number stays at the server's 7 and is not moved past it, although request 7 has been
        // asked for. The update is requested once for the whole walk, not once for each of the
        // three requests.
        EXPECT_EQ(walk.request_, 7);
        EXPECT_EQ(walk.fromUpdates_, 1);
    }
}

TEST_F(D4NetChangeTest, AnUpdateShowsTheValuesBeforeAndAfterAndADeletionItsPreviousImage) {
    AnswerChanges(u"getItemChanges", 1, {{3, u"U"}, {4, u"D"}});
    Connect();
    RequestWalk walk(*connection_, 3, 4);
    ZTXIterator iterator = Changes(u"getItemChanges", walk);
    struct Expected {
        int kind;
        bool before;
        bool after;
    };
    // Kinds 2 and 3 belong to the changes "U" and "D" set above; the test before this one shows 1
    // for "I". A deleted item has no image after the change, so only the one before is valid.
    const Expected expected[] = {{2, true, true}, {3, true, false}};
    for (const Expected& row : expected) {
        ASSERT_FALSE(iterator.GetNext().IsError());
        auto* change = dynamic_cast<ZTXDeltaObject*>(iterator.GetObject().GetInternalP());
        ASSERT_NE(change, nullptr);
        EXPECT_EQ(change->GetDeltaType(), row.kind);
        EXPECT_EQ(change->GetBefore().IsValid(), row.before);
        EXPECT_EQ(change->GetAfter().IsValid(), row.after);
    }
    EXPECT_EQ(iterator.GetNext().GetCode(), kEndOfData);
}

TEST_F(D4NetChangeTest, TheWalkStopsAtTheServersRequestWhateverNumberItStartsFrom) {
    struct Case {
        const char* name;
        LONG request;
        LONG server;
        std::vector<LONG> requests;
    };
    // Each row makes exactly one call: the starting request is asked for even when it is at or
    // past the server's number. A negative start also stops after one call and does not count up
    // to 7. The most negative number is written as a subtraction because 2147483648 alone does not
    // fit an int.
    const Case cases[] = {
        {"already at the server's", 7, 7, {7}},
        {"beyond the server's", 9, 7, {9}},
        {"a negative number", -5, 7, {-5}},
        {"the most negative number", -2147483647 - 1, 7, {-2147483647 - 1}},
        {"a server without a number", 3, -1, {3}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        requests_.clear();
        AnswerChanges(u"getItemChanges", 1, {});
        Connect();
        RequestWalk walk(*connection_, row.request, row.server);
        ZTXIterator iterator = Changes(u"getItemChanges", walk);
        EXPECT_EQ(iterator.GetNext().GetCode(), kEndOfData);
        EXPECT_EQ(requests_, row.requests);
    }
}

TEST_F(D4NetChangeTest, ADeltaNotStartedFailsItsFirstStepWithoutACall) {
    AnswerChanges(u"getItemChanges", 1, {});
    Connect();
    // Request 0 marks a delta that was not started. Unlike the negative numbers in the test above,
    // which are still asked for once, it must not reach the manager.
    RequestWalk walk(*connection_, 0, 7);
    ZTXIterator iterator = Changes(u"getItemChanges", walk);
    const ZTXStatus status = iterator.GetNext();
    EXPECT_EQ(status.GetSeverity(), ZTX::kFatal);
    EXPECT_EQ(status.GetCode(), -1);
    ASSERT_GT(status.GetNbStatus(), 0u);
    // Compares with the adapter's own message, so a change in its wording does not break the test.
    EXPECT_EQ(status.GetVal(0).text, D4Adapter::GetMessage(12075));
    EXPECT_TRUE(requests_.empty());
}

}  // namespace
