// Service rows end to end against the stand-in: the calls each start sends
// (the request record's texts and transactions), the starts and handles
// that are refused without a word to the server, and what a handle tells of
// its service.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "NXApi.h"
#include "SQLCLIProtocol.h"
#include "condition/NXCONDITIONImpl.h"
#include "testing/ServiceFixture.h"
#include "testing/TestDoubles.h"
#include "transaction/NXTRNHDLImpl.h"

namespace {

using sqlmwtest::Api;
using sqlmwtest::ArrayArg;
using sqlmwtest::IntField;
using sqlmwtest::ScalarArg;
using sqlmwtest::ServiceTest;
using sqlmwtest::Text;
using Strings = std::vector<std::string>;

// Goes to Start as its third argument. NXCreateServiceInstance checks notBegunHere_ first, so a
// transaction started this way gets -2 before the service list is read.
constexpr LONG kNotBegunHere = 0x40000000;

// The field carries no type of its own. The argument around it names one, so a test can pair a
// field with a type it does not fit.
FieldValue TextField(const char* text) {
    FieldValue field{};
    field.text = Api(text);
    return field;
}

// Holds just the handle, so one condition can stand in several fields, as inNumbers does below.
FieldValue ConditionField(NXCONDITION_HDLS* condition) {
    FieldValue field{};
    field.condition = condition;
    return field;
}

// Whether the handle is still in the handle table as a condition.
bool IsLive(NXCONDITION_HDLS* condition) {
    return NXAbstractImpl::Find<NXCONDITIONImpl>(condition) != nullptr;
}

// A count as the API passes it: its 32 bits, a negative one included.
UINT Count(LONG count) {
    // -2 travels as 0xFFFFFFFE. SvcStartService reads those 32 bits back as a signed number, turns
    // the call blocking and takes 2 as the number of arguments.
    return static_cast<UINT>(count);
}

using ServiceRowsTest = ServiceTest;

// Each case uses a new service handle in one shared transaction and compares the whole list of
// calls sent, so a missing, altered or second call fails it.
TEST_F(ServiceRowsTest, AStartSendsTheCallWithItsArgumentsInTheirOrder) {
    const FieldValue classes[] = {TextField("A"), TextField("B")};
    const FieldValue ids[] = {IntField(2), IntField(3)};
    // The last case hands this condition over. Nothing in the test releases it, so the check after
    // the loop shows that the start has used it up.
    NXCONDITION_HDLS* const condition = NXMakeNewConditionFromString(Api("a = 5"));
    ASSERT_NE(condition, nullptr);
    struct Case {
        const char* name;
        const char* service;
        std::vector<SvcArgVal> args;
        // Kept apart from the size of args so that a case can promise fewer values than it holds:
        // with -2 and three values, the text "unread" must not reach the call.
        LONG count;
        const char* call;
    };
    // Values are matched to the declared arguments by position and sent by name, and a value left
    // out takes its name with it. Quotes inside a text are doubled: it's "x" is sent as "it's
    // ""x""". The word NONBLOCKING is missing where the service is blocking by its record or the
    // count is negative.
    const std::vector<Case> cases = {
        {"every argument, in its own form",
         "Reprice",
         {ScalarArg(NXFT_INT, IntField(5)), ArrayArg(NXFT_STRING, classes, 2),
          ScalarArg(NXFT_STRING, TextField("it's \"x\""))},
         3,
         "CALL NONBLOCKING {:TrnName}.[Reprice](\"percent\": 5, \"classes\": (\"A\", \"B\"), "
         "\"note\": \"it's \"\"x\"\"\") OPTIONS PROGRESSION @T"},
        {"a count of -2 runs a non-blocking service blocking with two arguments",
         "Reprice",
         {ScalarArg(NXFT_INT, IntField(5)), ArrayArg(NXFT_STRING, classes, 2),
          ScalarArg(NXFT_STRING, TextField("unread"))},
         -2,
         "CALL {:TrnName}.[Reprice](\"percent\": 5, \"classes\": (\"A\", \"B\")) OPTIONS "
         "PROGRESSION @T"},
        {"an empty array and a null value are left out",
         "Reprice",
         {ScalarArg(NXFT_INT, IntField(7)), ArrayArg(NXFT_STRING, classes, 0),
          ScalarArg(NXFT_NULL, IntField(0))},
         3,
         "CALL NONBLOCKING {:TrnName}.[Reprice](\"percent\": 7) OPTIONS PROGRESSION @T"},
        {"a value of a kind the argument cannot hold is left out",
         "Reprice",
         {ScalarArg(NXFT_INT, IntField(1)), ArrayArg(NXFT_STRING, classes, 1),
          ScalarArg(NXFT_INT, IntField(3))},
         3,
         "CALL NONBLOCKING {:TrnName}.[Reprice](\"percent\": 1, \"classes\": (\"A\")) OPTIONS "
         "PROGRESSION @T"},
        {"a blocking service, a date given as text, an array of numbers",
         "Archive",
         {ScalarArg(NXFT_STRING, TextField("2024-05-01")), ArrayArg(NXFT_INT, ids, 2)},
         2,
         "CALL {:TrnName}.[Archive](\"before\": TO_DATE(\"2024-05-01\"), \"ids\": (2, 3)) OPTIONS "
         "PROGRESSION @T"},
        {"fewer values than arguments",
         "Archive",
         {},
         0,
         "CALL {:TrnName}.[Archive]() OPTIONS PROGRESSION @T"},
        {"a condition in a text argument goes as its native text",
         "Reprice",
         {ScalarArg(NXFT_INT, IntField(2)), ArrayArg(NXFT_STRING, classes, 0),
          ScalarArg(NXFT_CONDITION, ConditionField(condition))},
         3,
         "CALL NONBLOCKING {:TrnName}.[Reprice](\"percent\": 2, \"note\": \"@@1@a@3@2@5@0@\") "
         "OPTIONS PROGRESSION @T"},
    };
    // Since the cases share this transaction, each call must be over before the next begins. The
    // second case starts a blocking call right after a non-blocking one, and a transaction still
    // busy would refuse it.
    NXTRNHDL_HDLS* transaction = Start(Root(), "T");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NXSERVICE_HDLS* service = Make(transaction, c.service);
        ASSERT_NE(service, nullptr);
        // Cleared after the handle is made, so that what the comparison below sees comes from this
        // start alone.
        Standin().Log().Clear();
        // For the case without values, data() of the empty vector may be null. That is accepted
        // because a null array is refused just when the count is not 0.
        EXPECT_EQ(NXStartService(service, c.args.data(), Count(c.count)), 0);
        // A non-blocking start returns once the call has been reported, which may be before it
        // ends, so the end has to be awaited. A blocking one has already run.
        EXPECT_EQ(WaitForEnd(service), NXSS_FINISHED);
        EXPECT_EQ(Calls(), Strings{c.call});
        EXPECT_EQ(NXReleaseService(service), 0);
    }
    // The call is done with the condition it sent.
    EXPECT_FALSE(IsLive(condition));
}

// Bad starts answer their code and send nothing.
TEST_F(ServiceRowsTest, AStartThatCannotBeMadeSendsNothing) {
    // Archive declares two arguments, so three values fail on their number with -2 before their
    // types are looked at.
    const SvcArgVal three[] = {ScalarArg(NXFT_INT, IntField(1)), ScalarArg(NXFT_INT, IntField(2)),
                               ScalarArg(NXFT_INT, IntField(3))};
    // Values of types without a value of their own.
    const FieldValue ids[] = {IntField(2), IntField(3)};
    // The field holds a 7 here and in the next two arrays, so the type alone is the reason for the
    // refusal.
    const SvcArgVal none[] = {ScalarArg(NXFT_NONE, IntField(7))};
    const SvcArgVal link[] = {ScalarArg(NXFT_LINK, IntField(7))};
    const SvcArgVal unknown[] = {ScalarArg(static_cast<NXFieldType>(99), IntField(7))};
    // The date text is one that Archive accepts in the test above, which leaves the array of links
    // as the reason for the refusal.
    const SvcArgVal links[] = {ScalarArg(NXFT_STRING, TextField("2024-05-01")),
                               ArrayArg(NXFT_LINK, ids, 2)};
    // Conditions in arguments that cannot carry their text, and a released
    // condition.
    NXCONDITION_HDLS* const inDate = NXMakeNewConditionFromString(Api("a = 5"));
    // Each case needs a condition of its own, because even a refused start uses up the ones it was
    // given.
    NXCONDITION_HDLS* const inNumbers = NXMakeNewConditionFromString(Api("b = 6"));
    NXCONDITION_HDLS* const besideNone = NXMakeNewConditionFromString(Api("c = 7"));
    // The same condition stands in both elements, so the refused call has to cope with one handle
    // named twice.
    const FieldValue numbers[] = {ConditionField(inNumbers), ConditionField(inNumbers)};
    NXCONDITION_HDLS* const released = NXMakeNewConditionFromString(Api("d = 8"));
    // The handle value is still passed to a start below, where it no longer finds a condition. A
    // text argument would take a live one, so the release is what gets it refused.
    NXReleaseCondition(released);
    const SvcArgVal dateCondition[] = {ScalarArg(NXFT_CONDITION, ConditionField(inDate))};
    const SvcArgVal numberConditions[] = {ScalarArg(NXFT_STRING, TextField("2024-05-01")),
                                          ArrayArg(NXFT_CONDITION, numbers, 2)};
    // The first value already spoils the call, yet the condition after it must be used up too.
    // SvcStartService gathers the conditions before it checks the values.
    const SvcArgVal conditionBesideNone[] = {ScalarArg(NXFT_NONE, IntField(7)),
                                             ScalarArg(NXFT_CONDITION, ConditionField(besideNone))};
    const SvcArgVal unknownCondition[] = {ScalarArg(NXFT_INT, IntField(1)),
                                          ArrayArg(NXFT_STRING, ids, 0),
                                          ScalarArg(NXFT_CONDITION, ConditionField(released))};
    struct Case {
        const char* name;
        const char* service;
        // A plain pointer rather than a vector, so that a case can promise a value and pass null.
        const SvcArgVal* args;
        LONG count;
        int code;
    };
    // A count of -3 becomes a blocking call with 3 values, more than Archive's 2. The count
    // 0x80000000 reads as -2147483648; it is widened to 64 bits before its sign is turned, so it
    // becomes 2147483648 without overflow and is refused as too many.
    const std::vector<Case> cases = {
        {"more values than arguments", "Archive", three, 3, -2},
        {"a negative count beyond the arguments", "Archive", three, -3, -2},
        {"values promised without an array", "Archive", nullptr, 1, -2},
        {"a count of 2^31", "Archive", three, static_cast<LONG>(0x80000000u), -2},
        {"a value of type 0", "Archive", none, 1, NXRC_INVALID_ARGUMENT},
        {"a link value", "Archive", link, 1, NXRC_INVALID_ARGUMENT},
        {"a type this library does not know", "Archive", unknown, 1, NXRC_INVALID_ARGUMENT},
        {"an array of links", "Archive", links, 2, NXRC_INVALID_ARGUMENT},
        {"a link value, blocking", "Archive", link, -1, NXRC_INVALID_ARGUMENT},
        {"a condition in a date argument", "Archive", dateCondition, 1, NXRC_INVALID_ARGUMENT},
        {"conditions in a number array", "Archive", numberConditions, 2, NXRC_INVALID_ARGUMENT},
        {"a condition beside a value of type 0", "Archive", conditionBesideNone, 2,
         NXRC_INVALID_ARGUMENT},
        {"a released condition in a text argument", "Reprice", unknownCondition, 3,
         NXRC_INVALID_ARGUMENT},
    };
    NXTRNHDL_HDLS* transaction = Start(Root(), "T");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NXSERVICE_HDLS* service = Make(transaction, c.service);
        ASSERT_NE(service, nullptr);
        Standin().Log().Clear();
        EXPECT_EQ(NXStartService(service, c.args, Count(c.count)), c.code);
        EXPECT_EQ(Calls(), Strings{});
        // The refusals come before ClaimForService, so the run has not been touched and the handle
        // still shows its first status.
        EXPECT_EQ(NXGetServiceStatus(service), NXSS_PREPARED);
    }
    // A refused call is done with its conditions all the same.
    for (NXCONDITION_HDLS* condition : {inDate, inNumbers, besideNone}) {
        // The released condition is not in this list, since the test gave it up itself before the
        // starts.
        EXPECT_FALSE(IsLive(condition));
    }

    // A transaction that has ended takes no call.
    NXSERVICE_HDLS* late = Make(transaction, "Count");
    // The handle is made before the commit, so that it is the start, and not the making of a
    // handle, that meets the ended transaction.
    ASSERT_EQ(NXCommit(transaction, NXCF_COMMIT, 0, nullptr, 0), 0);
    Standin().Log().Clear();
    EXPECT_EQ(NXStartService(late, nullptr, 0), -3);
    EXPECT_EQ(Calls(), Strings{});
}

TEST_F(ServiceRowsTest, AHandleIsMadeOnlyForAListedServiceInATransactionBegunHere) {
    NXTRNHDL_HDLS* transaction = Start(Root(), "T");
    NXTRNHDL_HDLS* foreign = Start(Root(), "Foreign", kNotBegunHere);
    struct Case {
        const char* name;
        NXTRNHDL_HDLS* transaction;
        const char* service;
        int code;
    };
    // The -2 answers come from NXCreateServiceInstance of a transaction that was found, the -3
    // from a transaction handle that was not. The last case shows that services are found whatever
    // the case of their letters.
    const std::vector<Case> cases = {
        {"an unknown service", transaction, "Ghost", -2},
        {"a transaction that another party began", foreign, "Count", -2},
        {"an unknown transaction", sqlmwtest::Unknown<NXTRNHDL_HDLS>(), "Count", -3},
        {"a listed service, letter case aside", transaction, "cOUNT", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Begins as a non-null value so that the check below can tell that a failed call sets it
        // to null. The transaction's own method leaves the pointer alone when it fails, so this
        // covers the API function around it.
        auto* handle = sqlmwtest::HandleNumbered<NXSERVICE_HDLS>(99);
        EXPECT_EQ(NXCreateServiceInstance(c.transaction, Api(c.service), &handle), c.code);
        EXPECT_EQ(handle != nullptr, c.code == 0);
    }
    // Without a place to put it, no handle is made.
    EXPECT_EQ(NXCreateServiceInstance(transaction, Api("Count"), nullptr), -2);
}

// The catalogue cannot be read: no handle, and a handle made before cannot
// describe nor start its service.
TEST_F(ServiceRowsTest, AServiceWhoseArgumentsCannotBeReadIsNeitherDescribedNorStarted) {
    NXTRNHDL_HDLS* transaction = Start(Root(), "T");
    NXSERVICE_HDLS* service = Make(transaction, "Archive");
    ASSERT_NE(service, nullptr);
    // Registered after the handle is made: the list of services could still be read, and it is the
    // later reading of the arguments that fails.
    Engine().Register(sqlmwtest::kListServiceArgs, sqlmwtest::Failing(4711));
    // A value other than 0, so that the check below proves the count was written.
    UINT count = 7;
    EXPECT_EQ(NXGetServiceArgsDesc(service, &count), nullptr);
    EXPECT_EQ(count, 0u);
    Standin().Log().Clear();
    // The server's 4711 does not come through, because SvcStartService answers any failure to read
    // the arguments with NXRC_UNDEFINED_ERROR.
    EXPECT_EQ(NXStartService(service, nullptr, 0), -2);
    EXPECT_EQ(Calls(), Strings{});
}

TEST_F(ServiceRowsTest, AHandleDescribesItsService) {
    NXTRNHDL_HDLS* transaction = Start(Root(), "T");
    struct Case {
        const char* service;
        int blocking;
        int returns;
        int isPrivate;
        NXFieldType returnType;
        // One text for each argument, in declared order, in the form the loop below builds: name,
        // mandatory or optional, type number, and "array" where it is one.
        Strings args;
    };
    const std::vector<Case> cases = {
        {"Reprice",
         0,
         1,
         0,
         NXFT_DOUBLE,
         {"percent mandatory type 3", "classes optional type 9 array", "note optional type 9"}},
        {"Archive", 1, 0, 0, NXFT_NONE, {"before optional type 20", "ids optional type 3 array"}},
        {"Count", 1, 1, 0, NXFT_INT, {}},
        {"Purge", 0, 0, 1, NXFT_NONE, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.service);
        NXSERVICE_HDLS* service = Make(transaction, c.service);
        ASSERT_NE(service, nullptr);
        EXPECT_EQ(NXIsServiceBlockingMode(service), c.blocking);
        EXPECT_EQ(NXIsServiceHasReturns(service), c.returns);
        EXPECT_EQ(NXIsServicePrivate(service), c.isPrivate);
        EXPECT_EQ(NXGetServiceReturnType(service), c.returnType);
        // Count and Purge have no arguments, so the call must bring this down to 0; otherwise the
        // loop would read seven entries that do not exist.
        UINT count = 7;
        const SvcArgInfo* infos = NXGetServiceArgsDesc(service, &count);
        Strings args;
        for (UINT i = 0; i < count; ++i) {
            args.push_back(Text(infos[i].name) +
                           (infos[i].mandatory != 0 ? " mandatory" : " optional") + " type " +
                           std::to_string(infos[i].type) + (infos[i].isArray != 0 ? " array" : ""));
        }
        EXPECT_EQ(args, c.args);
        // Before any call: nothing reported, nothing returned.
        EXPECT_EQ(NXGetCompletionPercentage(service), 0);
        EXPECT_EQ(Text(NXGetLastCompletionText(service)), "");
        // A service that returns something has a value to hand out even before its first call, so
        // null means that the service has no return value at all.
        EXPECT_EQ(NXGetServiceReturnValue(service) == nullptr, c.returns == 0);
    }
}

// In a version the version access decides, elsewhere the root access.
TEST_F(ServiceRowsTest, WhetherAServiceMayRunDependsOnTheAccessOfItsTransactionsKind) {
    NXTRNHDL_HDLS* plain = Start(Root(), "T");
    NXTRNHDL_HDLS* version = Start(Root(), "V");
    // T keeps List's defaults and V is marked as a version, the one difference between the two
    // that the answers below rest on.
    List("T");
    List("V", {.isVersion = true});
    struct Case {
        NXTRNHDL_HDLS* transaction;
        const char* service;
        int allowed;
    };
    // Reprice is the telling row, allowed in T and refused in V. Archive and Purge answer alike in
    // both, so they could not show which access was asked.
    const std::vector<Case> cases = {
        {plain, "Reprice", 1},   {plain, "Archive", 1},   {plain, "Purge", 0},
        {version, "Reprice", 0}, {version, "Archive", 1}, {version, "Purge", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.service) + (c.transaction == version ? " in V" : " in T"));
        NXSERVICE_HDLS* service = Make(c.transaction, c.service);
        ASSERT_NE(service, nullptr);
        EXPECT_EQ(NXCanExecuteService(service), c.allowed);
    }
}

// Every row answers an unknown handle, and a handle of another kind, with
// its failure value and touches nothing.
TEST_F(ServiceRowsTest, UnknownHandlesGetTheRowsFailureValues) {
    NXTRNHDL_HDLS* transaction = Start(Root(), "T");
    // Three kinds of wrong handle: one that was not given out, null, and the live handle of a
    // transaction passed as if it were a service.
    for (NXSERVICE_HDLS* service :
         {sqlmwtest::Unknown<NXSERVICE_HDLS>(), static_cast<NXSERVICE_HDLS*>(nullptr),
          sqlmwtest::AsOtherKind<NXSERVICE_HDLS>(*NXTRNHDLImpl::FromHandle(transaction))}) {
        UINT count = 7;
        EXPECT_EQ(NXGetServiceArgsDesc(service, &count), nullptr);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(NXIsServiceBlockingMode(service), 0);
        EXPECT_EQ(NXIsServiceHasReturns(service), 0);
        EXPECT_EQ(NXIsServicePrivate(service), 0);
        EXPECT_EQ(NXCanExecuteService(service), 0);
        EXPECT_EQ(NXStartService(service, nullptr, 0), -3);
        EXPECT_EQ(NXKillService(service), -3);
        EXPECT_EQ(NXGetServiceStatus(service), NXSS_FAILED);
        EXPECT_EQ(NXGetCompletionPercentage(service), 0);
        EXPECT_EQ(Text(NXGetLastCompletionText(service)), "");
        EXPECT_EQ(NXGetServiceReturnType(service), NXFT_NONE);
        EXPECT_EQ(NXGetServiceReturnValue(service), nullptr);
        // Set to 9 beforehand so that the 0 checked below must have been written by the call.
        auto status = static_cast<NXSvcLockStatus>(9);
        EXPECT_EQ(Text(NXGetLockStatusInfo(service, &status)), "");
        EXPECT_EQ(status, 0);
        // Returns nothing, so reading the word back as 0 is the way to see that it was not kept.
        NXServiceSetUserData(service, 77);
        EXPECT_EQ(NXServiceGetUserData(service), 0u);
        EXPECT_EQ(NXReleaseService(service), -3);
    }
    // The last round passed this transaction's own handle to the kill and release functions, which
    // must not have ended or removed it.
    EXPECT_NE(NXTRNHDLImpl::FromHandle(transaction), nullptr);
}

TEST_F(ServiceRowsTest, TheCallersWordStaysWithTheHandle) {
    NXTRNHDL_HDLS* transaction = Start(Root(), "T");
    NXSERVICE_HDLS* first = Make(transaction, "Count");
    NXSERVICE_HDLS* second = Make(transaction, "Count");
    EXPECT_EQ(NXServiceGetUserData(first), 0u);
    // Wider than 32 bits, so that a word cut short on a 64-bit platform would not compare equal.
    const auto word = static_cast<UserWord>(0x123456789ABCull);
    NXServiceSetUserData(first, word);
    EXPECT_EQ(NXServiceGetUserData(first), word);
    // Both handles are for the same service, so this shows that the word belongs to the handle and
    // not to the service record they share.
    EXPECT_EQ(NXServiceGetUserData(second), 0u);
}

// While a commit runs on the worker, no call may start, blocking or not.
TEST_F(ServiceRowsTest, ACommitInProgressRefusesEveryCall) {
    NXTRNHDL_HDLS* transaction = Start(Root(), "T");
    NXSERVICE_HDLS* blocking = Make(transaction, "Archive");
    NXSERVICE_HDLS* nonBlocking = Make(transaction, "Reprice");
    // Their arguments are read before the commit holds the connection.
    UINT count = 0;
    // SvcStartService asks for the arguments before it looks at the busy state. If they were not
    // there yet, the starts below would go to the server while its reply to the commit is held
    // back.
    ASSERT_NE(NXGetServiceArgsDesc(blocking, &count), nullptr);
    ASSERT_NE(NXGetServiceArgsDesc(nonBlocking, &count), nullptr);
    std::promise<void> arrived;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Runs on another thread and uses the promises by reference, so the test may not leave before
    // the commit is over. It must run once, as a second set_value would throw.
    BeforeCommitReply([&](const std::string&) {
        arrived.set_value();
        released.wait();
    });
    // The 1 and the callback ask for a commit that goes on after this returns. One that finished
    // first would hang here, since its reply is let go further down.
    ASSERT_EQ(NXCommit(transaction, NXCF_COMMIT, 1, &sqlmwtest::ProgressRecorder::Callback, 0), 0);
    // From here on the commit is known to be under way and held, so the starts below cannot come
    // too early or too late.
    arrived.get_future().wait();
    Standin().Log().Clear();
    // The transaction is busy with no current service, and in that state both kinds of start are
    // refused with -10. Behind a running service call the non-blocking one would have been queued
    // instead.
    EXPECT_EQ(NXStartService(blocking, nullptr, 0), -10);
    // Gives Reprice its mandatory argument, so that the commit is what stands in the way of the
    // call.
    const SvcArgVal percent[] = {ScalarArg(NXFT_INT, IntField(1))};
    EXPECT_EQ(NXStartService(nonBlocking, percent, 1), -10);
    release.set_value();
    // Waits for the worker, which also keeps the promises alive until the held reply is done with
    // them.
    while (NXAsyncCommitIsFinished(transaction) == 0) {
        std::this_thread::yield();
    }
    // Checked after the commit has ended, so that a call wrongly queued behind it would have had
    // its chance to be sent.
    EXPECT_EQ(Calls(), Strings{});
}

}  // namespace
