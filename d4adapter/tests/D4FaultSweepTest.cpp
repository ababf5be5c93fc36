// A framework session over the sample order book while the integration
// layer fails: one late-bound call at a time, each Java exception text the
// mapping knows, and the layer's server gone from some call on.  Each run
// must end in the statuses the mapping gives, never crash or throw past
// the session, and leave the store with the whole commit or none of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "BusinessObjects.h"
#include "BusinessStore.h"
#include "D4ConnectionFixture.h"
#include "FakeDispatch.h"
#include "KCString.h"
#include "ZTXAdapter.h"
#include "ZTXCommFailureException.h"
#include "ZTXDelta.h"
#include "ZTXService.h"
#include "ZTXTransaction.h"

namespace {

// A step that got no connection, object, iterator or delta: the reasons
// are on the framework's error list, which the step's status takes up.
ZTXStatus Missing() {
    return ZTXStatus(ZTX::kError, -1);
}

std::string Utf8(const ZTXString& text) {
    return KCString(text).AsUTF8();
}

// What one run of the session showed and how it ended.
struct SessionRun {
    // "step: what it showed", in order, and how many lines there were when
    // each step began.
    std::vector<std::string> lines;
    std::map<std::string, std::size_t> linesAtStart;
    // The step that failed, empty when every step ran; its status and
    // what the framework's error list held then.
    std::string failedStep;
    ZTXStatus failure;
    // A ZTXCommFailureException reached the session.
    bool lost = false;
    bool committed = false;
    // The commit's status.
    ZTXStatus commit;
};

// What the store holds after a run, read from the store itself.
struct StoreState {
    std::string statusOfOrder2;
    int newOrders = 0;
    std::string cityOfCustomer2;
};

class D4FaultSweepTest : public D4ConnectionTest {
  protected:
    void SetUp() override {
        D4ConnectionTest::SetUp();
        for (tivano::LibraryDescription library : tivano::OrderBookLibraries()) {
            const std::string path = At("DQX/" + KCString(library.path).AsUTF8());
            library.path = KCString::FromUTF8(path).str();
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
            ASSERT_TRUE(tivano::WriteManagerLibrary(library)) << path;
            // A new object is made from its class.
            tivano::RegisterBusinessClasses(library, nullptr);
            libraries_.push_back(std::move(library));
        }
    }

    void TearDown() override {
        tivano::SetLateBoundFaults();
        for (const tivano::LibraryDescription& library : libraries_) {
            tivano::UnregisterManagers(library);
            tivano::UnregisterBusinessClasses(library);
        }
        D4ConnectionTest::TearDown();
    }

    // A fresh store served by the managers, the faults armed.
    void Serve(const tivano::LateBoundFaults& faults) {
        store_ = tivano::BusinessStore::InMemory(tivano::OrderBookLibraries());
        behaviour_.store = store_;
        journal_->calls.clear();
        for (const tivano::LibraryDescription& library : libraries_) {
            tivano::UnregisterManagers(library);
            tivano::RegisterManagers(library, behaviour_, journal_);
        }
        TakeErrors();
        tivano::SetLateBoundFaults(faults);
    }

    StoreState ReadStore() const {
        StoreState state;
        for (const auto& [id, stored] : store_->Snapshot()) {
            if (stored.classId == u"Customer" && stored.values.at(u"CustomerId") == u"2") {
                state.cityOfCustomer2 = Utf8(stored.values.at(u"City"));
            }
            if (stored.classId != u"Order") {
                continue;
            }
            const auto status = stored.values.find(u"Status");
            const std::string text = status == stored.values.end() ? "" : Utf8(status->second);
            if (stored.values.at(u"OrderId") == u"2") {
                state.statusOfOrder2 = text;
            }
            state.newOrders += text == "New" ? 1 : 0;
        }
        return state;
    }

    SessionRun RunSession();

    // A session over a fresh store with `faults` armed; the store holds
    // the two changes of the order manager's work or neither.
    SessionRun RunWith(const tivano::LateBoundFaults& faults) {
        Serve(faults);
        SessionRun run = RunSession();
        const StoreState store = ReadStore();
        EXPECT_EQ(store.statusOfOrder2 == "Shipped", store.newOrders == 1)
            << "half of a manager's work";
        return run;
    }

    // Runs the session once for each late-bound call k that a session
    // without faults makes: with call k failing, or with the server gone
    // from call k on.  `check` takes each run and the one without faults;
    // the number of calls comes back.
    template <class Check>
    long SweepCalls(bool gone, Check check) {
        const SessionRun clean = RunWith({});
        EXPECT_EQ(clean.failedStep, "");
        EXPECT_TRUE(clean.committed);
        const long calls = tivano::LateBoundCallCount();
        for (long k = 1; k <= calls; ++k) {
            SCOPED_TRACE("call " + std::to_string(k) + " of " + std::to_string(calls));
            tivano::LateBoundFaults faults;
            (gone ? faults.goneFrom : faults.failAt) = k;
            check(RunWith(faults), clean);
        }
        return calls;
    }

    std::shared_ptr<tivano::BusinessStore> store_;
    std::vector<tivano::LibraryDescription> libraries_;
};

// The steps of a session, each ending the run at its first failure.
class Session {
  public:
    Session(D4FaultSweepTest::ConnectionPtr& connection, SessionRun& run)
        : connection_(connection), run_(run) {}

    // Runs `step`; false when it failed (the run then ends).
    template <class Step>
    bool Run(const std::string& name, Step step) {
        ZTXAdapter::gGetError(true);
        run_.linesAtStart[name] = run_.lines.size();
        ZTXStatus status;
        try {
            status = step();
        } catch (const ZTXCommFailureException& lost) {
            run_.lost = true;
            status = lost.GetStatus();
        }
        status.Add(ZTXAdapter::gGetError(true));
        if (!status.IsError() && !run_.lost) {
            return true;
        }
        run_.failedStep = name;
        run_.failure = status;
        return false;
    }

    void Show(const std::string& step, const std::string& what) {
        run_.lines.push_back(step + ": " + what);
    }

    ZTXConnection& Connection() const { return *connection_; }
    ZTXClass& Orders() const { return *connection_->GetClassP(u"sales.Order", false); }

    // Walks an iterator to its end; each object shown by `describe`.
    template <class Describe>
    ZTXStatus Walk(const std::string& step, ZTXIterator& iterator, Describe describe) {
        for (int i = 0; i < 100; ++i) {
            const ZTXStatus next = iterator.GetNext();
            if (next.GetCode() == kEndOfData) {
                return ZTXStatus();
            }
            if (next.IsError()) {
                return next;
            }
            Show(step, describe(iterator.GetObject()));
        }
        return Missing();
    }

  private:
    D4FaultSweepTest::ConnectionPtr& connection_;
    SessionRun& run_;
};

std::string OrderText(const ZTXObject& order) {
    return Utf8(order.GetData(u"OrderId").AsString()) + " " +
           Utf8(order.GetData(u"Status").AsString());
}

std::string ChangeText(const ZTXObject& object) {
    const auto* change = dynamic_cast<const ZTXDeltaObject*>(object.GetInternalP());
    return change == nullptr ? "not a change"
                             : std::to_string(change->GetDeltaType()) + " " +
                                   OrderText(change->GetAfter().IsValid() ? change->GetAfter()
                                                                          : change->GetBefore());
}

// Connect, list the classes, iterate with a condition, get an order by key,
// change it and make another, save both and commit, follow the net changes,
// run a service; then what the framework does when a session ends.
SessionRun D4FaultSweepTest::RunSession() {
    SessionRun run;
    ConnectionPtr connection;
    std::unique_ptr<ZTXTransaction> transaction;
    Session session(connection, run);
    ZTXObject order;
    const std::u16string options =
        u"/DQXPath:" + KCString::FromUTF8(At("DQX")).str() + u" /User:alice /Password:secret";
    const std::pair<std::string, std::function<ZTXStatus()>> steps[] = {
        {"connect",
         [&] {
             connection.reset(
                 static_cast<D4Connection*>(adapter_->vNewConnection(u"sweep", options.c_str())));
             return connection ? ZTXStatus() : Missing();
         }},
        {"classes",
         [&] {
             std::vector<ZTXString> names;
             const ZTXStatus listed = connection->vGetClassList(names);
             session.Show("classes", std::to_string(names.size()));
             return listed;
         }},
        {"iterate",
         [&] {
             ZTXIterator orders =
                 session.Orders().GetIterator(u"methodName=listOrders, CustomerNo=2", u"", 10);
             return orders.IsValid() ? session.Walk("iterate", orders, OrderText) : Missing();
         }},
        {"begin",
         [&] {
             transaction = std::make_unique<ZTXTransaction>(*connection, u"t");
             return transaction->Begin();
         }},
        {"get",
         [&] {
             ZTXClass& orders = session.Orders();
             for (unsigned key = 0; key < orders.GetNbKey(); ++key) {
                 if (orders.GetKeyP(key)->GetName() == u"showOrder") {
                     order = orders.GetObject(key, {ZTXData(2)}, ZTX::SearchScope(3));
                 }
             }
             if (!order.IsValid()) {
                 return Missing();
             }
             session.Show("get", OrderText(order));
             return ZTXStatus();
         }},
        {"change", [&] { return order.SetData(u"Status", ZTXData(u"Shipped")); }},
        // Work of a second manager in the same transaction.
        {"customer",
         [&] {
             ZTXClass& customers = *connection->GetClassP(u"sales.Customer", false);
             ZTXObject customer = customers.GetObject(0u, {ZTXData(2)}, ZTX::SearchScope(3));
             return customer.IsValid() ? customer.SetData(u"City", ZTXData(u"Oslo")) : Missing();
         }},
        {"save", [&] { return order.Save(); }},
        {"new",
         [&] {
             order = session.Orders().NewObject();
             if (!order.IsValid()) {
                 return Missing();
             }
             ZTXStatus set = order.SetData(u"CustomerNo", ZTXData(2));
             set.Add(order.SetData(u"Status", ZTXData(u"New")));
             return set.IsError() ? set : order.Save();
         }},
        {"commit",
         [&] {
             ZTXObjectsStatus objects;
             const ZTXStatus committed = transaction->Commit(objects);
             run.committed = !committed.IsError();
             run.commit = committed;
             return committed;
         }},
        {"changes",
         [&] {
             ZTXCollection<ZTXProperty> properties = adapter_->vGetDeltaProperties();
             properties.Set(u"SubscriptionID", ZTXData(u"SalesFeed"));
             properties.Set(u"RequestNumber", ZTXData(1, ZTX::kInteger));
             std::unique_ptr<ZTXDelta> delta(connection->GetDelta(properties));
             if (!delta) {
                 return Missing();
             }
             ZTXIterator changes =
                 session.Orders().vGetIterator(*delta, u"methodName=listOrders", u"", 0);
             return changes.IsValid() ? session.Walk("changes", changes, ChangeText) : Missing();
         }},
        {"service",
         [&] {
             ZTXCollection<ZTXParameter> parameters;
             bool asynchronous = true;
             ZTXStatus started =
                 connection->vGetServiceInfo(u"Order::confirmOrder", asynchronous, parameters);
             KCSmartPtr<ZTXService> service =
                 connection->vCreateServiceInstance(u"Order::confirmOrder");
             if (started.IsError() || !service) {
                 return started.IsError() ? started : Missing();
             }
             parameters.GetP(u"OrderId")->Set(ZTXData(2));
             parameters.GetP(u"Note")->Set(ZTXData(u"rush"));
             started = service->vStart(false, parameters);
             if (!started.IsError()) {
                 const ZTXData returned = parameters.GetP(u"ReturnValue")->Value();
                 session.Show("service", Utf8(returned.AsObject().GetClassP()->GetName()));
             }
             return started;
         }},
    };
    for (const auto& [name, step] : steps) {
        if (!session.Run(name, step)) {
            break;
        }
    }

    // As the framework ends a session: an open transaction rolled back,
    // objects and connection let go; a lost connection says so again.
    order = ZTXObject();
    if (transaction && transaction->IsOpen()) {
        try {
            transaction->Rollback();
        } catch (const ZTXCommFailureException&) {
            // Already told: the connection is gone.
        }
    }
    transaction.reset();
    connection.reset();
    return run;
}

// The first condition of a status that has a context of that message's
// name; null when none has.  A COM error's contexts begin with its HRESULT
// (12040); a hint (12078) is also all that a lost connection carries.
const ZTXStatus::Condition* WithContext(const ZTXStatus& status, LONG message) {
    for (unsigned i = 0; i < status.GetNbStatus(); ++i) {
        if (status.GetVal(i).FindContext(D4Adapter::GetMessage(message)) != nullptr) {
            return &status.GetVal(i);
        }
    }
    return nullptr;
}

// The text of the context of that message's name, "<none>" without one.
std::string ContextOf(const ZTXStatus& status, LONG message) {
    const ZTXData* value = status.GetContext(D4Adapter::GetMessage(message));
    return value == nullptr ? "<none>" : Utf8(value->AsString());
}

std::string Described(const SessionRun& run) {
    std::string text = run.failedStep + " failed:";
    for (unsigned i = 0; i < run.failure.GetNbStatus(); ++i) {
        text += " " + std::to_string(run.failure.GetVal(i).code) + " " +
                Utf8(run.failure.GetVal(i).text) + ";";
    }
    return text;
}

// The commit spans two managers, the customers' and the orders': a call
// that fails after the first has written its work leaves the commit made
// in part, and the caller is told which managers' work is in the store.
TEST_F(D4FaultSweepTest, EveryLateBoundCallThatFailsEndsInAMappedStatusAndAWholeCommitOrNone) {
    int absorbed = 0;
    int failed = 0;
    int inPart = 0;
    const long calls = SweepCalls(false, [&](const SessionRun& run, const SessionRun& clean) {
        EXPECT_FALSE(run.lost) << "a call failed, the connection stands";
        // The caller is told whether the commit was made, and which part.
        const StoreState store = ReadStore();
        const bool customers = store.cityOfCustomer2 == "Oslo";
        const bool orders = store.newOrders == 1;
        EXPECT_EQ(run.committed, customers && orders) << Described(run);
        if (customers != orders) {
            ++inPart;
            EXPECT_TRUE(run.commit.IsError()) << Described(run);
            EXPECT_EQ(ContextOf(run.commit, 12097), customers ? "Customer" : "Order");
            EXPECT_EQ(ContextOf(run.commit, 12098), customers ? "Order" : "Customer");
        } else {
            EXPECT_EQ(ContextOf(run.commit, 12097), "<none>") << Described(run);
        }
        if (run.failedStep.empty()) {
            ++absorbed;
            EXPECT_EQ(run.lines, clean.lines) << "a failure left the session with other answers";
            return;
        }
        ++failed;
        // The steps before the failed one showed what they show without it.
        const std::size_t shown = run.linesAtStart.at(run.failedStep);
        ASSERT_EQ(shown, clean.linesAtStart.at(run.failedStep));
        EXPECT_TRUE(std::equal(run.lines.begin(), run.lines.begin() + shown, clean.lines.begin()));
        const ZTXStatus::Condition* com = WithContext(run.failure, 12040);
        ASSERT_NE(com, nullptr) << Described(run);
        EXPECT_EQ(com->code, 3016) << Described(run);
    });
    // The faults came, and one of them struck between the two managers'
    // commits.
    EXPECT_GT(failed, 0);
    EXPECT_GT(inPart, 0);
    std::cout << calls << " late-bound calls failed in turn: " << failed
              << " ended the session in a status (" << inPart << " a commit made in part), "
              << absorbed << " were absorbed\n";
}

// A Java exception of each kind the mapping tells apart, thrown by the
// layer when the framework asks for an order by its key.
TEST_F(D4FaultSweepTest, EachJavaExceptionTextEndsInItsMappedStatus) {
    struct Row {
        const char* name;
        std::u16string text;
        LONG code;
        std::optional<LONG> hint;
        bool lost;
    };
    const Row rows[] = {
        {"connection refused",
         u"java.io.IOException: Error opening socket: java.net.ConnectException: Connection "
         u"refused",
         3034, 12044, true},
        {"object not found",
         u"com.vorlan.dqx.DQXException: Could not find the object with "
         u"identifier 2",
         3034, 12045, false},
        {"company number",
         u"com.vorlan.dqx.DQXException: The attribute \"companynumber\" is optional and was not "
         u"specified",
         3034, 12046, false},
        {"package combination",
         u"com.vorlan.dqx.DQXException: not in the current package combination", 3034, 12074,
         false},
        {"bus time-out", u"com.vorlan.d4.BusTimeOutException: no answer", 3016, 12047, true},
        {"bus document", u"com.vorlan.d4.BusException: Did not receive BusDoc before timer expired",
         3016, 12047, true},
        {"directory", u"com.vorlan.d4.DirectoryException: no such entry", 3034, 12048, true},
        {"missing table", u"java.sql.SQLException: Table does not exists: ORDERS", 3018,
         std::nullopt, false},
        {"any other text", u"java.lang.NullPointerException", 3016, std::nullopt, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        behaviour_.failures = {{u"showOrder", tivano::JavaException{row.text}}};
        const SessionRun run = RunWith({});
        EXPECT_EQ(run.failedStep, "get") << Described(run);
        EXPECT_EQ(run.lost, row.lost);
        const ZTXStatus::Condition* mapped = WithContext(run.failure, row.hint ? 12078 : 12040);
        ASSERT_NE(mapped, nullptr) << Described(run);
        EXPECT_EQ(mapped->code, row.code) << Described(run);
        const ZTXData* hint = mapped->FindContext(D4Adapter::GetMessage(12078));
        EXPECT_EQ(hint == nullptr ? u"<none>" : hint->AsString(),
                  row.hint ? D4Adapter::GetMessage(*row.hint) : u"<none>");
        const StoreState store = ReadStore();
        EXPECT_EQ(store.statusOfOrder2, "Status 2");
        EXPECT_EQ(store.newOrders, 0);
    }
}

// The layer's server gone from call k on: the session learns it as a lost
// connection, or, while the connection is still being made, as the refused
// connection's status; a commit is whole or not made.
TEST_F(D4FaultSweepTest, AServerGoneFromAnyCallOnReachesTheFrameworkAsALostConnection) {
    int lost = 0;
    int refused = 0;
    int untouched = 0;
    const long calls = SweepCalls(true, [&](const SessionRun& run, const SessionRun& clean) {
        if (run.committed) {
            EXPECT_EQ(ReadStore().newOrders, 1);
        }
        // A step fails only when the server's going reached it.
        EXPECT_TRUE(run.failedStep.empty() || tivano::LateBoundFaultsMet() > 0) << Described(run);
        if (run.failedStep.empty()) {
            // Only names were looked up from call k on.
            ++untouched;
            EXPECT_EQ(run.lines, clean.lines);
            return;
        }
        if (run.lost) {
            ++lost;
        } else {
            ++refused;
            EXPECT_EQ(run.failedStep, "connect") << Described(run);
        }
        const ZTXStatus::Condition* refusal = WithContext(run.failure, 12078);
        ASSERT_NE(refusal, nullptr) << Described(run);
        EXPECT_EQ(refusal->code, 3034) << Described(run);
        EXPECT_EQ(refusal->FindContext(D4Adapter::GetMessage(12078))->AsString(),
                  D4Adapter::GetMessage(12044));
    });
    // The server went in earnest: from an early call on, the connection is
    // refused, and from a later one, lost.
    EXPECT_GT(refused, 0);
    EXPECT_GT(lost, 0);
    std::cout << "server gone from each of " << calls << " calls: " << lost << " lost connections, "
              << refused << " refused connects, " << untouched
              << " sessions that needed no more answers\n";
}

// The server gone while the commit passes from the first manager to the
// second: the first's work is in the store, and the caller, told that the
// connection was lost, is told which managers' work is there and which not.
TEST_F(D4FaultSweepTest, AConnectionLostAfterOneManagerCommittedNamesTheManagersCommitted) {
    int inPart = 0;
    SweepCalls(true, [&](const SessionRun& run, const SessionRun&) {
        const StoreState store = ReadStore();
        const bool customers = store.cityOfCustomer2 == "Oslo";
        const bool orders = store.newOrders == 1;
        // The first manager let go of its objects after writing them: its
        // commit ended, the second one's did not.
        const auto& calls = journal_->calls;
        const auto synchronized = std::find(calls.rbegin(), calls.rend(), u"synchronize()");
        const bool firstEnded = synchronized != calls.rend() && synchronized != calls.rbegin() &&
                                *std::prev(synchronized) == u"releaseAll()";
        if (customers == orders || !firstEnded) {
            return;
        }
        ++inPart;
        EXPECT_TRUE(run.lost) << Described(run);
        EXPECT_EQ(run.failedStep, "commit") << Described(run);
        EXPECT_EQ(ContextOf(run.failure, 12097), customers ? "Customer" : "Order")
            << Described(run);
        EXPECT_EQ(ContextOf(run.failure, 12098), customers ? "Order" : "Customer")
            << Described(run);
    });
    EXPECT_GT(inPart, 0);
}

}  // namespace
