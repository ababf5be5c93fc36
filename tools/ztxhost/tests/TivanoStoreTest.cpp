// The host over the Tivano adapter and a store of the sample order book:
// what it writes reaches the store only as the user gave it, a service
// runs only with the inputs it needs, and a delta file names requests the
// server knows and moves past the changes listed only once they are out.
// Each run is a host process of its own over a store file in a folder of
// the test's own, and the store is read back from the file, never through
// the writer.
#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "BusinessStore.h"
#include "FileDescriptor.h"
#include "HostProcess.h"
#include "HostTestSupport.h"
#include "KCString.h"
#include "MetadataModel.h"
#include "ZTXTempFolder.h"

namespace {

using hosttest::HostOutput;
using hosttest::kTivanoSamples;
using hosttest::RegistryWithStore;

std::string Utf8(const std::u16string& text) {
    return KCString(text).AsUTF8();
}

// The file system at a folder, for one test, in a mount namespace of the
// test thread's own, which the host processes it starts inherit: no other
// process of the machine sees it, and one that a failed test leaves goes
// with the test program.
class TestMount {
  public:
    // A file system in memory of `bytes` at `folder`; null when it cannot
    // be mounted.
    static std::unique_ptr<TestMount> InMemory(const std::string& folder, std::size_t bytes) {
        const std::string size = "size=" + std::to_string(bytes);
        return Mounted(folder, ::mount("tmpfs", folder.c_str(), "tmpfs", 0, size.c_str()) == 0);
    }
    // The folder `source` at `folder`, read only; null when it cannot be
    // mounted.
    static std::unique_ptr<TestMount> ReadOnly(const std::string& source,
                                               const std::string& folder) {
        return Mounted(
            folder, ::mount(source.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
                        ::mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY,
                                nullptr) == 0);
    }

    // Takes the mount at `folder`, which goes with the object.
    explicit TestMount(std::string folder) : folder_(std::move(folder)) {}
    ~TestMount() { ::umount2(folder_.c_str(), MNT_DETACH); }
    TestMount(const TestMount&) = delete;
    TestMount& operator=(const TestMount&) = delete;

  private:
    static std::unique_ptr<TestMount> Mounted(const std::string& folder, bool mounted) {
        return mounted ? std::make_unique<TestMount>(folder) : nullptr;
    }

    std::string folder_;
};

// Whether the test's thread has a mount namespace of its own, whose mounts
// reach no other.
bool InOwnMountNamespace() {
    static const bool own = ::unshare(CLONE_NEWNS) == 0 &&
                            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return own;
}

// A file marked immutable while it lives; even root may then neither
// write it nor put another file in its place.
class ImmutableMark {
  public:
    explicit ImmutableMark(std::string path) : path_(std::move(path)), set_(Mark(true)) {}
    ~ImmutableMark() { Mark(false); }
    ImmutableMark(const ImmutableMark&) = delete;
    ImmutableMark& operator=(const ImmutableMark&) = delete;

    bool Set() const { return set_; }

  private:
    bool Mark(bool immutable) const {
        const win::FileDescriptor file(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
        int flags = 0;
        if (file.Get() < 0 || ::ioctl(file.Get(), FS_IOC_GETFLAGS, &flags) != 0) {
            return false;
        }
        flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        return ::ioctl(file.Get(), FS_IOC_SETFLAGS, &flags) == 0;
    }

    std::string path_;
    bool set_;
};

// The names a folder holds.
std::set<std::string> NamesIn(const std::string& folder) {
    std::set<std::string> names;
    std::error_code failed;
    for (const auto& entry : std::filesystem::directory_iterator(folder, failed)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

class TivanoStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(folder_.Path().empty());
        store_ = folder_.Path() + "/orderbook.store";
        registry_ = folder_.Write("tivano-standin.reg", RegistryWithStore(store_));
    }

    // The connect step to the sample libraries, with its line end.
    static std::string Connect() {
        return "connect DQXPath=" + std::string(kTivanoSamples) + " User=alice Password=secret\n";
    }

    // The steps after a connect to the sample libraries, in a host process.
    HostOutput Run(const std::vector<std::string>& steps) const {
        std::string text = Connect();
        for (const std::string& step : steps) {
            text += step + "\n";
        }
        return hosttest::RunTivanoProcess(folder_.Path(), registry_, "",
                                          folder_.Write("steps", text));
    }

    // The store as its file holds it now.
    std::shared_ptr<tivano::BusinessStore> ReadStore() const {
        std::string error;
        auto store = tivano::BusinessStore::InFile(tivano::OrderBookLibraries(), store_, &error);
        EXPECT_NE(store, nullptr) << error;
        return store;
    }

    // The stored objects of a class, from the store file.
    std::vector<tivano::StoredObject> Stored(const std::u16string& classId) const {
        const auto store = ReadStore();
        std::vector<tivano::StoredObject> found;
        if (store != nullptr) {
            for (const auto& [id, object] : store->Snapshot()) {
                if (object.classId == classId) {
                    found.push_back(object);
                }
            }
        }
        return found;
    }

    // A member's stored value of the object of a class whose `key` is "2".
    std::string StoredOf2(const std::u16string& classId, const std::u16string& key,
                          const std::u16string& member) const {
        for (const tivano::StoredObject& object : Stored(classId)) {
            if (object.values.at(key) == u"2") {
                return Utf8(object.values.at(member));
            }
        }
        return "<no object 2>";
    }

    // Commits `status` as the status of order 2, a change of the sample
    // subscription's open request.
    void Ship(const std::string& status) const {
        const HostOutput shipped =
            Run({"begin", "get sales.Order showOrder 2", "set Status=" + status, "save", "commit"});
        ASSERT_EQ(shipped.status, 0) << shipped.err;
    }

    // The steps of a run that lists the orders' changes, with the steps
    // `before` after the connect.
    std::string ChangesSteps(const std::string& before = "") const {
        return folder_.Write(
            "steps", Connect() + before + "changes sales.Order where methodName=listOrders\n");
    }

    // A run that lists the orders' changes with the delta file `deltaFile`.
    HostOutput ListChanges(const std::string& deltaFile) const {
        return hosttest::RunTivanoProcess(folder_.Path(), registry_,
                                          "--delta-file '" + deltaFile + "'", ChangesSteps());
    }

    // That `run` ended well, listing one change: the order's, its status
    // `status`.
    static void ExpectOneChangeListed(const HostOutput& run, const std::string& status) {
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("seen by the delta (1)\n"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("Status=\"" + status + "\""), std::string::npos) << run.out;
    }

    // The last request the sample subscription closed, from the store file.
    std::int64_t LastRequestOfSalesFeed() const {
        const auto store = ReadStore();
        return store == nullptr ? -1
                                : store->LastRequestOf(tivano::kSampleSubscription).value_or(-1);
    }

    ztxtest::TempFolder folder_;
    std::string store_;
    std::string registry_;
};

const char kGetOrder[] = "get sales.Order showOrder 2";
const char kGetCustomer[] = "get sales.Customer showCustomer 2";

// A value the adapter cannot give the layer as the user gave it is refused
// where it is set, with the reason, and the commit after it writes nothing.
TEST_F(TivanoStoreTest, ValuesThatDoNotConvertOrFitAreRefusedAndNothingIsWritten) {
    struct Case {
        const char* what;
        const char* get;
        std::string set;
        std::string said;
        const char16_t* member;
        const char* stored;  // as the store held it before
    };
    const Case cases[] = {
        {"a text for a number", kGetOrder, "Amount=abc",
         "The value \"abc\" is no number that Amount can hold: it holds the numbers from "
         "-1.7976931348623157e+308 to 1.7976931348623157e+308.",
         u"Amount", "20.5"},
        {"a text for a whole number", kGetOrder, "CustomerNo=abc",
         "The value \"abc\" is no whole number: CustomerNo holds the whole numbers from "
         "-2147483648 to 2147483647.",
         u"CustomerNo", "2"},
        {"a null number", kGetOrder, "CustomerNo=NULL", "CustomerNo takes no null value",
         u"CustomerNo", "2"},
        {"a number beyond 32 bits", kGetOrder, "CustomerNo=1099511627776",
         "The value 1099511627776 is beyond what CustomerNo holds, -2147483648 to 2147483647.",
         u"CustomerNo", "2"},
        {"a number beyond a double", kGetOrder, "Amount=1e999",
         "The value \"1e999\" is no number that Amount can hold: it holds the numbers from "
         "-1.7976931348623157e+308 to 1.7976931348623157e+308.",
         u"Amount", "20.5"},
        {"a null text", kGetCustomer, "City=NULL", "City takes no null value", u"City", "City 2"},
        {"a text for a date", kGetOrder, "OrderDate=notadate",
         "The value \"notadate\" is no date that OrderDate can hold: it holds a date written as "
         "year-month-day, such as 2026-01-31.",
         u"OrderDate", "2026-01-02"},
        {"100,000 characters in a text of up to 10", kGetOrder,
         "Status=" + std::string(100000, 's'),
         "Status holds at most 10 characters; the value has 100000", u"Status", "Status 2"},
        {"61 characters in a name of up to 60", kGetCustomer, "Name=" + std::string(61, 'n'),
         "Name holds at most 60 characters; the value has 61", u"Name", "Name 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HostOutput run = Run({"begin", c.get, "set " + c.set, "save", "commit"});
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err.substr(0, 2000);
        EXPECT_EQ(run.out.find("Commit: done."), std::string::npos);
        const bool order = std::string(c.get) == kGetOrder;
        EXPECT_EQ(
            StoredOf2(order ? u"Order" : u"Customer", order ? u"OrderId" : u"CustomerId", c.member),
            c.stored);
    }
    // New orders whose values do not convert are not made.
    const std::size_t orders = Stored(u"Order").size();
    const HostOutput made =
        Run({"begin", "new sales.Order CustomerNo=abc Amount=1e999", "save", "commit"});
    EXPECT_EQ(made.status, 1);
    EXPECT_NE(made.err.find("The value \"abc\" is no whole number: CustomerNo holds the whole "
                            "numbers from -2147483648 to 2147483647."),
              std::string::npos)
        << made.err;
    EXPECT_EQ(Stored(u"Order").size(), orders);
}

// Bytes that are no UTF-8 text would reach the store as U+FFFD, and a NUL
// byte would cut the value short: the steps are refused as they are read,
// naming the attribute, and none of them runs.
TEST_F(TivanoStoreTest, AValueThatIsNoTextIsRefusedBeforeAnyStepRuns) {
    struct Case {
        std::string value;
        const char* said;
    };
    const Case cases[] = {
        {"a\xFF\xFE"
         "b",
         "line 4: the value of Status is not UTF-8 text: its byte 2 (0xFF) begins no character"},
        {std::string("ab\0cd", 5),
         "line 4: the value of Status holds a NUL byte (its byte 3), which no text holds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        const HostOutput run = Run({"begin", kGetOrder, "set Status=" + c.value, "save", "commit"});
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find("Connected"), std::string::npos) << run.out;
        EXPECT_EQ(StoredOf2(u"Order", u"OrderId", u"Status"), "Status 2");
    }
}

// An unsigned 32-bit attribute takes the whole numbers from 0 to
// 4294967295: any other is refused where it is set, and nothing is
// written; the largest is stored and read back as it was given.
TEST_F(TivanoStoreTest, AnUnsignedNumberTakesItsWholeRangeAndNoMore) {
    const std::string get = "get sales.OrderLine showOrderLine 2 1";
    const auto storedQuantity = [this] {
        for (const tivano::StoredObject& line : Stored(u"OrderLine")) {
            if (line.values.at(u"OrderId") == u"2" && line.values.at(u"LineNo") == u"1") {
                return Utf8(line.values.at(u"Quantity"));
            }
        }
        return std::string("<no line 2.1>");
    };
    ASSERT_EQ(storedQuantity(), "1");
    struct Case {
        const char* value;
        const char* said;  // empty: written
    };
    const Case cases[] = {
        {"-1", "The value -1 is beyond what Quantity holds, 0 to 4294967295."},
        {"4294967296", "The value 4294967296 is beyond what Quantity holds, 0 to 4294967295."},
        {"-4294967295", "The value -4294967295 is beyond what Quantity holds, 0 to 4294967295."},
        {"4294967295", ""},
        {"0", ""},
        // A text is read as a whole number, as a signed attribute reads it,
        // not as a floating-point number that would round it to one.
        {"1e3",
         "The value \"1e3\" is no whole number: Quantity holds the whole numbers from 0 to "
         "4294967295."},
        {"4294967295.0000001",
         "The value \"4294967295.0000001\" is no whole number: Quantity holds the whole numbers "
         "from 0 to 4294967295."},
        {"12.5",
         "The value \"12.5\" is no whole number: Quantity holds the whole numbers from 0 to "
         "4294967295."},
    };
    std::string stored = storedQuantity();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const std::string said = c.said;
        HostOutput run =
            Run({"begin", get, "set Quantity=" + std::string(c.value), "save", "commit"});
        EXPECT_EQ(run.status, said.empty() ? 0 : 1) << run.err;
        EXPECT_EQ(run.out.find("Commit: done.") != std::string::npos, said.empty()) << run.out;
        if (!said.empty()) {
            EXPECT_NE(run.err.find(said), std::string::npos) << run.err;
            EXPECT_EQ(storedQuantity(), stored);
            continue;
        }
        stored = c.value;
        EXPECT_EQ(storedQuantity(), stored);
        run = Run({get});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("Quantity             " + stored + "\n"), std::string::npos)
            << run.out;
    }
}

// What fits is written as given: the longest text its length holds, and a
// date, or no date, where the layer keeps a date as text.
TEST_F(TivanoStoreTest, ValuesThatFitAreWrittenAsGiven) {
    const std::string name(60, 'n');
    HostOutput run =
        Run({"begin", kGetCustomer, "set Name=" + name, "save", kGetOrder,
             "set Amount=12.25 CustomerNo=3 \"OrderDate=2026-02-03 12:00:00Z\"", "save", "commit"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(StoredOf2(u"Customer", u"CustomerId", u"Name"), name);
    EXPECT_EQ(StoredOf2(u"Order", u"OrderId", u"Amount"), "12.25");
    EXPECT_EQ(StoredOf2(u"Order", u"OrderId", u"CustomerNo"), "3");
    EXPECT_EQ(StoredOf2(u"Order", u"OrderId", u"OrderDate"), "2026-02-03");

    run = Run({"begin", kGetOrder, "set OrderDate=NULL", "save", "commit"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(StoredOf2(u"Order", u"OrderId", u"OrderDate"), "");
}

// The layer writes only what a transaction commits: a save with no
// transaction open, before the first or after one ended, is refused in
// words and fails the run, rather than told as saved and then dropped.
TEST_F(TivanoStoreTest, ASaveWithNoOpenTransactionIsRefusedAndTheStoreKeepsItsValue) {
    struct Case {
        const char* what;
        std::vector<std::string> steps;
        const char* saved;  // what a save told as done would say
    };
    const Case cases[] = {
        {"before any transaction",
         {kGetCustomer, "set Name=NoBegin", "save"},
         "Saved sales.Customer CustomerId=2.\n"},
        {"after a commit",
         {"begin", kGetOrder, "save", "commit", "set Status=AfterC2", "save"},
         "Saved sales.Order OrderId=2.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HostOutput run = Run(c.steps);
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_NE(run.err.find("The object was not saved:\n  error 3042 "), std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("no transaction is open, and the integration layer keeps a "
                               "change only when a transaction commits"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(run.out.find(c.saved), std::string::npos) << run.out;
        EXPECT_EQ(StoredOf2(u"Customer", u"CustomerId", u"Name"), "Name 2");
        EXPECT_EQ(StoredOf2(u"Order", u"OrderId", u"Status"), "Status 2");
    }
}

// A transaction within another writes its work at its commit; the
// rollback of the one around it cannot undo that, and says so rather than
// telling only that it is done.
TEST_F(TivanoStoreTest, ARollbackAfterAnInnerCommitSaysWhichWorkIsInTheStore) {
    const HostOutput run =
        Run({"begin", "begin", kGetOrder, "set Status=Nested", "save", "commit", "rollback"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Rollback: done.\n"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("Rollback warns:\n  warning -1 "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("The rollback cannot undo what a transaction within it committed: "
                           "the work of Order is in the store."),
              std::string::npos)
        << run.err;
    EXPECT_EQ(StoredOf2(u"Order", u"OrderId", u"Status"), "Nested");
}

// A commit over two managers writes with one after the other.  A signal
// that would end the host, coming just as the first manager's work reached
// the store, waits for the commit's end: the whole of it is stored, the
// run says so and stops there with 128 plus the signal's number.  The
// stand-in raises the signal once the store is first rewritten.
TEST_F(TivanoStoreTest, ASignalAmidACommitOverTwoManagersLetsItFinishThenEndsTheRun) {
    struct Case {
        int signal;
        const char* name;
        int status;
    };
    const Case cases[] = {{SIGINT, "SIGINT", 130}, {SIGTERM, "SIGTERM", 143}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string registry = folder_.Write(
            "interrupting.reg", RegistryWithStore(store_) +
                                    "[HKCR\\TivanoStandin\\SignalAfterWrite]\n@ = \"" +
                                    std::to_string(c.signal) + "\"\n");
        const std::string name = std::string("Stopped ") + c.name;
        const std::string steps = Connect() + "begin\n" + kGetCustomer + "\nset \"Name=" + name +
                                  "\"\nsave\n" + kGetOrder + "\nset Status=" + c.name +
                                  "\nsave\nget sales.OrderLine showOrderLine 2 1\n" +
                                  "set Quantity=" + std::to_string(c.status) +
                                  "\nsave\ncommit\nshow\n";
        const HostOutput run =
            hosttest::RunTivanoProcess(folder_.Path(), registry, "", folder_.Write("steps", steps));
        EXPECT_EQ(run.status, c.status) << run.err;
        // The commit's word is the last: the step after it did not run.
        EXPECT_TRUE(run.out.ends_with("\nCommit: done.\n")) << run.out;
        EXPECT_NE(run.err.find(std::string(c.name) +
                               " came while the commit ran; the commit ran to its end first "
                               "(done: its work is stored), and the run stops here"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(StoredOf2(u"Customer", u"CustomerId", u"Name"), name);
        EXPECT_EQ(StoredOf2(u"Order", u"OrderId", u"Status"), c.name);
        std::string quantity = "<no line 2.1>";
        for (const tivano::StoredObject& line : Stored(u"OrderLine")) {
            if (line.values.at(u"OrderId") == u"2" && line.values.at(u"LineNo") == u"1") {
                quantity = Utf8(line.values.at(u"Quantity"));
            }
        }
        EXPECT_EQ(quantity, std::to_string(c.status));
    }
}

// A delete, like a save, is written only by the commit of a transaction:
// with none open, before the first or after one ended, it is refused in
// words and fails the run, rather than told as done and then dropped;
// within one, its commit removes the object.
TEST_F(TivanoStoreTest, ADeleteIsMadeOnlyWithinAnOpenTransaction) {
    struct Case {
        const char* what;
        std::vector<std::string> steps;
        bool removed;
    };
    const Case cases[] = {
        {"before any transaction", {kGetOrder, "delete"}, false},
        {"after a commit", {"begin", "commit", kGetOrder, "delete"}, false},
        {"after a rollback", {"begin", "rollback", kGetOrder, "delete"}, false},
        {"within a transaction", {"begin", kGetOrder, "delete", "commit"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HostOutput run = Run(c.steps);
        if (c.removed) {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_NE(run.out.find("Deleted sales.Order OrderId=2: queued for the commit of the "
                                   "open transaction.\n"),
                      std::string::npos)
                << run.out;
            EXPECT_NE(run.out.find("Commit: done.\n"), std::string::npos) << run.out;
            EXPECT_EQ(StoredOf2(u"Order", u"OrderId", u"Status"), "<no object 2>");
            continue;
        }
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_NE(run.err.find("The object was not deleted:\n  error 3042 "), std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("no transaction is open, and the integration layer keeps a "
                               "change only when a transaction commits"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(run.out.find("Deleted "), std::string::npos) << run.out;
        EXPECT_EQ(StoredOf2(u"Order", u"OrderId", u"Status"), "Status 2");
    }
}

// A service runs only with every mandatory input given a value: a run
// without one is refused before the call, naming the input.
TEST_F(TivanoStoreTest, ServicesRunOnlyWithTheirMandatoryInputs) {
    struct Case {
        const char* what;
        std::string arguments;
        std::string said;  // empty: the run finishes
    };
    const Case cases[] = {
        {"no input", "", "The operand OrderId has no value"},
        {"the note left out", " OrderId=2", "The operand Note has no value"},
        {"a null order", " OrderId=NULL Note=rush", "The operand OrderId has no value"},
        {"both inputs", " OrderId=2 Note=rush", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HostOutput run = Run({"run Order::confirmOrder" + c.arguments});
        const bool finished = run.out.find("Finished.") != std::string::npos;
        EXPECT_EQ(finished, c.said.empty()) << run.out;
        EXPECT_EQ(run.status, c.said.empty() ? 0 : 1) << run.err;
        if (!c.said.empty()) {
            EXPECT_NE(run.err.find("error 3028"), std::string::npos) << run.err;
            EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        }
    }
}

// A delta file whose RequestNumber is no request the server knows is
// refused, naming the file's line and the server's requests, and stays as
// it was, so that the changes committed since the last run are still
// listed once the number is mended.
TEST_F(TivanoStoreTest, ADeltaFileNamingNoRequestOfTheServerIsRefusedAndKept) {
    const std::string file = folder_.Path() + "/sales.delta";
    const std::string options = "--delta-file '" + file + "'";
    const std::string changes = "changes sales.Order where methodName=listOrders";
    folder_.Write("sales.delta", "SubscriptionID=SalesFeed\nRequestNumber=1\n");
    HostOutput run = hosttest::RunTivanoProcess(folder_.Path(), registry_, options,
                                                folder_.Write("steps", Connect() + changes));
    ASSERT_EQ(run.status, 0) << run.err;
    // The server has closed request 1; the order's change goes to the next.
    run = Run({"begin", kGetOrder, "set Status=Shipped", "save", "commit"});
    ASSERT_EQ(run.status, 0) << run.err;

    struct Case {
        const char* number;
        // Whether the refusal names the requests the server knows: a
        // number past the request after the subscription's last.
        bool beyond;
    };
    const Case cases[] = {{"-5", false},  {"500", true}, {"0", false},
                          {"abc", false}, {"", false},   {"99999999999", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        const std::string number = c.number;
        const std::string given = "SubscriptionID=SalesFeed\nRequestNumber=" + number + "\n";
        folder_.Write("sales.delta", given);
        const std::int64_t closed = LastRequestOfSalesFeed();
        run = hosttest::RunTivanoProcess(folder_.Path(), registry_, options,
                                         folder_.Write("steps", Connect() + changes));
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.beyond ? "The RequestNumber \"" + number +
                                              "\" is no request of subscription SalesFeed that "
                                              "the server knows: it knows the requests 1 to "
                                        : "The RequestNumber \"" + number +
                                              "\" is no request number: the requests are "
                                              "numbered from 1 on."),
                  std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find(file + ", line 2: RequestNumber=" + number + " is refused"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(hosttest::ReadFile(file), given);
        // No refused run closes a request on the server.
        EXPECT_EQ(LastRequestOfSalesFeed(), closed);
    }

    folder_.Write("sales.delta", "SubscriptionID=SalesFeed\nRequestNumber=1\n");
    run = hosttest::RunTivanoProcess(folder_.Path(), registry_, options,
                                     folder_.Write("steps", Connect() + changes));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("seen by the delta (1)"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Status=\"Shipped\""), std::string::npos) << run.out;
}

// A condition a delta cannot use is refused, and the delta file stays as
// it was, so that the changes it was to select are still there to list.
// It is refused before a request is closed on the server.  A request
// number it gives is held to the rules of the file's; refused, it is told
// as the condition's, not as the file's line, with what it gave and the
// requests it may give.
TEST_F(TivanoStoreTest, AChangesConditionTheDeltaCannotUseIsRefusedAndTheFileKept) {
    const std::string file = folder_.Path() + "/sales.delta";
    const std::string options = "--delta-file '" + file + "'";
    const auto changes = [&](const std::string& condition) {
        return hosttest::RunTivanoProcess(
            folder_.Path(), registry_, options,
            folder_.Write("steps", Connect() + "changes sales.Order where " + condition));
    };
    folder_.Write("sales.delta", "SubscriptionID=SalesFeed\nRequestNumber=1\n");
    HostOutput run = changes("methodName=listOrders");
    ASSERT_EQ(run.status, 0) << run.err;
    run = Run({"begin", kGetOrder, "set Status=Shipped", "save", "commit"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string kept = hosttest::ReadFile(file);

    struct Case {
        std::string condition;
        std::string said;
    };
    // The server has closed request 1; the freeze would close 2.  A request
    // number is told with what the condition gave and the requests it may
    // give.
    const auto noRequest = [](const std::string& given) {
        return Case{"methodName=listOrders, RequestNumber=" + given,
                    "The RequestNumber \"" + given +
                        "\" is no request of subscription SalesFeed that the server knows: it "
                        "knows the requests 1 to 2.\n      Condition = \"methodName=listOrders, "
                        "RequestNumber=" +
                        given + "\""};
    };
    const Case cases[] = {
        {"methodName=listOrders, CustomerNo=abc",
         "The condition names \"CustomerNo\", which is no operand of the operation."},
        {"Bogus=1", "The condition names \"Bogus\", which is no operand of the operation."},
        {"CustomerNo=2",
         "The condition names \"CustomerNo\", which is no operand of the operation."},
        {"methodName=showOrder", "Operation showOrder is no list of class sales.Order"},
        noRequest("abc"),
        noRequest("2.9"),
        noRequest("99999999999"),
        noRequest("5"),
        noRequest("-1"),
        noRequest("0"),
    };
    const std::int64_t closed = LastRequestOfSalesFeed();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.condition);
        run = changes(c.condition);
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("cannot be read as a value of data type"), std::string::npos)
            << run.err;
        EXPECT_EQ(run.err.find(" is refused; the file is left as it was"), std::string::npos)
            << run.err;
        EXPECT_EQ(run.out.find("Changes of sales.Order"), std::string::npos) << run.out;
        EXPECT_EQ(hosttest::ReadFile(file), kept);
        EXPECT_EQ(LastRequestOfSalesFeed(), closed);
    }

    run = changes("methodName=listOrders");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("seen by the delta (1)"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Status=\"Shipped\""), std::string::npos) << run.out;
}

// A request number in a condition takes the place of the file's for the
// walk: a run may read requests again from an earlier one, but one from
// past the file's would pass over changes it has not listed, for good, and
// is refused before a request is closed.
TEST_F(TivanoStoreTest, AChangesConditionsRequestNumberMayReadAgainButNeverPassOverAChange) {
    const std::string first = folder_.Path() + "/first.delta";
    const std::string second = folder_.Path() + "/second.delta";
    const auto changes = [&](const std::string& file, const std::string& condition) {
        return hosttest::RunTivanoProcess(
            folder_.Path(), registry_, "--delta-file '" + file + "'",
            folder_.Write("steps", Connect() + "changes sales.Order where " + condition));
    };
    const auto ship = [&](const std::string& status) {
        const HostOutput run = Run({"begin", kGetOrder, "set Status=" + status, "save", "commit"});
        EXPECT_EQ(run.status, 0) << run.err;
    };
    const std::string listOrders = "methodName=listOrders";
    const std::string given = "SubscriptionID=SalesFeed\nRequestNumber=1\n";
    folder_.Write("first.delta", given);
    folder_.Write("second.delta", given);
    ASSERT_EQ(changes(first, listOrders).status, 0);   // closes request 1
    ship("Q1");                                        // in request 2
    ASSERT_EQ(changes(second, listOrders).status, 0);  // closes request 2
    ship("Q3");                                        // in request 3
    const std::string kept = hosttest::ReadFile(first);

    // The first file has listed neither: a walk from request 2 or 3 would
    // pass over Q1.
    for (const char* number : {"2", "3"}) {
        SCOPED_TRACE(number);
        const HostOutput run = changes(first, listOrders + ", RequestNumber=" + number);
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_NE(run.err.find("The RequestNumber \"" + std::string(number) +
                               "\" lies past the delta's own, 1: a walk from there would pass "
                               "over changes not yet listed"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(hosttest::ReadFile(first), kept);
        EXPECT_EQ(LastRequestOfSalesFeed(), 2);
    }

    // From the file's own number, both; then again from request 2.
    for (const char* number : {"1", "2"}) {
        SCOPED_TRACE(number);
        const HostOutput run = changes(first, listOrders + ", RequestNumber=" + number);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("seen by the delta (2)"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("Status=\"Q1\""), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("Status=\"Q3\""), std::string::npos) << run.out;
        EXPECT_NE(hosttest::ReadFile(first).find(
                      "RequestNumber=" + std::to_string(LastRequestOfSalesFeed()) + "\n"),
                  std::string::npos)
            << hosttest::ReadFile(first);
    }
}

// A subscription the delta cannot follow, missing or unknown to the layer,
// is told first in words that name it, never as a component that could
// not be reached, and the delta file stays as it was.
TEST_F(TivanoStoreTest, ASubscriptionTheDeltaCannotFollowIsNamed) {
    const std::string file = folder_.Path() + "/sales.delta";
    struct Case {
        const char* what;
        std::string given;  // "-": no delta file
        std::vector<std::string> said;
    };
    const Case cases[] = {
        {"an unknown subscription",
         "SubscriptionID=Nope\nRequestNumber=1\n",
         {"The changes cannot be read:\n  error 3105 [D4Delta:<line>]: The subscription Nope "
          "cannot be followed: the integration layer refused to close a request of it",
          "no such subscription: Nope",
          file + ", line 1: SubscriptionID=Nope is refused; the file is left as it was"}},
        {"no subscription",
         "RequestNumber=1\n",
         {"The changes cannot be read:\n  error 3028 [D4Class:<line>]: The operand "
          "SubscriptionID has no value."}},
        {"no delta file",
         "-",
         {"The changes cannot be read:\n  error 3028 [D4Class:<line>]: The operand "
          "SubscriptionID has no value."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool hasFile = c.given != "-";
        if (hasFile) {
            folder_.Write("sales.delta", c.given);
        }
        const std::int64_t closed = LastRequestOfSalesFeed();
        const HostOutput run = hosttest::RunTivanoProcess(
            folder_.Path(), registry_, hasFile ? "--delta-file '" + file + "'" : "",
            folder_.Write("steps", Connect() + "changes sales.Order where methodName=listOrders"));
        EXPECT_EQ(run.status, 1) << run.out;
        const std::string err =
            hosttest::WithoutLines(hosttest::WithoutLines(run.err, "D4Delta"), "D4Class");
        for (const std::string& said : c.said) {
            EXPECT_NE(err.find(said), std::string::npos) << said << "\n" << run.err;
        }
        if (hasFile) {
            EXPECT_EQ(hosttest::ReadFile(file), c.given);
        }
        EXPECT_EQ(LastRequestOfSalesFeed(), closed);
    }
}

// A signal ends a changes run at once, whatever the run waits for, with
// 128 plus the signal's number and a notice, and leaves the delta file
// where it was, since its listing was not delivered: the next run lists
// the same changes again, and none is lost.  The run is held: as the
// store's request closes (the stand-in raises the signal then, the output
// a file); writing its listing into a pipe that is full and that nobody
// reads, which is not read for the run to end; and waiting for the
// store's lock, which another process holds.
TEST_F(TivanoStoreTest, ASignalEndsABlockedChangesRunAtOnceAndTheNextRunListsItsChanges) {
    const std::string file = folder_.Path() + "/sales.delta";
    const std::string lock = store_ + ".lock";
    folder_.Write("sales.delta", "SubscriptionID=SalesFeed\nRequestNumber=1\n");
    ASSERT_EQ(ListChanges(file).status, 0);
    enum class HeldAt { kTheClosingRequest, kAFullOutput, kTheStoresLock };
    struct Case {
        HeldAt heldAt;
        int signal;
        const char* name;
    };
    const Case cases[] = {
        {HeldAt::kTheClosingRequest, SIGINT, "SIGINT"},
        {HeldAt::kTheClosingRequest, SIGHUP, "SIGHUP"},
        {HeldAt::kAFullOutput, SIGINT, "SIGINT"},
        {HeldAt::kAFullOutput, SIGTERM, "SIGTERM"},
        {HeldAt::kAFullOutput, SIGHUP, "SIGHUP"},
        {HeldAt::kTheStoresLock, SIGINT, "SIGINT"},
        {HeldAt::kTheStoresLock, SIGTERM, "SIGTERM"},
    };
    // Output enough for the host to write some of it out before the
    // changes step, which holds it there while the pipe is full; the
    // adapter's information asks nothing of the store.
    std::string infos;
    for (int i = 0; i < 40; ++i) {
        infos += "info\n";
    }
    int round = 0;
    for (const Case& c : cases) {
        const std::string status = c.name + std::to_string(++round);
        SCOPED_TRACE(status);
        Ship(status);
        const std::string interrupting = folder_.Write(
            "interrupting.reg", RegistryWithStore(store_) +
                                    "[HKCR\\TivanoStandin\\SignalAfterWrite]\n@ = \"" +
                                    std::to_string(c.signal) + "\"\n");
        const std::string before = hosttest::ReadFile(file);
        const std::set<std::string> names = NamesIn(folder_.Path());
        const std::int64_t closed = LastRequestOfSalesFeed();
        HostOutput run;
        if (c.heldAt == HeldAt::kTheClosingRequest) {
            run = hosttest::RunTivanoProcess(folder_.Path(), interrupting,
                                             "--delta-file '" + file + "'", ChangesSteps());
        } else {
            const bool atTheLock = c.heldAt == HeldAt::kTheStoresLock;
            hosttest::HostProcess host(folder_.Path(),
                                       {.registry = registry_,
                                        .deltaFile = file,
                                        .steps = ChangesSteps(atTheLock ? infos : ""),
                                        .fullPipe = true});
            ASSERT_TRUE(host.Started());
            ASSERT_TRUE(host.WaitFor([&] { return hosttest::WritesItsOutput(host.Pid()); }))
                << host.Err();
            if (atTheLock) {
                const win::FileDescriptor held(::open(lock.c_str(), O_RDWR | O_CLOEXEC));
                ASSERT_EQ(::flock(held.Get(), LOCK_EX), 0);
                ASSERT_TRUE(host.WaitFor([&] {
                    host.ReadWhatIsThere();
                    return hosttest::WaitsIn(host.Pid(), {SYS_flock});
                })) << host.Err();
                ::kill(host.Pid(), c.signal);
                run.status = host.Wait();
            } else {
                // The run has closed the request, and waits to write out
                // its listing.
                EXPECT_EQ(LastRequestOfSalesFeed(), closed + 1);
                ::kill(host.Pid(), c.signal);
                run.status = host.Wait();
                host.ReadToTheEnd();
            }
            run.out = host.Out();
            run.err = host.Err();
        }
        EXPECT_EQ(run.status, 128 + c.signal) << run.err;
        EXPECT_NE(run.err.find("ztxhost: " + std::string(c.name) +
                               " came before the delta file moved past the changes listed; the "
                               "run stops here and leaves the delta file where it was: the next "
                               "run lists these changes again\n"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(hosttest::ReadFile(file), before);
        EXPECT_EQ(NamesIn(folder_.Path()), names);
        EXPECT_EQ(LastRequestOfSalesFeed(), closed + (c.heldAt == HeldAt::kTheStoresLock ? 0 : 1));

        const HostOutput next = ListChanges(file);
        EXPECT_EQ(next.status, 0) << next.err;
        EXPECT_NE(next.out.find("Changes of sales.Order seen by the delta (1)\n"),
                  std::string::npos)
            << next.out;
        EXPECT_NE(next.out.find("Status=\"" + status + "\""), std::string::npos) << next.out;
        EXPECT_NE(hosttest::ReadFile(file).find(
                      "RequestNumber=" + std::to_string(LastRequestOfSalesFeed()) + "\n"),
                  std::string::npos)
            << hosttest::ReadFile(file);
    }
}

// Written into a pipe, a listing is not yet delivered: the delta file
// moves past its changes only once the output's reader has read them.
// Until then the run waits for its reader; a reader that goes with the
// listing unread, or a signal that reaches the host and its reader alike,
// as a Ctrl-C reaches a pipeline, leaves the delta file where it was, and
// the next run lists the changes again.
TEST_F(TivanoStoreTest, TheDeltaFileMovesOnlyOnceTheOutputsReaderHasTheListing) {
    const std::string file = folder_.Path() + "/sales.delta";
    folder_.Write("sales.delta", "SubscriptionID=SalesFeed\nRequestNumber=1\n");
    ASSERT_EQ(ListChanges(file).status, 0);
    struct Case {
        const char* status;  // of the order changed before the run
        std::function<void(hosttest::HostProcess&)> then;
        int exitStatus;
        std::string said;  // empty: nothing
    };
    const Case cases[] = {
        {"Read", [](hosttest::HostProcess& host) { host.ReadToTheEnd(); }, 0, ""},
        {"Unread", [](hosttest::HostProcess& host) { host.CloseReader(); }, 1,
         "the reader of the output went before it read all the changes; the delta stays "
         "where it was, and the next run lists these changes again\n"},
        {"CtrlC",
         [](hosttest::HostProcess& host) {
             ::kill(host.Pid(), SIGINT);
             host.CloseReader();
         },
         130,
         "ztxhost: SIGINT came before the delta file moved past the changes listed; the run stops "
         "here and leaves the delta file where it was: the next run lists these changes again\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        Ship(c.status);
        const std::string before = hosttest::ReadFile(file);
        const std::int64_t closed = LastRequestOfSalesFeed();
        hosttest::HostProcess host(
            folder_.Path(), {.registry = registry_, .deltaFile = file, .steps = ChangesSteps()});
        ASSERT_TRUE(host.Started());
        ASSERT_TRUE(host.WaitFor([&] {
            return host.Unread() > 0 && hosttest::WaitsIn(host.Pid(), {SYS_poll, SYS_ppoll});
        })) << host.Err();
        // The listing lies in the pipe; the file has not moved past it.
        EXPECT_EQ(hosttest::ReadFile(file), before);
        c.then(host);
        EXPECT_EQ(host.Wait(), c.exitStatus) << host.Err();
        const bool moved = c.exitStatus == 0;
        if (moved) {
            EXPECT_EQ(host.Err(), "");
            EXPECT_NE(host.Out().find("Status=\"" + std::string(c.status) + "\""),
                      std::string::npos)
                << host.Out();
            EXPECT_NE(
                hosttest::ReadFile(file).find("RequestNumber=" + std::to_string(closed + 1) + "\n"),
                std::string::npos)
                << hosttest::ReadFile(file);
        } else {
            EXPECT_NE(host.Err().find(c.said), std::string::npos) << host.Err();
            EXPECT_EQ(hosttest::ReadFile(file), before);
        }
        EXPECT_EQ(LastRequestOfSalesFeed(), closed + 1);

        const HostOutput next = ListChanges(file);
        EXPECT_EQ(next.status, 0) << next.err;
        EXPECT_NE(next.out.find(moved ? "seen by the delta (0)\n" : "seen by the delta (1)\n"),
                  std::string::npos)
            << next.out;
        EXPECT_EQ(next.out.find("Status=\"" + std::string(c.status) + "\"") != std::string::npos,
                  !moved)
            << next.out;
    }
}

// A changes run reads the changes of its delta file's subscription, whose
// request it closes: a condition that names another subscription, one the
// layer knows or not, is refused in words before any request is closed,
// and a change listed once is not listed again.
TEST_F(TivanoStoreTest, AConditionNamingAnotherSubscriptionIsRefusedAndNoChangeIsListedTwice) {
    const std::string file = folder_.Path() + "/sales.delta";
    const auto changes = [&](const std::string& condition) {
        return hosttest::RunTivanoProcess(
            folder_.Path(), registry_, "--delta-file '" + file + "'",
            folder_.Write("steps", Connect() + "changes sales.Order where " + condition));
    };
    ASSERT_TRUE(ReadStore()->Subscribe(u"OtherFeed"));
    folder_.Write("sales.delta", "SubscriptionID=SalesFeed\nRequestNumber=1\n");
    ASSERT_EQ(changes("methodName=listOrders").status, 0);
    const HostOutput shipped = Run({"begin", kGetOrder, "set Status=Once", "save", "commit"});
    ASSERT_EQ(shipped.status, 0) << shipped.err;
    HostOutput run = changes("methodName=listOrders");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("seen by the delta (1)"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Status=\"Once\""), std::string::npos) << run.out;
    const std::string kept = hosttest::ReadFile(file);

    for (const std::string other : {"NoSuchFeed", "OtherFeed", "salesfeed"}) {
        SCOPED_TRACE(other);
        const std::int64_t closed = LastRequestOfSalesFeed();
        const std::optional<std::int64_t> otherClosed = ReadStore()->LastRequestOf(u"OtherFeed");
        run = changes("methodName=listOrders, SubscriptionID=" + other);
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_NE(run.err.find("The condition names the subscription " + other +
                               ", which is not the delta's, SalesFeed: a run reads the changes of "
                               "its delta's subscription, whose request it closes.\n      "
                               "Condition = \"methodName=listOrders, SubscriptionID=" +
                               other + "\""),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(run.out.find("Changes of sales.Order"), std::string::npos) << run.out;
        EXPECT_EQ(hosttest::ReadFile(file), kept);
        EXPECT_EQ(LastRequestOfSalesFeed(), closed);
        EXPECT_EQ(ReadStore()->LastRequestOf(u"OtherFeed"), otherClosed);
    }

    // The delta's own subscription may be named.
    run = changes("methodName=listOrders, SubscriptionID=SalesFeed");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("seen by the delta (0)\n"), std::string::npos) << run.out;
    EXPECT_NE(hosttest::ReadFile(file).find(
                  "RequestNumber=" + std::to_string(LastRequestOfSalesFeed()) + "\n"),
              std::string::npos)
        << hosttest::ReadFile(file);
}

// A delta file given as a link stays a link: the run writes the file it
// names, through a file of its own beside that file, so that a later run
// through either name goes on from there.  The file keeps its comments
// and blank lines where they were.
TEST_F(TivanoStoreTest, ADeltaFileGivenAsALinkIsWrittenThroughItAndKeepsItsComments) {
    namespace fs = std::filesystem;
    const std::string feeds = folder_.Path() + "/feeds";
    const std::string links = folder_.Path() + "/links";
    fs::create_directory(feeds);
    fs::create_directory(links);
    const std::string real = feeds + "/sales.delta";
    struct Case {
        const char* what;
        std::string link;
        std::string target;  // as the link holds it
        const char* status;  // of the order changed before the run
    };
    const Case cases[] = {
        {"a link beside it", feeds + "/link.delta", real, "Beside"},
        {"a relative link from another folder", links + "/sales.delta", "../feeds/sales.delta",
         "Relative"},
        {"a link to a link", links + "/chained.delta", links + "/sales.delta", "Chained"},
    };
    for (const Case& c : cases) {
        fs::create_symlink(c.target, c.link);
    }
    const auto changes = [&](const std::string& deltaFile) {
        return hosttest::RunTivanoProcess(
            folder_.Path(), registry_, "--delta-file '" + deltaFile + "'",
            folder_.Write("steps", Connect() + "changes sales.Order where methodName=listOrders"));
    };
    const auto given = [](std::int64_t request) {
        return "# The order book's feed\nSubscriptionID=SalesFeed\n\n# Where the last run "
               "stopped:\nRequestNumber=" +
               std::to_string(request) + "\n";
    };
    const auto names = [](const std::string& folder) {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder)) {
            found.insert(entry.path().filename().string());
        }
        return found;
    };
    folder_.Write("feeds/sales.delta", "SubscriptionID=SalesFeed\nRequestNumber=1\n");
    ASSERT_EQ(changes(real).status, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::int64_t closed = LastRequestOfSalesFeed();
        folder_.Write("feeds/sales.delta", given(closed));
        const HostOutput shipped =
            Run({"begin", kGetOrder, "set Status=" + std::string(c.status), "save", "commit"});
        ASSERT_EQ(shipped.status, 0) << shipped.err;

        ASSERT_NO_FATAL_FAILURE(ExpectOneChangeListed(changes(c.link), c.status));
        std::error_code noLink;
        EXPECT_TRUE(fs::is_symlink(c.link));
        EXPECT_EQ(fs::read_symlink(c.link, noLink).string(), c.target);
        EXPECT_TRUE(
            hosttest::ReadFile(real).starts_with(given(closed + 1) + "# Kept by the delta:\n"))
            << hosttest::ReadFile(real);
        EXPECT_EQ(names(feeds), (std::set<std::string>{"sales.delta", "link.delta"}));
        EXPECT_EQ(names(links), (std::set<std::string>{"sales.delta", "chained.delta"}));

        // The file itself goes on from there, and keeps its comments.
        const HostOutput run = changes(real);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("seen by the delta (0)\n"), std::string::npos) << run.out;
        EXPECT_TRUE(
            hosttest::ReadFile(real).starts_with(given(closed + 2) + "# Kept by the delta:\n"))
            << hosttest::ReadFile(real);
        EXPECT_EQ(LastRequestOfSalesFeed(), closed + 2);
    }
}

// A delta file whose permissions let nobody write it is refused in words
// before a request is closed, and stays as it was: once it is writable,
// the next run lists the changes.
TEST_F(TivanoStoreTest, ADeltaFileNobodyMayWriteIsRefusedBeforeARequestIsClosed) {
    namespace fs = std::filesystem;
    const std::string file = folder_.Path() + "/sales.delta";
    const std::string link = folder_.Path() + "/link.delta";
    fs::create_symlink(file, link);
    const auto changes = [&](const std::string& deltaFile) {
        return hosttest::RunTivanoProcess(
            folder_.Path(), registry_, "--delta-file '" + deltaFile + "'",
            folder_.Write("steps", Connect() + "changes sales.Order where methodName=listOrders"));
    };
    folder_.Write("sales.delta", "SubscriptionID=SalesFeed\nRequestNumber=1\n");
    ASSERT_EQ(changes(file).status, 0);
    const HostOutput shipped = Run({"begin", kGetOrder, "set Status=Kept", "save", "commit"});
    ASSERT_EQ(shipped.status, 0) << shipped.err;
    const std::string kept = hosttest::ReadFile(file);

    struct Case {
        const char* what;
        std::string given;
        fs::perms mode;
        std::string said;
    };
    const Case cases[] = {
        {"read only for its owner", file, fs::perms::owner_read,
         "the delta file " + file + " may not be written (its permissions are 0400)"},
        {"read only for all", file,
         fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
         "the delta file " + file + " may not be written (its permissions are 0444)"},
        {"a link to a file read only for its owner", link, fs::perms::owner_read,
         "the delta file " + link + " (a link to " + file +
             ") may not be written (its permissions are 0400)"},
    };
    const std::int64_t closed = LastRequestOfSalesFeed();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::permissions(file, c.mode);
        const HostOutput run = changes(c.given);
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find("Changes of sales.Order"), std::string::npos) << run.out;
        EXPECT_EQ(hosttest::ReadFile(file), kept);
        EXPECT_EQ(fs::status(file).permissions(), c.mode);
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(LastRequestOfSalesFeed(), closed);
    }

    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    ExpectOneChangeListed(changes(file), "Kept");
}

// A delta file that changes could not write back once its walk had closed
// a request on the server is refused in words before the walk, and stays
// as it was, nothing made beside it: a file with a second name (a hard
// link), which the run would replace under one name only; a folder that
// takes no new file from the user; a file system with no room; another
// user's file in a folder with the sticky bit, which the user may write
// but not replace; a file marked immutable; a link into a read-only mount;
// and a loop of links.  The refused runs close no request, and the next
// run lists the change they did not.  Another user is the host as root
// without the power that overrides what the case holds it to.
TEST_F(TivanoStoreTest, ADeltaFileThatCouldNotBeWrittenBackIsRefusedBeforeTheWalk) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the cases need root: mounts, another user's files, an immutable file";
    }
    ASSERT_TRUE(InOwnMountNamespace()) << std::strerror(errno);
    namespace fs = std::filesystem;
    const std::string file = folder_.Path() + "/sales.delta";
    folder_.Write("sales.delta", "SubscriptionID=SalesFeed\nRequestNumber=1\n");
    ASSERT_EQ(ListChanges(file).status, 0);
    Ship("Kept");
    const std::int64_t closed = LastRequestOfSalesFeed();
    const std::string text =
        "SubscriptionID=SalesFeed\nRequestNumber=" + std::to_string(closed) + "\n";
    const std::vector<std::string> noOwnersPower = {"setpriv", "--bounding-set=-fowner"};
    const std::vector<std::string> noOverride = {"setpriv",
                                                 "--bounding-set=-dac_override,-dac_read_search"};
    constexpr uid_t kOtherUser = 65534;
    std::vector<std::unique_ptr<TestMount>> mounts;
    std::vector<std::unique_ptr<ImmutableMark>> marks;

    struct Case {
        const char* what;
        // Makes the case in its folder, the delta file in it (its
        // sales.delta, unless the case says otherwise); gives the path
        // the host is given.
        std::function<std::string(const std::string& folder)> make;
        std::vector<std::string> launcher;
        // What the error stream says; "<folder>" stands for the case's.
        std::string said;
        std::string written = "sales.delta";  // the file behind the path, in the folder
    };
    const Case cases[] = {
        {"a hard link, given by its first name",
         [&](const std::string& folder) {
             fs::create_hard_link(folder + "/sales.delta", folder + "/other.delta");
             return folder + "/sales.delta";
         },
         {},
         "the delta file <folder>/sales.delta has 2 names (hard links), and changes writes back "
         "to one of them only: a run through another would list the same changes again; keep "
         "one name, and make any other a symbolic link to it"},
        {"a hard link, given through a symbolic link to its other name",
         [&](const std::string& folder) {
             fs::create_hard_link(folder + "/sales.delta", folder + "/other.delta");
             fs::create_symlink(folder + "/other.delta", folder + "/link.delta");
             return folder + "/link.delta";
         },
         {},
         "the delta file <folder>/link.delta (a link to <folder>/other.delta) has 2 names (hard "
         "links)"},
        {"a folder that takes no new file",
         [&](const std::string& folder) {
             fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
             return folder + "/sales.delta";
         },
         noOverride,
         "the delta file <folder>/sales.delta cannot be written back: its folder takes no new "
         "file from this user (Permission denied)"},
        {"a full file system",
         [&](const std::string& folder) {
             mounts.push_back(TestMount::InMemory(folder, 256 << 10));
             EXPECT_NE(mounts.back(), nullptr) << std::strerror(errno);
             std::ofstream(folder + "/sales.delta") << text;
             const win::FileDescriptor filler(
                 ::open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
             const std::string block(4096, 'f');
             while (::write(filler.Get(), block.data(), block.size()) > 0) {
             }
             return folder + "/sales.delta";
         },
         {},
         "the delta file <folder>/sales.delta cannot be written back: its file system has no "
         "room left for the file that replaces it (No space left on device)"},
        {"another user's writable file in a folder with the sticky bit",
         [&](const std::string& folder) {
             fs::permissions(folder, fs::perms::all | fs::perms::sticky_bit);
             fs::permissions(folder + "/sales.delta",
                             fs::perms::owner_read | fs::perms::owner_write |
                                 fs::perms::group_read | fs::perms::group_write |
                                 fs::perms::others_read | fs::perms::others_write);
             EXPECT_EQ(::chown(folder.c_str(), kOtherUser, kOtherUser), 0);
             EXPECT_EQ(::chown((folder + "/sales.delta").c_str(), kOtherUser, kOtherUser), 0);
             return folder + "/sales.delta";
         },
         noOwnersPower,
         "the delta file <folder>/sales.delta cannot be written back: this user may not replace "
         "it in its folder: where a folder has the sticky bit, only the owner of the file or of "
         "the folder may, and a file marked immutable or append-only takes no replacement "
         "(Operation not permitted)"},
        {"a file marked immutable",
         [&](const std::string& folder) {
             marks.push_back(std::make_unique<ImmutableMark>(folder + "/sales.delta"));
             EXPECT_TRUE(marks.back()->Set()) << std::strerror(errno);
             return folder + "/sales.delta";
         },
         {},
         "the delta file <folder>/sales.delta is marked immutable, and changes writes back to it "
         "where the run stopped: clear the mark"},
        {"a link into a read-only mount",
         [&](const std::string& folder) {
             fs::create_directory(folder + "/shared");
             fs::rename(folder + "/sales.delta", folder + "/shared/sales.delta");
             fs::create_directory(folder + "/read-only");
             mounts.push_back(TestMount::ReadOnly(folder + "/shared", folder + "/read-only"));
             EXPECT_NE(mounts.back(), nullptr) << std::strerror(errno);
             fs::create_symlink(folder + "/read-only/sales.delta", folder + "/link.delta");
             return folder + "/link.delta";
         },
         {},
         "the delta file <folder>/link.delta (a link to <folder>/read-only/sales.delta) lies on "
         "a file system mounted read-only, and changes writes back to it where the run stopped: "
         "give a delta file on a writable file system",
         "shared/sales.delta"},
        {"a loop of links",
         [&](const std::string& folder) {
             fs::create_symlink(folder + "/b.delta", folder + "/a.delta");
             fs::create_symlink(folder + "/a.delta", folder + "/b.delta");
             return folder + "/a.delta";
         },
         {},
         "<folder>/a.delta: is a link that leads round in a loop of links (or through more than "
         "the system follows), never to a file, not a delta file"},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = folder_.Path() + "/case" + std::to_string(++number);
        fs::create_directory(folder);
        folder_.Write("case" + std::to_string(number) + "/sales.delta", text);
        const std::string given = c.make(folder);
        const std::set<std::string> names = NamesIn(folder);

        hosttest::HostProcess host(folder_.Path(), {.registry = registry_,
                                                    .deltaFile = given,
                                                    .steps = ChangesSteps(),
                                                    .launcher = c.launcher});
        ASSERT_TRUE(host.Started());
        host.ReadToTheEnd();
        EXPECT_EQ(host.Wait(), 1) << host.Out();
        EXPECT_NE(host.Err().find(hosttest::Replaced(c.said, "<folder>", folder)),
                  std::string::npos)
            << host.Err();
        EXPECT_EQ(host.Out().find("Changes of sales.Order"), std::string::npos) << host.Out();
        EXPECT_EQ(hosttest::ReadFile(folder + "/" + c.written), text);
        EXPECT_EQ(NamesIn(folder), names);
        EXPECT_EQ(LastRequestOfSalesFeed(), closed);
    }

    ExpectOneChangeListed(ListChanges(file), "Kept");
}

// A delta file that cannot be replaced once the walk has closed the
// server's request (here one marked immutable while the run listed) is
// left as it was, and the run says that the next run lists these changes
// again, as it does.
TEST_F(TivanoStoreTest, ADeltaFileNotReplacedAfterTheWalkIsToldAsListedAgainByTheNextRun) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root marks a file immutable";
    }
    const std::string file = folder_.Path() + "/sales.delta";
    folder_.Write("sales.delta", "SubscriptionID=SalesFeed\nRequestNumber=1\n");
    ASSERT_EQ(ListChanges(file).status, 0);
    Ship("Again");
    const std::string before = hosttest::ReadFile(file);
    const std::set<std::string> names = NamesIn(folder_.Path());
    const std::int64_t closed = LastRequestOfSalesFeed();
    {
        hosttest::HostProcess host(
            folder_.Path(),
            {.registry = registry_, .deltaFile = file, .steps = ChangesSteps(), .fullPipe = true});
        ASSERT_TRUE(host.Started());
        ASSERT_TRUE(host.WaitFor([&] { return hosttest::WritesItsOutput(host.Pid()); }))
            << host.Err();
        const ImmutableMark mark(file);
        ASSERT_TRUE(mark.Set()) << std::strerror(errno);
        host.ReadToTheEnd();
        EXPECT_EQ(host.Wait(), 1) << host.Err();
        EXPECT_NE(host.Err().find("the delta file " + file +
                                  " cannot be replaced (Operation not permitted); it is left as "
                                  "it was, and the next run lists these changes again\n"),
                  std::string::npos)
            << host.Err();
        EXPECT_NE(host.Out().find("Status=\"Again\""), std::string::npos) << host.Out();
    }
    EXPECT_EQ(hosttest::ReadFile(file), before);
    EXPECT_EQ(NamesIn(folder_.Path()), names);
    EXPECT_EQ(LastRequestOfSalesFeed(), closed + 1);

    ExpectOneChangeListed(ListChanges(file), "Again");
}

}  // namespace
