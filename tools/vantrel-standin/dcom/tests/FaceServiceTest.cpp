// The face's service instances, run by the stand-in's service runs as the
// schema scripts them.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "FaceTesting.h"
#include "StandinErrors.h"

namespace facetest {
namespace {

// Runs the scripted services through the COM face and reads back what an instance tells of its
// run. A test makes an instance in a transaction, starts it with an argument vector put together
// by a small builder, and then asks that same instance for its status, progress, lock status and
// return value. The status is 0 before a run, 1 while it goes on, 2 after a good end and 3 after a
// failed or killed one. A blocking service has ended when its start returns, while one that does
// not block has to be polled against a time limit.
std::string ServiceSchema() {
    return std::string(kSchema) + kServices;
}

// A start's arguments that own their values.
struct Arguments {
    // An array item lies here with its count set but its values pointer null until Vector fills it
    // in.
    std::vector<VS_SvcArgValue> items;
    // The values of the array items, kept apart because an item carries just a count and a
    // pointer.
    std::vector<std::vector<_VS_FieldValue>> arrays;

    // The number goes into lVal whatever the type says, so the same call also builds a record id
    // or a value of no type for the refusal cases. Returning the object lets calls be chained in
    // argument order.
    Arguments& Scalar(VS_FieldType type, LONG value) {
        VS_SvcArgValue item{};
        item.value.scalar.type = type;
        item.value.scalar.value.lVal = value;
        items.push_back(item);
        return *this;
    }
    // Appends one array argument. The texts are pointed at and not copied, so they must outlive
    // the start; the literals the tests pass do.
    Arguments& Texts(std::vector<const char16_t*> texts) {
        arrays.emplace_back();
        for (const char16_t* text : texts) {
            _VS_FieldValue value{};
            value.type = VS_FT_STRING;
            value.value.strVal = const_cast<OLECHAR*>(text);
            arrays.back().push_back(value);
        }
        VS_SvcArgValue item{};
        item.isArray = 1;
        // The pointer stays null here because it would not survive. A chain such as
        // Arguments().Scalar(...).Texts(...) ends in a reference to a temporary, from which the
        // named object is copied, and the copy has value buffers of its own.
        item.value.array = {VS_FT_STRING, static_cast<ULONG>(texts.size()), nullptr};
        items.push_back(item);
        return *this;
    }
    // The vector over the items, each array pointing at its own values.
    VS_SvcArgValueVector Vector() {
        std::size_t next = 0;
        for (VS_SvcArgValue& item : items) {
            // An array without values keeps its null pointer, and scalars have no entry in arrays
            // to take.
            if (item.isArray != 0 && item.value.array.count > 0) {
                item.value.array.values = arrays[next++].data();
            }
        }
        // The result borrows from this object: it must stay alive, and get no further items, until
        // the start has returned, since another push_back could move the items.
        return {static_cast<ULONG>(items.size()), items.data()};
    }
};

class FaceServiceTest : public FaceTest {
  protected:
    // The login gives back the session and fills root_ on the way, so a test begins with both at
    // hand.
    FaceServiceTest() : FaceTest(ServiceSchema()) { session_ = LogIn(&root_); }

    // Without a transaction the instance is made in the root. The check is an EXPECT because a
    // fatal assertion cannot stand in a function that returns a value; a caller that must not go
    // on without an instance tests the pointer itself.
    com::Ptr<IKvsService> Make(const char16_t* name, IKvsTransaction* transaction = nullptr) {
        com::Ptr<IKvsService> service;
        EXPECT_EQ((transaction != nullptr ? transaction : root_.Get())
                      ->CreateService(name, service.Out()),
                  S_OK);
        return service;
    }

    static LONG Status(IKvsService* service) {
        // Starts at a number that is none of the run's states, so a call that writes nothing is
        // not taken for 0, an instance not yet started.
        LONG status = -1;
        EXPECT_EQ(service->GetStatus(&status), S_OK);
        return status;
    }

    // Polls until the run reports `status`; false when it does not within
    // a generous limit.
    static bool AwaitStatus(IKvsService* service, LONG status) {
        // The steady clock does not jump when the system time is set, so the limit stays five
        // seconds.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (Status(service) != status) {
            if (std::chrono::steady_clock::now() > limit) {
                return false;
            }
            // A state that lasts less than this pause can be missed, so wait only for one in which
            // the run stays, such as a running Slow or a killed run.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    // Members are destroyed in reverse order, so session_ goes before this one.
    com::Ptr<IKvsTransaction> root_;
    com::Ptr<IKvsSession> session_;
};

// Whether a service may run is its version access in a version and its
// root access in any other transaction.
TEST_F(FaceServiceTest, AnInstanceDescribesItsService) {
    // Of the three transactions in the table, the one begun with this flag is the one where Hidden
    // may not run.
    constexpr LONG kVersion = 0x100;
    com::Ptr<IKvsTransaction> child = Begin(root_.Get(), u"T");
    com::Ptr<IKvsTransaction> version = Begin(root_.Get(), u"V", kVersion);
    struct Case {
        const char16_t* name;
        IKvsTransaction* transaction;
        // The four answers are S_OK for yes and S_FALSE for no. Both count as success in COM, so
        // they have to be compared by value and not with SUCCEEDED.
        HRESULT blocking;
        HRESULT returns;
        HRESULT isPrivate;
        HRESULT executable;
        VS_FieldType type;
    };
    // The name slow finds the service that another test calls Slow, so names are looked up without
    // regard to case. The three Hidden rows differ in their transaction alone, which shows that
    // the last column but one follows from it.
    const Case cases[] = {
        {u"Count", root_.Get(), S_OK, S_OK, S_FALSE, S_OK, VS_FT_INT},
        {u"slow", root_.Get(), S_FALSE, S_OK, S_FALSE, S_OK, VS_FT_DOUBLE},
        {u"Hidden", root_.Get(), S_FALSE, S_FALSE, S_OK, S_OK, VS_FT_NONE},
        {u"Hidden", child.Get(), S_FALSE, S_FALSE, S_OK, S_OK, VS_FT_NONE},
        {u"Hidden", version.Get(), S_FALSE, S_FALSE, S_OK, S_FALSE, VS_FT_NONE},
    };
    for (const Case& c : cases) {
        const std::string what = KCString(c.name).AsUTF8();
        com::Ptr<IKvsService> service = Make(c.name, c.transaction);
        ASSERT_TRUE(service) << what;
        EXPECT_EQ(service->IsBlocking(), c.blocking) << what;
        EXPECT_EQ(service->HasReturnValue(), c.returns) << what;
        EXPECT_EQ(service->IsPrivate(), c.isPrivate) << what;
        EXPECT_EQ(service->IsExecutable(), c.executable) << what;
        // No row expects VS_FT_NULL, so a type left unwritten fails the comparison below. A
        // service without a return value still answers S_OK, with VS_FT_NONE.
        VS_FieldType type = VS_FT_NULL;
        EXPECT_EQ(service->GetReturnType(&type), S_OK) << what;
        EXPECT_EQ(type, c.type) << what;
        EXPECT_EQ(Status(service.Get()), 0) << what;
    }

    ComRetVal<VS_SvcArgInfoVector> arguments;
    ASSERT_EQ(Make(u"Count")->GetArgumentInfos(arguments.Out()), S_OK);
    // An assertion, since the lines below index both entries.
    ASSERT_EQ(arguments.Get().count, 2u);
    EXPECT_EQ(KCString(arguments.Get().data[0].name), u"from");
    EXPECT_EQ(arguments.Get().data[0].type, VS_FT_INT);
    EXPECT_EQ(arguments.Get().data[0].mandatory, 1);
    EXPECT_EQ(arguments.Get().data[0].isArray, 0);
    EXPECT_EQ(arguments.Get().data[1].type, VS_FT_STRING);
    EXPECT_EQ(arguments.Get().data[1].isArray, 1);

    com::Ptr<IKvsService> unknown;
    // A wrong name is refused when the instance is made, not at its start, and the out pointer
    // stays empty.
    EXPECT_EQ(root_->CreateService(u"Nowhere", unknown.Out()),
              ServerCode(standin::kErrorUnknownName));
    EXPECT_FALSE(unknown);
}

TEST_F(FaceServiceTest, ABlockingRunEndsWithinItsStart) {
    com::Ptr<IKvsService> service = Make(u"Count");
    Arguments given = Arguments().Scalar(VS_FT_INT, 3).Texts({u"a", u"b"});
    VS_SvcArgValueVector arguments = given.Vector();
    // No polling is needed after this line: the run's whole news can be read at once.
    ASSERT_EQ(service->Start(&arguments), S_OK);
    EXPECT_EQ(Status(service.Get()), 2);
    ComStringRetVal progress;
    SHORT percent = 0;
    ASSERT_EQ(service->GetProgress(progress.Out(), &percent), S_OK);
    // The progress is the last the run told. It stays at 50 although the run has ended, as the end
    // does not raise it to 100.
    EXPECT_EQ(percent, 50);
    EXPECT_EQ(KCString(progress.Get()), u"half");
    ComStringRetVal lockText;
    LONG lock = 0;
    ASSERT_EQ(service->GetLockStatus(lockText.Out(), &lock), S_OK);
    EXPECT_EQ(lock, 2);
    EXPECT_EQ(KCString(lockText.Get()), u"waiting");
    ComRetVal<_VS_FieldValue> value;
    ASSERT_EQ(service->GetReturnValue(value.Out()), S_OK);
    EXPECT_EQ(TextOf(value.Get()), "7");

    com::Ptr<IKvsService> broken = Make(u"Broken");
    // The failure shows twice, as the result of the start and as status 3 of the instance. The
    // code 4711 comes through as the service's own.
    EXPECT_EQ(broken->Start(nullptr), ServerCode(4711));
    EXPECT_EQ(Status(broken.Get()), 3);
    ComRetVal<_VS_FieldValue> none;
    // A failed run has no return value, and asking for it gives the same code as asking while a
    // run still goes on.
    EXPECT_EQ(broken->GetReturnValue(none.Out()), ServerCode(standin::kErrorUnknownServiceCall));
}

// The runs name only their transaction: a later start there must not
// become an earlier instance's news.
// A run's lock status reaches its session's client as the session event
// 119 (the transaction, the status and its text); its progress and run
// status stay the instance's news, so the batch holds the one event.
TEST_F(FaceServiceTest, ARunsLockStatusIsToldToItsSessionsClient) {
    com::Ptr<IKvsWaitForNotifications> wait;
    // The 5 is the number under which this client knows the session, and it comes back in the
    // notification item below.
    com::Ptr<IKvsSession> session = LogInFor(nullptr, 5, &wait);
    com::Ptr<IKvsTransaction> root;
    OLECHAR* rootName = nullptr;
    ASSERT_EQ(session->GetRootTransaction(root.Out(), &rootName), S_OK);
    // The name was handed over in memory from the COM task allocator, so it is the caller's to
    // free.
    CoTaskMemFree(rootName);
    // The root of the new session has to be named. Without it Make would take root_, which belongs
    // to the fixture's session, and the event would not be this client's.
    com::Ptr<IKvsService> service = Make(u"Count", root.Get());
    Arguments arguments;
    // Vector is called on the named object and not on a temporary, so its pointers still hold at
    // the start.
    const VS_SvcArgValueVector vector = arguments.Scalar(VS_FT_INT, 3).Vector();
    ASSERT_EQ(service->Start(&vector), S_OK);
    ComRetVal<VS_NotificationBatch> batch;
    // Count blocks, so its run is over before the wait begins.
    ASSERT_EQ(wait->WaitForNotifications(batch.Out()), S_OK);
    ASSERT_EQ(batch.Get().count, 1u);
    const VS_NotificationItem& item = batch.Get().data[0];
    ASSERT_EQ(item.kind, VS_NOTIFY_SESSION_EVENT);
    EXPECT_EQ(item.payload.session.session, 5);
    const VS_SessionEvent& event = item.payload.session.event;
    EXPECT_EQ(event.code, 119);
    std::vector<std::u16string> args;
    for (ULONG i = 0; i < event.args.count; ++i) {
        args.emplace_back(event.args.data[i]);
    }
    // Event arguments are texts, so the lock status 2 arrives as the text 2.
    EXPECT_EQ(args, (std::vector<std::u16string>{u"Root", u"2", u"waiting"}));
}

TEST_F(FaceServiceTest, EachInstanceKeepsTheNewsOfItsOwnRun) {
    com::Ptr<IKvsService> counted = Make(u"Count");
    Arguments given = Arguments().Scalar(VS_FT_INT, 3);
    VS_SvcArgValueVector arguments = given.Vector();
    ASSERT_EQ(counted->Start(&arguments), S_OK);
    com::Ptr<IKvsService> broken = Make(u"Broken");
    EXPECT_EQ(broken->Start(nullptr), ServerCode(4711));
    com::Ptr<IKvsService> idle = Make(u"Count");

    // Read only now, with all three instances made in the same transaction and two of them run, so
    // that news given to the wrong instance would show.
    EXPECT_EQ(Status(counted.Get()), 2);
    EXPECT_EQ(Status(broken.Get()), 3);
    EXPECT_EQ(Status(idle.Get()), 0);
    ComStringRetVal progress;
    SHORT percent = 0;
    ASSERT_EQ(counted->GetProgress(progress.Out(), &percent), S_OK);
    EXPECT_EQ(percent, 50);
    EXPECT_EQ(KCString(progress.Get()), u"half");
    ComStringRetVal lockText;
    LONG lock = -1;
    ASSERT_EQ(broken->GetLockStatus(lockText.Out(), &lock), S_OK);
    // The failing run told no lock status. The 0 has been written by the call, as the variable
    // began at -1, and it is not the 2 of the earlier run.
    EXPECT_EQ(lock, 0);
}

TEST_F(FaceServiceTest, AStartChecksItsArgumentsAgainstTheService) {
    struct Case {
        const char* what;
        Arguments arguments;
        HRESULT result;
    };
    std::vector<_VS_FieldValue> noValues;
    // Not const, because Vector writes the array pointers into the items. A record id of -2 in
    // front is a mark and not an argument: after it, 3 goes to the first declared argument and the
    // texts to the second. With -3 in front there is no mark, so the record id itself is held
    // against the first argument and the start is refused.
    Case cases[] = {
        {"the mandatory argument alone", Arguments().Scalar(VS_FT_INT, 3), S_OK},
        {"a count given negated: a record id -2 in front",
         Arguments().Scalar(VS_FT_RECORD_ID, -2).Scalar(VS_FT_INT, 3).Texts({u"a"}), S_OK},
        {"a record id -2 that is no mark is checked",
         Arguments().Scalar(VS_FT_RECORD_ID, -3).Scalar(VS_FT_INT, 3),
         ServerCode(standin::kErrorBadParameter)},
        {"no arguments", Arguments(), ServerCode(standin::kErrorBadParameter)},
        {"a scalar for an array", Arguments().Scalar(VS_FT_INT, 3).Scalar(VS_FT_INT, 4),
         ServerCode(standin::kErrorBadParameter)},
        {"an array for a scalar", Arguments().Texts({u"a"}),
         ServerCode(standin::kErrorBadParameter)},
        {"more than declared", Arguments().Scalar(VS_FT_INT, 3).Texts({u"a"}).Scalar(VS_FT_INT, 4),
         ServerCode(standin::kErrorBadParameter)},
        {"a value of no type", Arguments().Scalar(VS_FT_NONE, 3),
         ServerCode(standin::kErrorBadParameter)},
    };
    for (Case& c : cases) {
        // A new instance for each case, so that a status of 2 cannot be left over from the case
        // before.
        com::Ptr<IKvsService> service = Make(u"Count");
        VS_SvcArgValueVector arguments = c.arguments.Vector();
        EXPECT_EQ(service->Start(&arguments), c.result) << c.what;
        // A refused start begins no run, so the instance still reads 0 and not the 3 of a failed
        // run.
        EXPECT_EQ(Status(service.Get()), c.result == S_OK ? 2 : 0) << c.what;
    }
    com::Ptr<IKvsService> service = Make(u"Count");
    Arguments arrayWithoutValues = Arguments().Scalar(VS_FT_INT, 3).Texts({u"a"});
    VS_SvcArgValueVector arguments = arrayWithoutValues.Vector();
    // This has to come after Vector, which would set the pointer again. The vector points at these
    // same items, so it now holds an array that claims one value and has none.
    arrayWithoutValues.items[1].value.array.values = nullptr;
    EXPECT_EQ(service->Start(&arguments), ServerCode(standin::kErrorBadParameter));
    // A count without any items is refused as a bad COM argument, while a single unreadable array
    // within a readable vector gets the server's own code.
    const VS_SvcArgValueVector unreadable{2, nullptr};
    EXPECT_EQ(service->Start(&unreadable), E_INVALIDARG);
}

TEST_F(FaceServiceTest, ARunThatDoesNotBlockIsPolledAndKilled) {
    com::Ptr<IKvsTransaction> child = Begin(root_.Get(), u"T");
    com::Ptr<IKvsService> service = Make(u"Slow", child.Get());
    // Slow does not block, so S_OK here says that the run was begun and nothing about its end.
    ASSERT_EQ(service->Start(nullptr), S_OK);
    ASSERT_TRUE(AwaitStatus(service.Get(), 1));
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    SHORT percent = 0;
    // The running status can be seen before the run has told its progress, so the progress is
    // polled on its own.
    while (percent != 30 && std::chrono::steady_clock::now() < limit) {
        ComStringRetVal progress;
        ASSERT_EQ(service->GetProgress(progress.Out(), &percent), S_OK);
        if (percent == 30) {
            EXPECT_EQ(KCString(progress.Get()), u"started");
        }
    }
    // Tells a reached progress from a loop that ran out of time.
    EXPECT_EQ(percent, 30);
    ComRetVal<_VS_FieldValue> early;
    EXPECT_EQ(service->GetReturnValue(early.Out()), ServerCode(standin::kErrorUnknownServiceCall));

    // Another transaction's kill finds no run there.
    EXPECT_EQ(Make(u"Slow")->Kill(), ServerCode(standin::kErrorNoServiceRun));
    ASSERT_EQ(service->Kill(), S_OK);
    // The end of the run is awaited, as the kill may return before the instance reports 3.
    EXPECT_TRUE(AwaitStatus(service.Get(), 3));
    // A run that has ended can no longer be killed, and this gets the same answer as a transaction
    // with no run.
    EXPECT_EQ(service->Kill(), ServerCode(standin::kErrorNoServiceRun));
}

}  // namespace
}  // namespace facetest
