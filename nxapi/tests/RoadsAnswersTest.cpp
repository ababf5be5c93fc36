// What the client API answers, over either road, to input that the store
// cannot keep and to questions that each road answered its own way: the same
// calls against one object store of the sample order book, once over the SQL
// middleware, once over the COM middleware and the store's DCOM face.  Every
// case expects the same answer on both roads, and what a call kept is read
// back from the store's own session.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "BothRoads.h"
#include "KCString.h"
#include "NXApi.h"

namespace {

using roadtest::Made;
using roadtest::Narrow;
using roadtest::NarrowStrings;
using roadtest::RunCases;

class RoadsAnswersTest : public roadtest::BothRoadsTest {
  protected:
    // Starts in `delta` a delta named `name` that follows the labels of the
    // tags, and changes the label of the tag `tagId` to `label` in a
    // transaction that commits.
    void FollowOneChangedTag(const NXChar* name, LONG tagId, const NXChar* label,
                             NXDELTA_HDLS*& delta) {
        ASSERT_EQ(NXDeltaCreate(root_, name, &delta), 0);
        const NXChar* members[] = {u"label"};
        ASSERT_EQ(NXDeltaAddClass(delta, u"Tag", nullptr, 1, members), 0);
        ASSERT_EQ(NXDeltaStart(delta), 0);
        NXTRNHDL_HDLS* transaction = Begin();
        NXOBJHDL_HDLS* tag = NXGetObject(transaction, tagId);
        ASSERT_NE(tag, nullptr);
        const RecordField value{NXFT_STRING, {.text = label}, 0};
        ASSERT_EQ(NXSetValue(tag, u"label", &value), 0);
        ASSERT_EQ(NXCommit(transaction, NXCF_COMMIT, 0, nullptr, 0), 0);
    }
};

// A scalar argument of a signal.
SvcArgVal Scalar(RecordField value) {
    SvcArgVal argument{};
    argument.scalar = value;
    return argument;
}

// An array argument of a signal: no road keeps one (the server's signal
// interface over COM has a place for one value per argument).
SvcArgVal Array(NXFieldType type, const FieldValue* values, INT count) {
    SvcArgVal argument{};
    argument.isArray = 1;
    argument.arrayType = type;
    argument.arrayValues = values;
    argument.arrayCount = count;
    return argument;
}

// A signal is made with what the store can keep of it or not at all, and
// its instance keeps what it had when a change is refused: a check interval
// below 0, an array argument, one of a type without values and a count
// without arguments are refused on both roads before any request.
TEST_P(RoadsAnswersTest, ASignalKeepsNothingItWasNotGiven) {
    const SvcArgVal kept = Scalar({NXFT_STRING, {.text = u"kept"}, 0});
    const FieldValue statuses[] = {{.intValue = 1}, {.intValue = 2}};
    const SvcArgVal overdue[] = {Scalar({NXFT_INT, {.intValue = 3}, 0}),
                                 Array(NXFT_ENUM, statuses, 2)};
    const SvcArgVal ofType99 = Array(static_cast<NXFieldType>(99), statuses, 2);
    const auto instantiated = [&](const NXChar* name, const SvcArgVal* arguments, UINT count,
                                  LONG interval) {
        const std::string made =
            Made(NXInstanciateSignal(session_, name, arguments, count, interval, nullptr));
        return made + " " + std::to_string(NXGetLastSignalInstanciateError());
    };
    RunCases({
        {"a negative interval", [&] { return instantiated(u"AuditTrail", &kept, 1, -5); },
         "null -6"},
        {"an array argument", [&] { return instantiated(u"OrderOverdue", overdue, 2, 60); },
         "null -6"},
        {"an array of type 99", [&] { return instantiated(u"AuditTrail", &ofType99, 1, 60); },
         "null -6"},
        {"a count without arguments", [&] { return instantiated(u"AuditTrail", nullptr, 1, 60); },
         "null -2"},
    });
    NXSIGNAL_HDLS* signal = NXInstanciateSignal(session_, u"AuditTrail", &kept, 1, 60, nullptr);
    ASSERT_NE(signal, nullptr);
    RunCases({
        {"an interval changed to -5",
         [&] { return std::to_string(NXSetSignalCheckInterval(signal, -5)); }, "-6"},
        {"arguments changed to none of two",
         [&] { return std::to_string(NXChangeSignalArguments(signal, nullptr, 2)); }, "-2"},
        {"arguments changed to an array",
         [&] { return std::to_string(NXChangeSignalArguments(signal, &ofType99, 1)); }, "-6"},
    });
    const std::string id = std::to_string(NXGetSignalID(signal));
    EXPECT_EQ(Stored(u"SELECT id, signalName, timeInterval FROM {'Root'}.SIGInstance"),
              std::vector<std::string>{id + "|AuditTrail|60"});
    EXPECT_EQ(Stored(u"SELECT instanceP, valueAsStr FROM {'Root'}.SIGInstanceParam"),
              std::vector<std::string>{id + "|kept"});
}

// A signal is made, and its instance changed, only with every argument that
// the signal holds mandatory: the store refuses one without, so that no
// instance of it is made (a session of its own sees none) and an
// instance keeps the arguments it had; the refusal's code is kept for
// NXGetLastSignalInstanciateError and its words name the argument.
TEST_P(RoadsAnswersTest, ASignalIsMadeOnlyWithItsMandatoryArguments) {
    const SvcArgVal days = Scalar({NXFT_INT, {.intValue = 3}, 0});
    const SvcArgVal customer = Scalar({NXFT_OBJECT_REF, {.recordId = 1001}, 0});
    NXSESSION_HDLS* other = Open(server_);
    ASSERT_NE(other, nullptr);
    const auto instances = [&] {
        UINT count = 77;
        NXGetInstanciatedSignals(other, &count, nullptr);
        return count;
    };
    const UINT before = instances();
    NXSIGNAL_HDLS* overdue = NXInstanciateSignal(session_, u"OrderOverdue", &days, 1, 60, nullptr);
    ASSERT_NE(overdue, nullptr);
    const auto instantiated = [&](const NXChar* name, const SvcArgVal* arguments, UINT count) {
        const std::string made =
            Made(NXInstanciateSignal(session_, name, arguments, count, 60, nullptr));
        const int code = NXGetLastSignalInstanciateError();
        const NXChar* words = NXFormatMessage(session_, code, 0);
        return made + " " + std::to_string(code) + " " +
               (words != nullptr ? KCString(words).AsUTF8() : "(none)");
    };
    RunCases({
        {"no arguments where one is mandatory",
         [&] { return instantiated(u"OrderOverdue", nullptr, 0); },
         "null 9013 The argument days of OrderOverdue is mandatory"},
        {"the first of two mandatory arguments",
         [&] { return instantiated(u"LowCredit", &customer, 1); },
         "null 9013 The argument threshold of LowCredit is mandatory"},
        {"an instance's arguments changed to none",
         [&] { return std::to_string(NXChangeSignalArguments(overdue, nullptr, 0)); }, "9013"},
    });
    EXPECT_EQ(instances(), before + 1);
    const std::string id = std::to_string(NXGetSignalID(overdue));
    EXPECT_EQ(Stored(u"SELECT id, signalName FROM {'Root'}.SIGInstance"),
              std::vector<std::string>{id + "|OrderOverdue"});
    EXPECT_EQ(Stored(u"SELECT instanceP, paramSeq, valueAsStr FROM {'Root'}.SIGInstanceParam"),
              std::vector<std::string>{id + "|0|3"});
    EXPECT_EQ(NXReleaseSession(other), 0);
}

// A new instance is resumed at once, runs in the root transaction and reads
// back the arguments it was given, also when it was given fewer than its
// signal declares.
TEST_P(RoadsAnswersTest, ASignalAnswersWhatItWasMadeWith) {
    const SvcArgVal kept = Scalar({NXFT_STRING, {.text = u"kept"}, 0});
    const SvcArgVal days = Scalar({NXFT_INT, {.intValue = 3}, 0});
    NXSIGNAL_HDLS* audit = NXInstanciateSignal(session_, u"AuditTrail", &kept, 1, 60, nullptr);
    NXSIGNAL_HDLS* overdue = NXInstanciateSignal(session_, u"OrderOverdue", &days, 1, 60, nullptr);
    ASSERT_NE(audit, nullptr);
    ASSERT_NE(overdue, nullptr);
    const auto arguments = [](NXSIGNAL_HDLS* signal) {
        UINT count = 77;
        const RecordField* read = NXGetSignalArguments(signal, &count);
        std::string text = std::to_string(count);
        for (UINT i = 0; read != nullptr && i < count; ++i) {
            text += read[i].type == NXFT_STRING ? " " + KCString(read[i].value.text).AsUTF8()
                                                : " " + std::to_string(read[i].value.intValue);
        }
        return text;
    };
    RunCases({
        {"suspended", [&] { return std::to_string(NXIsSignalSuspended(audit)); }, "0"},
        {"in the root",
         [&] { return NXGetSignalRootTransaction(audit) == root_ ? "root" : "another"; }, "root"},
        {"its arguments", [&] { return arguments(audit); }, "1 kept"},
        {"the first of two arguments", [&] { return arguments(overdue); }, "1 3"},
    });
    EXPECT_EQ(Stored(u"SELECT isSuspended FROM {'Root'}.SIGInstance ORDER BY id"),
              (std::vector<std::string>{"0", "0"}));
}

// A record id that is no row of the cursor is where no row stands, the end
// of its rows; a fetch window of more than 2^31 rows is a count the caller
// made negative and is refused.
TEST_P(RoadsAnswersTest, ACursorGoesOnlyWhereItsRowsAre) {
    NXTRNHDL_HDLS* transaction = Begin();
    const NXChar* fields[] = {u"label"};
    NXCURHDL_HDLS* cursor = NXCreateCursor(transaction, u"Tag", fields, 1, u"", nullptr);
    ASSERT_NE(cursor, nullptr);
    const auto answer = [](int code) { return std::to_string(code); };
    RunCases({
        {"the row of 4002", [&] { return answer(NXGotoRecordID(cursor, 4002)); }, "0"},
        {"the row of -1", [&] { return answer(NXGotoRecordID(cursor, -1)); }, "1011"},
        {"the row of an order", [&] { return answer(NXGotoRecordID(cursor, 3000)); }, "1011"},
        {"a window of 2^31 - 1", [&] { return answer(NXSetFetchBuffer(cursor, 0x7FFFFFFFu)); },
         "0"},
        {"a window of 2", [&] { return answer(NXSetFetchBuffer(cursor, 2)); }, "0"},
        {"a window of -1", [&] { return answer(NXSetFetchBuffer(cursor, 0xFFFFFFFFu)); }, "-2"},
        {"a window of INT_MIN", [&] { return answer(NXSetFetchBuffer(cursor, 0x80000000u)); },
         "-2"},
        {"the first row", [&] { return answer(NXGotoFirst(cursor)); }, "0"},
        {"the record id there", [&] { return answer(NXGetCurrentRecordID(cursor)); }, "4001"},
    });
    int rows = 1;
    while (NXGotoNext(cursor) == 0) {
        ++rows;
    }
    EXPECT_EQ(rows, 6);
    NXReleaseCursor(cursor);
}

// A language code that names no language changes nothing; a class that the
// schema does not have has no subscription to withdraw; a database that the
// server does not have has no transactions and no sessions.  The roads name
// a database they do not have each with its own code (the COM road its -9,
// the SQL road the server's), and leave the count of a refused session list
// as their failures of that row do, so that only the refusal and its list
// are compared.
TEST_P(RoadsAnswersTest, RequestsAboutWhatIsNotThereAreRefused) {
    const auto code = [](int answer) { return std::to_string(answer); };
    const auto language = [&] { return KCString(NXGetSessionLanguage(session_)).AsUTF8(); };
    const auto transactions = [&](const NXChar* database) {
        UINT count = 77;
        const NXChar** names = NXGetAvailableTransactions(server_, database, 0, &count);
        return Made(names) + " " + std::to_string(count);
    };
    RunCases({
        {"a language of DEU", [&] { return code(NXChangeSessionLanguage(session_, u"DEU")); }, "1"},
        {"no language", [&] { return code(NXChangeSessionLanguage(session_, nullptr)); }, "0"},
        {"an empty language", [&] { return code(NXChangeSessionLanguage(session_, u"")); }, "0"},
        {"the language after them", language, "DEU"},
        {"a class to follow",
         [&] { return code(NXSubscribeToTableTriggers(session_, u"Tag", 0xFF, 0)); }, "0"},
        {"the class no longer followed",
         [&] { return code(NXUnsubscribeToTableTriggers(session_, u"Tag")); }, "0"},
        {"an unknown class no longer followed",
         [&] { return code(NXUnsubscribeToTableTriggers(session_, u"Nosuch")); }, "9011"},
        {"no class no longer followed",
         [&] { return code(NXUnsubscribeToTableTriggers(session_, u"")); }, "9011"},
        {"the transactions of Demo", [&] { return transactions(u"Demo").substr(0, 6); }, "handle"},
        {"the transactions of an unknown database", [&] { return transactions(u"Nosuch"); },
         "null 0"},
        {"the sessions of an unknown database",
         [&] {
             UINT count = 77;
             const NXSessionInfo* sessions = nullptr;
             const int answer = NXGetSessionInfoV(server_, u"Nosuch", &count, &sessions);
             return std::string(answer != 0 ? "refused" : "0") + " " + Made(sessions);
         },
         "refused null"},
    });
}

// Whether a service may run is its version access in a version and its root
// access in any other transaction, as the store lists the transaction; a
// kill of a service that runs nothing stops nothing, and says so.
TEST_P(RoadsAnswersTest, AServiceAnswersForTheTransactionItIsIn) {
    NXTRNHDL_HDLS* plain = Begin();
    NXTRNHDL_HDLS* version = NXStartTransaction(root_, 0x100, u"Version");
    ASSERT_NE(version, nullptr);
    ASSERT_EQ(NXGetFlags(version) & 0x100, 0x100);
    const auto may = [](NXTRNHDL_HDLS* transaction, const NXChar* name) {
        NXSERVICE_HDLS* service = nullptr;
        const int made = NXCreateServiceInstance(transaction, name, &service);
        const std::string answer = made != 0 ? "refused " + std::to_string(made)
                                             : std::to_string(NXCanExecuteService(service));
        NXReleaseService(service);
        return answer;
    };
    NXSERVICE_HDLS* idle = nullptr;
    ASSERT_EQ(NXCreateServiceInstance(plain, u"RecalcTotals", &idle), 0);
    RunCases({
        {"a service for everyone", [&] { return may(version, u"RecalcTotals"); }, "1"},
        {"one for the root, in the root", [&] { return may(root_, u"CloseOrder"); }, "1"},
        {"one for the root, in a transaction of it", [&] { return may(plain, u"CloseOrder"); },
         "1"},
        {"one for the root, in a version", [&] { return may(version, u"CloseOrder"); }, "0"},
        {"one for no one", [&] { return may(plain, u"PurgeAudit"); }, "0"},
        {"a kill of no run", [&] { return std::to_string(NXKillService(idle)); }, "9022"},
        {"its status after it", [&] { return std::to_string(NXGetServiceStatus(idle)); }, "0"},
        {"its arguments after it",
         [&] {
             UINT count = 77;
             const std::string made = Made(NXGetServiceArgsDesc(idle, &count));
             return made + " " + std::to_string(count);
         },
         "handle 1"},
    });
    NXReleaseService(idle);
}

// A delta's merger, the walk of its changed objects and the object the walk
// stands on are each needed by the calls that read them: a call made
// without is refused with -2, on both roads, and changes nothing of where
// the walk stands.
TEST_P(RoadsAnswersTest, ADeltaIsReadOnlyInTheOrderItsReadGoes) {
    NXDELTA_HDLS* delta = nullptr;
    ASSERT_NO_FATAL_FAILURE(FollowOneChangedTag(u"Walk", 4001, u"walked", delta));

    const auto code = [](int answer) { return std::to_string(answer); };
    const auto next = [&] {
        DeltaLObjInfo object{};
        const int answer = NXDeltaLObjItrNext(delta, &object);
        return answer == 0 ? "0 " + std::to_string(object.objId) : code(answer);
    };
    const auto valueOf = [&](const NXChar* field) {
        RecordField read{};
        const int answer = NXDeltaLObjItrGetFieldValue(delta, field, 0, &read);
        return answer == 0 && read.type == NXFT_STRING ? "0 " + KCString(read.value.text).AsUTF8()
                                                       : code(answer);
    };
    const auto value = [&] { return valueOf(u"label"); };
    const auto begin = [&] {
        int count = 77;
        const int answer = NXDeltaLObjItrBegin(delta, u"", 1, &count);
        return answer == 0 ? "0 " + std::to_string(count) : code(answer);
    };
    const auto end = [&] { return code(NXDeltaLObjItrEnd(delta)); };
    const auto endMerger = [&] { return code(NXDeltaMergerEnd(delta)); };
    RunCases({
        {"a next without a merger", next, "-2"},
        {"a walk's end without a merger", end, "-2"},
        {"a walk without a merger", begin, "-2"},
        {"a value without a merger", value, "-2"},
        {"a merger's end without one", endMerger, "-2"},
        {"a merger", [&] { return code(NXDeltaMergerBegin(delta, nullptr)); }, "0"},
        {"a second merger", [&] { return code(NXDeltaMergerBegin(delta, nullptr)); }, "-2"},
        {"a next without a walk", next, "-2"},
        {"a walk's end without a walk", end, "-2"},
        {"a value without a walk", value, "-2"},
        {"a walk", begin, "0 1"},
        {"a second walk", begin, "-2"},
        {"a merger's end while walking", endMerger, "-2"},
        {"a value before the first object", value, "-2"},
        {"the first object", next, "0 4001"},
        {"its value", value, "0 walked"},
        {"a value of a member it does not have", [&] { return valueOf(u"nosuch"); }, "-2"},
        {"a value of no member", [&] { return valueOf(u""); }, "-2"},
        {"a next past the last", next, "1011"},
        {"a value past the last", value, "-2"},
        {"a next past the last again", next, "1011"},
        {"the walk's end", end, "0"},
        {"the walk's end again", end, "-2"},
        {"the merger's end", endMerger, "0"},
    });
    NXReleaseDelta(delta);
}

// A batch names a class and its fields, or a class's NN link and the class
// it leads to, that the schema has: one that names anything else, or no
// field at all, would be refused at every save, and is refused where it is
// made.
TEST_P(RoadsAnswersTest, ABatchNamesWhatTheSchemaHas) {
    NXTRNHDL_HDLS* transaction = Begin();
    const NXChar* label[] = {u"label"};
    const NXChar* unknown[] = {u"nosuch"};
    const NXChar* empty[] = {u""};
    const NXChar* none[] = {nullptr};
    const auto objects = [&](const NXChar* table, const NXChar* const* fields, UINT count) {
        NXBATCH_HDLS* batch = NXBatchPrepare(transaction, table, fields, count);
        NXReleaseBatch(batch);
        return Made(batch);
    };
    const auto links = [&](const NXChar* left, const NXChar* link, const NXChar* right) {
        NXBATCH_HDLS* batch = NXBatchPrepareLinks(transaction, left, link, right, 0);
        NXReleaseBatch(batch);
        return Made(batch);
    };
    RunCases({
        {"tags with their labels", [&] { return objects(u"Tag", label, 1); }, "handle"},
        {"an unknown class", [&] { return objects(u"Nosuch", label, 1); }, "null"},
        {"no class", [&] { return objects(u"", label, 1); }, "null"},
        {"an unknown field", [&] { return objects(u"Tag", unknown, 1); }, "null"},
        {"an empty field", [&] { return objects(u"Tag", empty, 1); }, "null"},
        {"a null field", [&] { return objects(u"Tag", none, 1); }, "null"},
        {"no fields", [&] { return objects(u"Tag", label, 0); }, "null"},
        {"fields promised without them", [&] { return objects(u"Tag", nullptr, 1); }, "null"},
        {"orders' tags", [&] { return links(u"Order", u"tags", u"Tag"); }, "handle"},
        {"an unknown class's link", [&] { return links(u"Nosuch", u"tags", u"Tag"); }, "null"},
        {"an unknown link", [&] { return links(u"Order", u"nosuch", u"Tag"); }, "null"},
        {"a field that is no link", [&] { return links(u"Order", u"number", u"Tag"); }, "null"},
        {"a link to an unknown class", [&] { return links(u"Order", u"tags", u"Nosuch"); }, "null"},
        {"a link to a class it does not lead to",
         [&] { return links(u"Order", u"tags", u"Region"); }, "null"},
        {"no link", [&] { return links(u"Order", u"", u"Tag"); }, "null"},
    });
}

// A name that the schema does not have is answered alike on both roads:
// where a call takes a link, a service, the class of the objects it
// deletes, a field it writes or a member of a changed object, as an invalid
// argument (-2); where it reads fields or defines a delta, as the server's
// refusal of a name it does not have (9011), a delta's operation being one
// of the schema's services.  Nothing of the refused calls stays in their
// transaction.
TEST_P(RoadsAnswersTest, ANameTheSchemaDoesNotHaveIsAnsweredAlike) {
    NXTRNHDL_HDLS* transaction = Begin();
    NXOBJHDL_HDLS* tag = NXGetObject(transaction, 4001);
    ASSERT_NE(tag, nullptr);
    const NXChar* label[] = {u"label"};
    NXCURHDL_HDLS* cursor = NXCreateCursor(transaction, u"Tag", label, 1, u"", nullptr);
    ASSERT_NE(cursor, nullptr);
    ASSERT_EQ(NXGotoFirst(cursor), 0);
    NXDELTA_HDLS* delta = nullptr;
    ASSERT_EQ(NXDeltaCreate(root_, u"Names", &delta), 0);
    const std::vector<std::string> tagsBefore = Stored(u"SELECT id, label FROM Tag ORDER BY id");

    const RecordField text{NXFT_STRING, {.text = u"written"}, 0};
    const NXChar* unknown[] = {u"nosuch"};
    const RecordFieldEx unknownField[] = {{u"nosuch", NXFT_STRING, {.text = u"written"}, 0}};
    const RecordFieldEx labelAndUnknown[] = {{u"label", NXFT_STRING, {.text = u"written"}, 0},
                                             {u"nosuch", NXFT_STRING, {.text = u"written"}, 0}};
    const auto code = [](int answer) { return std::to_string(answer); };
    RunCases({
        {"a link by an unknown link",
         [&] { return code(NXCreateNewLink(transaction, 3000, u"nosuch", 4001)); }, "-2"},
        {"an unlink by an unknown link",
         [&] { return code(NXDestroyLink(transaction, 3000, u"nosuch", 4001)); }, "-2"},
        {"every link of an unknown link",
         [&] { return code(NXDestroyAllLinks(transaction, u"Order", u"nosuch")); }, "-2"},
        {"every link of an unknown class",
         [&] { return code(NXDestroyAllLinks(transaction, u"Nosuch", u"tags")); }, "-2"},
        {"every object of an unknown class",
         [&] {
             UINT count = 77;
             const int answer = NXDestroyAll(transaction, u"Nosuch", nullptr, &count);
             return code(answer) + " " + std::to_string(count);
         },
         "-2 0"},
        {"an unknown service's instance",
         [&] {
             NXSERVICE_HDLS* service = nullptr;
             const int answer = NXCreateServiceInstance(transaction, u"Nosuch", &service);
             return code(answer) + " " + Made(service);
         },
         "-2 null"},
        {"an unknown service's access",
         [&] {
             NXServiceAccess root = NXSA_GRANTED;
             NXServiceAccess version = NXSA_GRANTED;
             return code(NXGetServiceAccess(session_, u"Nosuch", &root, &version));
         },
         "-2"},
        {"an unknown field written", [&] { return code(NXSetValue(tag, u"nosuch", &text)); }, "-2"},
        {"unknown fields written", [&] { return code(NXSetValues(tag, unknownField, 1)); }, "-2"},
        {"a row's unknown field written",
         [&] { return code(NXSetCurrentValues(cursor, unknownField, 1)); }, "-2"},
        {"a new record's unknown field",
         [&] {
             LONG id = 77;
             return code(NXInsertNewRecord(cursor, labelAndUnknown, 2, u"", &id));
         },
         "-2"},
        {"an unknown field read",
         [&] {
             RecordField read{};
             return code(NXGetValue(tag, u"nosuch", &read));
         },
         "9011"},
        {"unknown fields read",
         [&] {
             const RecordField* read = nullptr;
             return code(NXGetValues(tag, unknown, 1, &read));
         },
         "9011"},
        {"an unknown class followed",
         [&] { return code(NXDeltaAddClass(delta, u"Nosuch", nullptr, 1, label)); }, "9011"},
        {"an unknown member followed",
         [&] { return code(NXDeltaAddClass(delta, u"Tag", nullptr, 1, unknown)); }, "9011"},
        {"an operation that is no service", [&] { return code(NXDeltaAddOper(delta, u"Nosuch")); },
         "9011"},
        {"no operation", [&] { return code(NXDeltaAddOper(delta, u"")); }, "9011"},
        {"a null operation", [&] { return code(NXDeltaAddOper(delta, nullptr)); }, "9011"},
        {"a service as an operation", [&] { return code(NXDeltaAddOper(delta, u"CloseOrder")); },
         "0"},
    });
    NXReleaseCursor(cursor);
    NXReleaseObject(tag);
    ASSERT_EQ(NXCommit(transaction, NXCF_COMMIT, 0, nullptr, 0), 0);
    EXPECT_EQ(Stored(u"SELECT id, label FROM Tag ORDER BY id"), tagsBefore);
    NXReleaseDelta(delta);
}

// With wide strings off, a condition is made from texts that read as UTF-8
// only: a field name, a string value, a condition text or the field of a
// contains with bytes of no character makes no condition and no condition
// text on either road, where the bytes decoded as U+FFFD would compare with
// something the caller never wrote.  A text outside ASCII that is UTF-8
// selects the objects it names.
TEST_P(RoadsAnswersTest, AConditionIsMadeOnlyFromTextThatReadsAsUTF8) {
    NXTRNHDL_HDLS* writer = Begin();
    NXOBJHDL_HDLS* tag = NXGetObject(writer, 4005);
    ASSERT_NE(tag, nullptr);
    const RecordField cafe{NXFT_STRING, {.text = u"Caf\u00e9"}, 0};
    ASSERT_EQ(NXSetValue(tag, u"label", &cafe), 0);
    NXReleaseObject(tag);
    ASSERT_EQ(NXCommit(writer, NXCF_COMMIT, 0, nullptr, 0), 0);
    NXTRNHDL_HDLS* reader = Begin();
    const NXChar* label[] = {u"label"};
    const NXChar* number[] = {u"number"};
    NXCURHDL_HDLS* tags = NXCreateCursor(reader, u"Tag", label, 1, u"", nullptr);
    NXCURHDL_HDLS* orders = NXCreateCursor(reader, u"Order", number, 1, u"", nullptr);
    ASSERT_NE(tags, nullptr);
    ASSERT_NE(orders, nullptr);

    const NarrowStrings narrow;
    const auto text = [](const std::string& bytes) { return Narrow(bytes); };
    const auto compared = [&](const std::string& field, const std::string& value,
                              NXCompareAgainst against) {
        const RecordField given{NXFT_STRING, {.text = text(value)}, 0};
        return NXMakeNewCondition(text(field), CD_EQUAL, &given, against);
    };
    const auto parsed = [&](const std::string& condition) {
        return NXMakeNewConditionFromString(text(condition));
    };
    const auto tagged = [&](const std::string& field, const std::string& condition) {
        NXCONDITION_HDLS* inner = parsed(condition);
        NXCONDITION_HDLS* made = NXMakeContainsFieldAsCondition(text(field), inner, 0);
        NXReleaseCondition(inner);
        return made;
    };
    const auto taggedText = [&](const std::string& field) {
        NXCONDITION_HDLS* inner = parsed("label = \"urgent\"");
        const NXChar* made = NXMakeContainsFieldFromCondition(text(field), inner);
        NXReleaseCondition(inner);
        // Each road answers a text it makes none of as its row does.
        return made == nullptr || *reinterpret_cast<const char*>(made) == 0 ? "none" : "a text";
    };
    const auto answered = [](NXCONDITION_HDLS* made) {
        NXReleaseCondition(made);
        return Made(made);
    };
    const std::pair<const char*, std::string> nonUTF8[] = {
        {"a lone continuation byte", "\x80"},
        {"a cut sequence", "\xC3"},
        {"an overlong slash", "\xC0\xAF"},
        {"an encoded surrogate", "\xED\xA0\x80"},
    };
    for (const auto& nonCharacter : nonUTF8) {
        // A name of its own: clang 14 lets no lambda capture a structured
        // binding.
        const std::string& bytes = nonCharacter.second;
        SCOPED_TRACE(nonCharacter.first);
        RunCases({
            {"in a field", [&] { return answered(compared("label" + bytes, "gift", CMPA_VALUE)); },
             "null"},
            {"in a value", [&] { return answered(compared("label", "gift" + bytes, CMPA_VALUE)); },
             "null"},
            {"in a pattern",
             [&] { return answered(compared("label", "gi*" + bytes, CMPA_REGEXP)); }, "null"},
            {"in another field",
             [&] { return answered(compared("label", "label" + bytes, CMPA_FIELD)); }, "null"},
            {"in a condition text",
             [&] { return answered(parsed("label = \"gift" + bytes + "\"")); }, "null"},
            {"in the field of a contains",
             [&] { return answered(tagged("tags" + bytes, "label = \"gift\"")); }, "null"},
            {"in the field of a contains text", [&] { return taggedText("tags" + bytes); }, "none"},
        });
    }
    const auto firstMatch = [](NXCURHDL_HDLS* cursor, NXCONDITION_HDLS* condition) {
        const int answer = NXGotoFirstMatch(cursor, condition);
        NXReleaseCondition(condition);
        return answer == 0 ? std::to_string(NXGetCurrentRecordID(cursor))
                           : "none " + std::to_string(answer);
    };
    const std::string cafeInUTF8 = "Caf\xC3\xA9";
    RunCases({
        {"a value outside ASCII",
         [&] { return firstMatch(tags, compared("label", cafeInUTF8, CMPA_VALUE)); }, "4005"},
        {"its letters without the accent",
         [&] { return firstMatch(tags, compared("label", "Cafe", CMPA_VALUE)); }, "none 1011"},
        {"a condition text outside ASCII",
         [&] { return firstMatch(tags, parsed("label = \"" + cafeInUTF8 + "\"")); }, "4005"},
        {"the orders tagged with it",
         [&] { return firstMatch(orders, tagged("tags", "label = \"" + cafeInUTF8 + "\"")); },
         "3009"},
    });
    NXReleaseCursor(orders);
    NXReleaseCursor(tags);
}

// With wide strings off, a text that a row would write, or a name it would
// look up, is taken only when its bytes read as UTF-8: a value, a bound
// value or a signal's argument, a field, class or service name, or a
// statement's text with bytes of no character is refused on both roads
// with the row's answer to a bad argument, where the bytes decoded as
// U+FFFD reached the store or looked up a name the caller never wrote; the
// store, read by a session of its own, holds nothing of them.  A text
// outside ASCII that is UTF-8 is written by each row and read back whole.
TEST_P(RoadsAnswersTest, OnlyTextThatReadsAsUTF8IsWrittenOrLookedUp) {
    const NXChar* labelField[] = {u"label"};
    // What writes tags in a transaction: tag 4002, a cursor on tag 4001, a
    // batch of new tags and a statement of the root on tag 4003.
    struct Writers {
        NXTRNHDL_HDLS* transaction;
        NXOBJHDL_HDLS* tag;
        NXCURHDL_HDLS* cursor;
        NXBATCH_HDLS* batch;
        NXSQLSTMTHDL_HDLS* statement;
    };
    const auto writers = [&] {
        NXTRNHDL_HDLS* transaction = Begin();
        Writers made{transaction, NXGetObject(transaction, 4002),
                     NXCreateCursor(transaction, u"Tag", labelField, 1, u"", nullptr),
                     NXBatchPrepare(transaction, u"Tag", labelField, 1),
                     NXSQLPrepare(root_, u"UPDATE Tag SET label = :Label WHERE id = 4003")};
        EXPECT_NE(made.tag, nullptr);
        EXPECT_NE(made.batch, nullptr);
        EXPECT_NE(made.statement, nullptr);
        EXPECT_EQ(NXGotoFirst(made.cursor), 0);
        EXPECT_EQ(NXGetCurrentRecordID(made.cursor), 4001);
        return made;
    };
    const auto committed = [](const Writers& made) {
        NXSQLReleaseStmt(made.statement);
        NXReleaseBatch(made.batch);
        NXReleaseCursor(made.cursor);
        NXReleaseObject(made.tag);
        return NXCommit(made.transaction, NXCF_COMMIT, 0, nullptr, 0);
    };
    const auto code = [](int answer) { return std::to_string(answer); };
    // The calls that write `value` as a tag's label, and what each answers:
    // its code; a batch's new object its code, then the save's and the
    // number of objects saved; a bound value its code, then the run's and
    // the number of rows changed.
    const auto writes = [&](const Writers& at, const std::string& value,
                            const std::vector<std::string>& answers) {
        const RecordField field{NXFT_STRING, {.text = Narrow(value)}, 0};
        const RecordFieldEx label{Narrow("label"), NXFT_STRING, {.text = Narrow(value)}, 0};
        const RecordFieldEx parameter{Narrow("Label"), NXFT_STRING, {.text = Narrow(value)}, 0};
        RunCases({
            {"a value", [&] { return code(NXSetValue(at.tag, Narrow("label"), &field)); },
             answers[0]},
            {"values", [&] { return code(NXSetValues(at.tag, &label, 1)); }, answers[1]},
            {"a row's values", [&] { return code(NXSetCurrentValues(at.cursor, &label, 1)); },
             answers[2]},
            {"a new record",
             [&] {
                 LONG id = 0;
                 return code(NXInsertNewRecord(at.cursor, &label, 1, Narrow(""), &id));
             },
             answers[3]},
            {"a batch's new object",
             [&] {
                 const int answer = NXBatchNewObject(at.batch, &field, 1, 0);
                 UINT saved = 77;
                 const int save = NXBatchSaveRecords(at.batch, &saved);
                 return code(answer) + " " + code(save) + " " + std::to_string(saved);
             },
             answers[4]},
            {"a bound value",
             [&] {
                 const int answer = NXSQLBind(at.statement, &parameter, 1);
                 NXCURHDL_HDLS* cursor = nullptr;
                 UINT changed = 77;
                 const int run = NXSQLExecute(at.statement, &cursor, &changed);
                 return code(answer) + " " + code(run) +
                        (run == 0 ? " " + std::to_string(changed) : "");
             },
             answers[5]},
        });
    };
    const std::vector<std::string> tagsBefore = Stored(u"SELECT id, label FROM Tag ORDER BY id");
    const std::vector<std::string> argumentsBefore =
        Stored(u"SELECT valueAsStr FROM {'Root'}.SIGInstanceParam");

    const Writers refused = writers();
    {
        const NarrowStrings narrow;
        const std::pair<const char*, std::string> nonUTF8[] = {
            {"a lone continuation byte", "\x80"},
            {"a cut sequence", "\xE2\x82"},
            {"an overlong slash", "\xC0\xAF"},
        };
        for (const auto& [what, invalid] : nonUTF8) {
            SCOPED_TRACE(what);
            const std::string bytes = invalid;
            const std::string value = "bad" + bytes;
            const std::string field = "label" + bytes;
            const std::string table = "Tag" + bytes;
            const std::string serviceName = "RecalcTotals" + bytes;
            const std::string statement = "UPDATE Tag SET label = '" + value + "' WHERE id = 4004";
            writes(refused, value, {"-2", "-2", "-2", "-2", "-2 0 0", "-2 9013"});
            const RecordField valid{NXFT_STRING, {.text = Narrow("bad")}, 0};
            RunCases({
                {"a field written",
                 [&] { return code(NXSetValue(refused.tag, Narrow(field), &valid)); }, "-2"},
                {"a field read",
                 [&] {
                     RecordField read{};
                     return code(NXGetValue(refused.tag, Narrow(field), &read));
                 },
                 "-2"},
                {"fields read",
                 [&] {
                     const NXChar* fields[] = {Narrow("label"), Narrow(field)};
                     const RecordField* read = nullptr;
                     return code(NXGetValues(refused.tag, fields, 2, &read));
                 },
                 "-2"},
                {"a new object's class",
                 [&] { return Made(NXGetNewObject(refused.transaction, Narrow(table))); }, "null"},
                {"a service",
                 [&] {
                     NXSERVICE_HDLS* service = nullptr;
                     const int answer = NXCreateServiceInstance(refused.transaction,
                                                                Narrow(serviceName), &service);
                     return code(answer) + " " + Made(service);
                 },
                 "-2 null"},
                {"a signal's argument",
                 [&] {
                     const SvcArgVal argument = Scalar({NXFT_STRING, {.text = Narrow(value)}, 0});
                     return Made(NXInstanciateSignal(session_, Narrow("AuditTrail"), &argument, 1,
                                                     60, nullptr));
                 },
                 "null"},
                {"a statement's text", [&] { return Made(NXSQLPrepare(root_, Narrow(statement))); },
                 "null"},
                {"a statement run at once",
                 [&] {
                     NXCURHDL_HDLS* cursor = nullptr;
                     UINT changed = 77;
                     return Made(NXSQLExecuteRequest(root_, Narrow(statement), &cursor, &changed));
                 },
                 "null"},
            });
        }
    }
    ASSERT_EQ(committed(refused), 0);
    EXPECT_EQ(Stored(u"SELECT id, label FROM Tag ORDER BY id"), tagsBefore);
    EXPECT_EQ(Stored(u"SELECT valueAsStr FROM {'Root'}.SIGInstanceParam"), argumentsBefore);

    const std::string cafe = "Caf\xC3\xA9";
    const Writers written = writers();
    {
        const NarrowStrings narrow;
        // A value and values write tag 4002, the cursor its row 4001, the
        // statement tag 4003, and a new record and the batch a new tag each.
        writes(written, cafe, {"0", "0", "0", "0", "0 0 1", "0 0 1"});
        RunCases({
            {"a signal's argument",
             [&] {
                 const SvcArgVal argument = Scalar({NXFT_STRING, {.text = Narrow(cafe)}, 0});
                 return Made(NXInstanciateSignal(session_, Narrow("AuditTrail"), &argument, 1, 60,
                                                 nullptr));
             },
             "handle"},
        });
    }
    ASSERT_EQ(committed(written), 0);
    EXPECT_EQ(Stored(u"SELECT label FROM Tag ORDER BY id"),
              (std::vector<std::string>{cafe, cafe, cafe, "bulk", "export", "sample", cafe, cafe}));
    EXPECT_EQ(Stored(u"SELECT valueAsStr FROM {'Root'}.SIGInstanceParam"),
              std::vector<std::string>{cafe});
}

// A session, a cursor or a signal refused for a name that is not UTF-8
// leaves the code of a bad argument as the cause that its caller reads, as
// the refusals of its road leave theirs, where the cause read as the
// creation before it had left it, 0 after one that succeeded.
TEST_P(RoadsAnswersTest, ACreationRefusedForANameThatIsNotUTF8LeavesItsCause) {
    NXTRNHDL_HDLS* transaction = Begin();
    const std::string password =
        (GetParam() == roadtest::Road::Com ? KCString(u"secret").Encrypt(nullptr, nullptr)
                                           : KCString(u"secret"))
            .AsUTF8();
    const NarrowStrings narrow;
    // What a creation answered and the cause that its road keeps; what it
    // made goes again.
    const auto answer = [](const void* made, int cause, const std::function<void()>& release) {
        if (made != nullptr) {
            release();
        }
        return Made(made) + " " + std::to_string(cause);
    };
    const auto session = [&](const std::string& user, const std::string& database,
                             const std::string& scenario) {
        NXSESSION_HDLS* made = NXCreateSession(server_, Narrow(user), Narrow(password),
                                               Narrow(database), nullptr, Narrow(scenario));
        return answer(made, NXGetLastSessionError(), [&] { NXReleaseSession(made); });
    };
    const NXChar* label[] = {Narrow("label")};
    const auto cursor = [&](const std::string& table) {
        NXCURHDL_HDLS* made =
            NXCreateCursor(transaction, Narrow(table), label, 1, Narrow(""), nullptr);
        return answer(made, NXGetLastCursorError(), [&] { NXReleaseCursor(made); });
    };
    const NXChar* number[] = {Narrow("number")};
    const auto childCursor = [&](const std::string& link) {
        NXCURHDL_HDLS* made = NXCreateChildCursor(1001, transaction, Narrow(link), Narrow("Order"),
                                                  number, 1, nullptr);
        return answer(made, NXGetLastCursorError(), [&] { NXReleaseCursor(made); });
    };
    const SvcArgVal who = Scalar({NXFT_STRING, {.text = Narrow("who")}, 0});
    const auto signal = [&](const std::string& name) {
        NXSIGNAL_HDLS* made = NXInstanciateSignal(session_, Narrow(name), &who, 1, 60, nullptr);
        return answer(made, NXGetLastSignalInstanciateError(), [&] { NXDeleteSignal(made); });
    };
    // Each refusal follows a creation that succeeds.
    struct Refusal {
        const char* what;
        std::function<std::string()> made;
        std::function<std::string()> refused;
    };
    const Refusal refusals[] = {
        {"a user", [&] { return session("Admin", "Demo", ""); },
         [&] { return session("Admin\x80", "Demo", ""); }},
        {"a database", [&] { return session("Admin", "Demo", ""); },
         [&] { return session("Admin", "Demo\xC0\xAF", ""); }},
        {"a scenario", [&] { return session("Admin", "Demo", ""); },
         [&] { return session("Admin", "Demo", "Root\xE2\x82"); }},
        {"a cursor's class", [&] { return cursor("Tag"); }, [&] { return cursor("Tag\x80"); }},
        {"a child cursor's link", [&] { return childCursor("orders"); },
         [&] { return childCursor("orders\xFF"); }},
        {"a signal", [&] { return signal("AuditTrail"); },
         [&] { return signal("AuditTrail\xC0"); }},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        EXPECT_EQ(refusal.made().substr(0, 6), "handle");
        EXPECT_EQ(refusal.refused(), "null -2");
    }
}

// A virtual field is an expression of the condition language over the
// class's fields on both roads: a field, a field through a reference,
// arithmetic and a constant are valid, of the type of their value (a number
// of the language is a double, and so is a sum with one), and a text that
// the language does not read is none and runs nothing, where the COM road
// prepared as its store's own SQL whatever the store could prepare, a
// subselect and a statement after the field's among them, and the SQL road
// sent a constant alone as the parameter ":", which no server reads.
TEST_P(RoadsAnswersTest, AVirtualFieldIsAnExpressionOfTheConditionLanguage) {
    const std::vector<std::string> regions = Stored(u"SELECT id FROM Region ORDER BY id");
    struct Virtual {
        const char16_t* cls;
        const char16_t* expression;
        const char* answer;
    };
    const Virtual fields[] = {
        {u"Order", u"number", "valid 3"},
        {u"Customer", u"name", "valid 9"},
        {u"Customer", u"creditLimit", "valid 15"},
        {u"Order", u"number + 1", "valid 5"},
        {u"Order", u"customer.name", "valid 9"},
        {u"Region", u"COUNT(*)", "invalid 0"},
        {u"Region", u"\"abc\"", "valid 9"},
        {u"Region", u"(SELECT COUNT(*) FROM Region)", "invalid 0"},
        {u"Region", u"1 FROM Region; DELETE FROM Region; SELECT 1", "invalid 0"},
        {u"Region", u"code; DELETE FROM Region", "invalid 0"},
        {u"Region", u"nosuchfield", "invalid 0"},
        {u"Nosuch", u"code", "invalid 0"},
    };
    for (const Virtual& field : fields) {
        const std::string valid =
            NXIsVirtualFieldValid(session_, field.cls, field.expression) == 1 ? "valid" : "invalid";
        const NXFieldType type = NXGetVirtualFieldType(session_, field.cls, field.expression);
        EXPECT_EQ(valid + " " + std::to_string(type), field.answer)
            << KCString(field.expression).AsUTF8() << " on " << KCString(field.cls).AsUTF8();
    }
    EXPECT_EQ(Stored(u"SELECT id FROM Region ORDER BY id"), regions);
}

// A Count() or Contains() of a name that is no link of the class, or at the
// end of a path that leads to no class, is refused by the call it is given
// to with the server's code and words, which name the user's name, and
// nothing is deleted; a deletion by a field that the class does not have is
// refused in the server's words too, not as an invalid argument.
TEST_P(RoadsAnswersTest, ALinkThatLeadsNowhereIsNamedAsTheUserWroteIt) {
    NXTRNHDL_HDLS* transaction = Begin();
    const auto refusal = [&](int code) {
        return std::to_string(code) + " " + KCString(NXFormatMessage(session_, code, 0)).AsUTF8();
    };
    const auto cursorOver = [&](const NXChar* className, const NXChar* condition) {
        NXSORTHDL_HDLS* sort = NXGetNewSortHandle();
        const int filtered = NXSetFilterCondition(sort, NXMakeNewConditionFromString(condition));
        // The record id alone: every class has it.
        NXCURHDL_HDLS* cursor = NXCreateCursor(transaction, className, nullptr, 0, u"", sort);
        NXReleaseSortHandle(sort);
        if (cursor == nullptr) {
            return std::to_string(filtered) + " " + refusal(NXGetLastCursorError());
        }
        NXReleaseCursor(cursor);
        return std::to_string(filtered) + " a cursor";
    };
    const auto deleted = [&](const NXChar* className, const NXChar* condition) {
        UINT count = 77;
        const int answer =
            NXDestroyAll(transaction, className, NXMakeNewConditionFromString(condition), &count);
        return refusal(answer) + " (" + std::to_string(count) + ")";
    };
    const std::vector<std::string> customersBefore = Stored(u"SELECT id FROM Customer ORDER BY id");
    RunCases({
        {"a link of another class",
         [&] { return cursorOver(u"Party", u"orders.Contains(number > 0)"); },
         "0 9011 Class Party has no index orders"},
        {"a reference", [&] { return cursorOver(u"Customer", u"region.Contains(code = \"N\")"); },
         "0 9011 Class Customer has no index region"},
        {"a count of no link", [&] { return cursorOver(u"Customer", u"lines.Count() > 2"); },
         "0 9011 Class Customer has no index lines"},
        {"a count at the end of a reference",
         [&] { return cursorOver(u"Order", u"customer.lines.Count() = 0"); },
         "0 9011 Class Customer has no index lines"},
        {"a path through a field that refers to nothing",
         [&] { return cursorOver(u"Order", u"number.lines.Count() = 0"); },
         "0 9011 Class Order has no link or reference number"},
        {"a count of no link within a link",
         [&] { return cursorOver(u"Customer", u"orders.Contains(customer.tags.Count() > 0)"); },
         "0 9011 Class Customer has no index tags"},
        {"a count of a link", [&] { return cursorOver(u"Customer", u"orders.Count() > 0"); },
         "0 a cursor"},
        {"a deletion", [&] { return deleted(u"Customer", u"lines.Count() = 0"); },
         "9011 Class Customer has no index lines (0)"},
        {"a deletion by a field", [&] { return deleted(u"Customer", u"nosuch = 1"); },
         "9011 Class Customer has no field nosuch (0)"},
        {"a first match",
         [&] {
             const NXChar* code[] = {u"code"};
             NXCURHDL_HDLS* cursor =
                 NXCreateCursor(transaction, u"Customer", code, 1, u"", nullptr);
             const int answer = NXGotoFirstMatch(
                 cursor, NXMakeNewConditionFromString(u"orders.Contains(nosuch.Count() > 0)"));
             NXReleaseCursor(cursor);
             return refusal(answer);
         },
         "9011 Class Order has no index nosuch"},
    });
    ASSERT_EQ(NXCommit(transaction, NXCF_COMMIT, 0, nullptr, 0), 0);
    EXPECT_EQ(Stored(u"SELECT id FROM Customer ORDER BY id"), customersBefore);
}

// A cursor handle that no call made: an out the caller had set before.
NXCURHDL_HDLS* CallersCursor() {
    static int mark;
    return reinterpret_cast<NXCURHDL_HDLS*>(&mark);
}

// The outs of a statement's call, as the cases compare them: the rows, and
// "no cursor", "a cursor" or "the caller's" cursor.
std::string Outs(NXCURHDL_HDLS* cursor, UINT count) {
    return std::to_string(count) + " " +
           (cursor == nullptr           ? "no cursor"
            : cursor == CallersCursor() ? "the caller's"
                                        : "a cursor");
}

// What a statement's execution answers, as the cases compare it: the code
// and the outs, which the caller had set to values of its own.
std::string Executed(NXSQLSTMTHDL_HDLS* statement) {
    NXCURHDL_HDLS* cursor = CallersCursor();
    UINT count = 77;
    const int answer = NXSQLExecute(statement, &cursor, &count);
    return std::to_string(answer) + " " + Outs(cursor, count);
}

// The code and the words of each error that `transaction` lists.
std::vector<std::string> ErrorWords(NXSESSION_HDLS* session, NXTRNHDL_HDLS* transaction) {
    UINT count = 0;
    const ErrorInfo* errors = NXGetLastErrors(transaction, &count);
    std::vector<std::string> words;
    for (UINT i = 0; errors != nullptr && i < count; ++i) {
        const NXChar* text = NXFormatError(session, &errors[i], 0);
        words.push_back(std::to_string(errors[i].code) + " " +
                        (text != nullptr ? KCString(text).AsUTF8() : "(none)"));
    }
    return words;
}

std::string BoundAndExecuted(NXSQLSTMTHDL_HDLS* statement, const RecordFieldEx* values,
                             UINT count) {
    const int answer = NXSQLBind(statement, values, count);
    return answer != 0 ? "bind " + std::to_string(answer) : Executed(statement);
}

// A statement runs with the values its caller bound and with no other: one
// that reads a parameter never bound is refused by the store on both roads,
// in the same words, and writes nothing, whether it was prepared first or
// run at once from its text, which then leaves no statement.  A refusal sets
// the caller's outs to no rows and no cursor, and is listed among the errors
// of the statement's own transaction, the root's as any other's.  The
// root's writes land at once, so the store shows what a run there would
// have written.
TEST_P(RoadsAnswersTest, AStatementRunsOnlyWithValuesItWasGiven) {
    const RecordFieldEx label{u"Label", NXFT_STRING, {.text = u"bound"}, 0};
    const RecordFieldEx both[] = {label, {u"Id", NXFT_INT, {.intValue = 4002}, 0}};
    NXTRNHDL_HDLS* child = Begin();
    for (NXTRNHDL_HDLS* transaction : {root_, child}) {
        SCOPED_TRACE(transaction == root_ ? "in the root" : "in a transaction of the root");
        NXSQLSTMTHDL_HDLS* unbound =
            NXSQLPrepare(transaction, u"UPDATE Tag SET label = :Label WHERE id = 4001");
        NXSQLSTMTHDL_HDLS* halfBound =
            NXSQLPrepare(transaction, u"UPDATE Tag SET label = :Label WHERE id = :Id");
        NXSQLSTMTHDL_HDLS* allBound =
            NXSQLPrepare(transaction, u"UPDATE Tag SET label = :Label WHERE id = :Id");
        ASSERT_NE(unbound, nullptr);
        ASSERT_NE(halfBound, nullptr);
        ASSERT_NE(allBound, nullptr);
        RunCases({
            {"a parameter never bound", [&] { return Executed(unbound); }, "9013 0 no cursor"},
            {"its result after it",
             [&] {
                 NXCURHDL_HDLS* cursor = CallersCursor();
                 UINT count = 77;
                 NXSQLGetResultInfo(unbound, &cursor, &count);
                 return Outs(cursor, count);
             },
             "0 no cursor"},
            {"one of two parameters bound", [&] { return BoundAndExecuted(halfBound, &label, 1); },
             "9013 0 no cursor"},
            {"a text with a parameter run at once",
             [&] {
                 NXCURHDL_HDLS* cursor = CallersCursor();
                 UINT count = 77;
                 const std::string made = Made(NXSQLExecuteRequest(
                     transaction, u"UPDATE Tag SET label = :Label WHERE id = 4003", &cursor,
                     &count));
                 return made + " " + Outs(cursor, count);
             },
             "null 0 no cursor"},
            {"all parameters bound", [&] { return BoundAndExecuted(allBound, both, 2); },
             "0 1 no cursor"},
        });
        EXPECT_EQ(ErrorWords(session_, transaction),
                  (std::vector<std::string>{"9013 The parameter :Label has no value",
                                            "9013 The parameter :Id has no value",
                                            "9013 The parameter :Label has no value"}));
    }
    EXPECT_EQ(Stored(u"SELECT id, label FROM Tag WHERE id < 4004 ORDER BY id"),
              (std::vector<std::string>{"4001|urgent", "4002|bound", "4003|fragile"}));
}

// A statement the store refuses leaves nothing behind in its transaction,
// as a refused new record leaves nothing: it wrote nothing, so the commit
// takes the transaction's other writes and answers that it did, with the
// refusals told before it.
TEST_P(RoadsAnswersTest, ARefusedStatementLeavesNothingInItsTransaction) {
    NXTRNHDL_HDLS* transaction = Begin();
    NXOBJHDL_HDLS* customer = NXGetObject(transaction, 1001);
    ASSERT_NE(customer, nullptr);
    const RecordField written{NXFT_STRING, {.text = u"Written Before"}, 0};
    ASSERT_EQ(NXSetValue(customer, u"name", &written), 0);
    NXReleaseObject(customer);
    const std::vector<std::string> tags = Stored(u"SELECT id, label FROM Tag ORDER BY id");
    NXSQLSTMTHDL_HDLS* unbound =
        NXSQLPrepare(transaction, u"UPDATE Tag SET label = :Label WHERE id = 4001");
    ASSERT_NE(unbound, nullptr);
    const auto runAtOnce = [&](const NXChar* text) {
        NXCURHDL_HDLS* cursor = nullptr;
        UINT count = 0;
        return Made(NXSQLExecuteRequest(transaction, text, &cursor, &count));
    };
    RunCases({
        {"a parameter never bound", [&] { return Executed(unbound); }, "9013 0 no cursor"},
        {"a text with a parameter run at once",
         [&] { return runAtOnce(u"UPDATE Tag SET label = :Label WHERE id = 4002"); }, "null"},
        {"a text naming no field",
         [&] { return runAtOnce(u"UPDATE Tag SET nosuchfield = 'x' WHERE id = 4003"); }, "null"},
        {"the transaction's errors",
         [&] { return std::to_string(ErrorWords(session_, transaction).size()); }, "3"},
        {"the commit",
         [&] { return std::to_string(NXCommit(transaction, NXCF_COMMIT, 0, nullptr, 0)); }, "0"},
    });
    EXPECT_EQ(Stored(u"SELECT name FROM Customer WHERE id = 1001"),
              std::vector<std::string>{"Written Before"});
    EXPECT_EQ(Stored(u"SELECT id, label FROM Tag ORDER BY id"), tags);
}

// A value stays bound for every execution after it, until another value is
// bound to its parameter, named in any letter case.  The root's writes land
// at once, so the store shows what each run wrote.
TEST_P(RoadsAnswersTest, AValueStaysBoundUntilBoundAgain) {
    const RecordFieldEx both[] = {{u"Label", NXFT_STRING, {.text = u"bound"}, 0},
                                  {u"Id", NXFT_INT, {.intValue = 4002}, 0}};
    const RecordFieldEx anotherId{u"Id", NXFT_INT, {.intValue = 4003}, 0};
    const RecordFieldEx anotherLabel{u"label", NXFT_STRING, {.text = u"rebound"}, 0};
    NXSQLSTMTHDL_HDLS* statement =
        NXSQLPrepare(root_, u"UPDATE Tag SET label = :Label WHERE id = :Id");
    ASSERT_NE(statement, nullptr);
    const auto labels = [&] {
        std::string text;
        for (const std::string& row :
             Stored(u"SELECT label FROM Tag WHERE id IN (4002, 4003) ORDER BY id")) {
            text += text.empty() ? row : " " + row;
        }
        return text;
    };
    RunCases({
        {"both values", [&] { return BoundAndExecuted(statement, both, 2); }, "0 1 no cursor"},
        {"the same values again", [&] { return Executed(statement); }, "0 1 no cursor"},
        {"another id", [&] { return BoundAndExecuted(statement, &anotherId, 1); }, "0 1 no cursor"},
        {"the labels after it", labels, "bound bound"},
        {"another label", [&] { return BoundAndExecuted(statement, &anotherLabel, 1); },
         "0 1 no cursor"},
        {"the labels at the end", labels, "bound rebound"},
    });
    NXSQLReleaseStmt(statement);
}

// One condition given as both operands of an AND or an OR makes no
// combination: the combination takes its operands over, and one handle
// cannot be two of them.  Both roads refuse it with null and leave the
// condition as it was, so that a cursor with it still selects what the
// store holds; two conditions make one.
TEST_P(RoadsAnswersTest, OneConditionIsNotBothOperandsOfACombination) {
    NXCONDITION_HDLS* urgent = NXMakeNewConditionFromString(u"label = \"urgent\"");
    NXCONDITION_HDLS* gift = NXMakeNewConditionFromString(u"label = \"gift\"");
    ASSERT_NE(urgent, nullptr);
    ASSERT_NE(gift, nullptr);
    const auto text = [](NXCONDITION_HDLS* condition) {
        return KCString(NXGetConditionAsString(condition)).AsUTF8();
    };
    const std::string urgentText = text(urgent);
    NXCONDITION_HDLS* either = nullptr;
    RunCases({
        {"an AND of one condition", [&] { return Made(NXMakeANDConditions(urgent, urgent)); },
         "null"},
        {"an OR of one condition", [&] { return Made(NXMakeORConditions(urgent, urgent)); },
         "null"},
        {"the condition after them", [&] { return text(urgent); }, urgentText},
        {"an OR of two conditions",
         [&] {
             either = NXMakeORConditions(urgent, gift);
             return Made(either);
         },
         "handle"},
    });
    ASSERT_NE(either, nullptr);
    NXTRNHDL_HDLS* transaction = Begin();
    NXSORTHDL_HDLS* sort = NXGetNewSortHandle();
    ASSERT_EQ(NXSetFilterCondition(sort, either), 0);
    ASSERT_EQ(NXAddSortField(sort, u"label", NXSD_ASCENDING), 0);
    const NXChar* fields[] = {u"label"};
    NXCURHDL_HDLS* cursor = NXCreateCursor(transaction, u"Tag", fields, 1, u"", sort);
    NXReleaseSortHandle(sort);
    ASSERT_NE(cursor, nullptr);
    std::vector<std::string> selected;
    for (int moved = NXGotoFirst(cursor); moved == 0; moved = NXGotoNext(cursor)) {
        selected.push_back(std::to_string(NXGetCurrentRecordID(cursor)));
    }
    EXPECT_EQ(selected,
              Stored(u"SELECT id FROM Tag WHERE label IN ('urgent', 'gift') ORDER BY label"));
    NXReleaseCursor(cursor);
}

// A new record that is refused has no record id: the caller's long reads 0
// on both roads, whatever it held and whichever way the call was refused,
// and no object of it is stored; an accepted one reads the id the store
// gave it.
TEST_P(RoadsAnswersTest, ARefusedNewRecordHasNoRecordId) {
    NXTRNHDL_HDLS* transaction = Begin();
    const NXChar* fields[] = {u"label"};
    NXCURHDL_HDLS* cursor = NXCreateCursor(transaction, u"Tag", fields, 1, u"", nullptr);
    ASSERT_NE(cursor, nullptr);
    NXCURHDL_HDLS* released = NXCreateCursor(transaction, u"Tag", fields, 1, u"", nullptr);
    ASSERT_EQ(NXReleaseCursor(released), 0);
    const RecordFieldEx unsendable[] = {{u"label", static_cast<NXFieldType>(99), {}, 0}};
    const RecordFieldEx tooLong[] = {
        {u"label", NXFT_STRING, {.text = u"a label longer than twenty units"}, 0}};
    const RecordFieldEx fresh[] = {{u"label", NXFT_STRING, {.text = u"fresh"}, 0}};
    LONG newId = 77;
    const auto insert = [&](NXCURHDL_HDLS* into, const RecordFieldEx* values) {
        newId = 77;
        const int code = NXInsertNewRecord(into, values, 1, u"", &newId);
        return std::to_string(code) + " " + (code == 0 ? "an id" : std::to_string(newId));
    };
    RunCases({
        {"a value of type 99", [&] { return insert(cursor, unsendable); }, "-6 0"},
        {"a text too long for its field", [&] { return insert(cursor, tooLong); }, "9013 0"},
        {"values promised without them", [&] { return insert(cursor, nullptr); }, "-2 0"},
        {"a released cursor", [&] { return insert(released, fresh); }, "-3 0"},
        {"a label the store keeps", [&] { return insert(cursor, fresh); }, "0 an id"},
    });
    NXReleaseCursor(cursor);
    ASSERT_EQ(NXCommit(transaction, NXCF_COMMIT, 0, nullptr, 0), 0);
    EXPECT_EQ(Stored(u"SELECT id, label FROM Tag WHERE id > 4006"),
              std::vector<std::string>{std::to_string(newId) + "|fresh"});
}

// A start that the server refuses makes no run: the instance reads as failed
// (3) at 0 percent on both roads, not as done, also after a run that ended
// well, whose completion text stays the instance's last, and a start that is
// accepted runs to its end again.
TEST_P(RoadsAnswersTest, ARefusedStartReadsAsFailedWithNothingDone) {
    NXTRNHDL_HDLS* transaction = Begin();
    NXSERVICE_HDLS* service = nullptr;
    ASSERT_EQ(NXCreateServiceInstance(transaction, u"CloseOrder", &service), 0);
    SvcArgVal orderNumber{};
    orderNumber.scalar.type = NXFT_INT;
    orderNumber.scalar.value.intValue = 1;
    const auto state = [&] {
        return std::to_string(NXGetServiceStatus(service)) + " " +
               std::to_string(NXGetCompletionPercentage(service)) + " \"" +
               KCString(NXGetLastCompletionText(service)).AsUTF8() + "\"";
    };
    const auto started = [&](const SvcArgVal* args, UINT count) {
        const int code = NXStartService(service, args, count);
        return std::to_string(code) + ": " + state();
    };
    RunCases({
        {"a new instance", state, "0 0 \"\""},
        {"a start without its mandatory argument", [&] { return started(nullptr, 0); },
         "9013: 3 0 \"\""},
        {"a start with it", [&] { return started(&orderNumber, 1); }, "0: 2 100 \"order closed\""},
        {"a refused start after that run", [&] { return started(nullptr, 0); },
         "9013: 3 0 \"order closed\""},
        {"a start with it again", [&] { return started(&orderNumber, 1); },
         "0: 2 100 \"order closed\""},
    });
    NXReleaseService(service);
}

// Every call of a delta's walk that fails leaves its outputs as they are on
// an unknown handle, on both roads: a count of 0, no array, no object and
// no value, never what the caller's storage held before.
TEST_P(RoadsAnswersTest, AFailedStepOfADeltaWalkClearsItsOutputs) {
    NXDELTA_HDLS* delta = nullptr;
    ASSERT_NO_FATAL_FAILURE(FollowOneChangedTag(u"Cleared", 4002, u"wrapped", delta));
    EXPECT_EQ(Stored(u"SELECT label FROM Tag WHERE id = 4002"),
              std::vector<std::string>{"wrapped"});

    // What the caller's storage held before each call.
    static const NXChar kHeld[] = u"held";
    const auto pointer = [](const void* held) {
        return held == nullptr ? std::string("null") : held == kHeld ? "held" : "set";
    };
    const auto code = [](int answer) { return std::to_string(answer); };
    const auto begin = [&] {
        int count = 77;
        const int answer = NXDeltaLObjItrBegin(delta, u"", 1, &count);
        return code(answer) + " " + std::to_string(count);
    };
    const auto next = [&] {
        DeltaLObjInfo object{77, kHeld, 77};
        const int answer = NXDeltaLObjItrNext(delta, &object);
        return code(answer) + " " + std::to_string(object.objId) + " " + pointer(object.className) +
               " " + std::to_string(object.status);
    };
    const auto keys = [&] {
        int count = 77;
        const RecordField* values = reinterpret_cast<const RecordField*>(kHeld);
        const int answer = NXDeltaLObjItrGetPrimaryValueV(delta, 0, &count, &values);
        return code(answer) + " " + std::to_string(count) + " " + pointer(values);
    };
    const auto value = [&] {
        RecordField read{NXFT_INT, {.text = kHeld}, 77};
        const int answer = NXDeltaLObjItrGetFieldValue(delta, u"label", 0, &read);
        return code(answer) + " " + std::to_string(read.type) + " " + pointer(read.value.text) +
               " " + std::to_string(read.length);
    };
    const auto infos = [&] {
        int count = 77;
        const DeltaFieldInfo* fieldInfos = reinterpret_cast<const DeltaFieldInfo*>(kHeld);
        const int answer = NXDeltaLObjItrGetFieldInfoV(delta, &count, &fieldInfos);
        return code(answer) + " " + std::to_string(count) + " " + pointer(fieldInfos);
    };
    RunCases({
        {"a walk without a merger", begin, "-2 0"},
        {"a next without a walk", next, "-2 -1 null -1"},
        {"keys without a walk", keys, "-2 0 null"},
        {"a value without a walk", value, "-2 0 null 0"},
        {"members without a walk", infos, "-2 0 null"},
        {"a merger", [&] { return code(NXDeltaMergerBegin(delta, nullptr)); }, "0"},
        {"a walk", begin, "0 1"},
        {"keys before the first object", keys, "-2 0 null"},
        {"a value before the first object", value, "-2 0 null 0"},
        {"members before the first object", infos, "-2 0 null"},
        {"the first object", [&] { return next().substr(0, 6); }, "0 4002"},
        {"a next past the last", next, "1011 -1 null -1"},
        {"a value past the last", value, "-2 0 null 0"},
        {"the walk's end", [&] { return code(NXDeltaLObjItrEnd(delta)); }, "0"},
        {"the merger's end", [&] { return code(NXDeltaMergerEnd(delta)); }, "0"},
    });
    NXReleaseDelta(delta);
}

// An asynchronous commit needs no progress callback: on both roads it
// starts, its caller polls it to its end and reads its answer from its
// return code, the answer a synchronous commit of the same writes gives, and
// what it took is in the store; one that the store refuses reads its
// refusal, never 0.
TEST_P(RoadsAnswersTest, AnAsynchronousCommitWithoutACallbackRunsToItsAnswer) {
    const auto commitOf = [&](const char16_t* code) {
        NXTRNHDL_HDLS* transaction = Begin();
        NXOBJHDL_HDLS* region = NXGetNewObject(transaction, u"Region");
        if (region == nullptr) {
            return std::string("no region");
        }
        if (code != nullptr) {
            const RecordField value{NXFT_STRING, {.text = code}, 0};
            NXSetValue(region, u"code", &value);
        }
        const int started = NXCommit(transaction, NXCF_COMMIT, 1, nullptr, 0);
        int finished = 0;
        while (started == 0 && (finished = NXAsyncCommitIsFinished(transaction)) == 0) {
        }
        return std::to_string(started) + " " + std::to_string(finished) + " " +
               std::to_string(NXGetAsyncCommitReturnCode(transaction));
    };
    RunCases({
        {"a region with its code", [&] { return commitOf(u"ASYNC"); }, "0 1 0"},
        {"a region without it", [&] { return commitOf(nullptr); }, "0 1 9016"},
    });
    EXPECT_EQ(Stored(u"SELECT code FROM Region WHERE code = 'ASYNC'"),
              std::vector<std::string>{"ASYNC"});
    EXPECT_EQ(Stored(u"SELECT COUNT(*) FROM Region"), std::vector<std::string>{"6"});
}

INSTANTIATE_TEST_SUITE_P(BothRoads, RoadsAnswersTest,
                         ::testing::Values(roadtest::Road::Sql, roadtest::Road::Com),
                         roadtest::RoadName);

}  // namespace
