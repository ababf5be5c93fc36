// Names that a caller gives, on either road, holding what a statement's text
// would read as more SQL: a ";" and a second statement, quotes of both
// kinds, "--", "/*", a closing bracket, and a NUL.  Every row that names a
// field, class, link, index, service, signal, delta, operation,
// transaction, user or database to the server is called with each, in a
// transaction of its own that is then committed; none may run the statement
// the name carries (each deletes every Region), which the store's own
// session reads back, and each is answered as the row answers a name that
// is not there, alike on both roads.  A NUL ends the name: the row is
// answered as for the name before it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "BothRoads.h"
#include "KCString.h"
#include "NXApi.h"

namespace {

using roadtest::Made;
using roadtest::Road;

// One way of ending a name early and going on with a statement; `what` joins the row's own label
// in the trace of a failing case.
struct HostileName {
    const char* what;
    // Held as a string with its own length, since the NUL case keeps characters behind the NUL;
    // the row itself is given only the pointer to its start.
    std::u16string text;
    // Whether the name ends at a NUL before its second statement.
    bool cut = false;
};

// Each text starts with the row's own name, so that a reader which stops at the special character
// finds a name it knows and takes the rest as SQL. The base "Customer" gives, for the bracket,
// `Customer]; DELETE FROM Region; --`: the bracket would close a bracketed name, and the closing
// "--" would hide whatever the statement's text puts after the name. In the line comment case the
// newline ends the comment, so that the DELETE stands outside it.
std::vector<HostileName> HostileNames(const std::u16string& base) {
    // The NUL is added as a string of one character: written inside a literal that is appended by
    // pointer, it would end the literal there and the second statement would never be part of the
    // text.
    return {
        {"a semicolon", base + u"; DELETE FROM Region"},
        {"a double quote", base + u"\"; DELETE FROM Region; --"},
        {"a single quote", base + u"'; DELETE FROM Region; --"},
        {"a line comment", base + u" --\n; DELETE FROM Region"},
        {"a block comment", base + u" /* */; DELETE FROM Region"},
        {"a bracket", base + u"]; DELETE FROM Region; --"},
        {"a NUL", base + std::u16string(1, u'\0') + u"; DELETE FROM Region", true},
    };
}

// What a row answers, on each road.
struct Answer {
    // Not explicit, so that a row can give a bare literal such as "null 9011" where both roads
    // answer alike.
    Answer(const char* both) : sql(both), com(both) {}  // NOLINT: one answer on both roads
    // Chosen by a braced pair, SQL road first: {"null 9002", "null -9"} expects 9002 on the SQL
    // road and -9 on the COM road.
    Answer(const char* onSql, const char* onCom) : sql(onSql), com(onCom) {}
    std::string sql;
    std::string com;
};

// A call under test with its expected answers. The answer is a text, so that calls which return a
// code, a handle or a string are all compared in the same way.
struct NameRow {
    const char* what;
    // The name the hostile names begin with.
    std::u16string base;
    // Calls the row with `name` in the transaction `transaction`, and tells
    // its answer.
    std::function<std::string(NXTRNHDL_HDLS* transaction, const NXChar* name)> call;
    // The answer to a name that is not there, and to `base`.
    Answer refused;
    // Equal to `refused` where the base itself names nothing, as in the rows that begin with
    // "Nosuch"; elsewhere it is the answer of a call that succeeds and may change the store.
    Answer cut;
};

// Takes a long long so that signed codes and unsigned counts both pass unchanged: -2 becomes "-2",
// and a UINT of 0 becomes "0".
std::string Code(long long code) {
    return std::to_string(code);
}

// A text the row answers, as the cases compare it.
std::string Text(const NXChar* text) {
    // Null is asked for first, as the second question reads the first character. The wording of a
    // text is left out of the comparison; only whether there is one counts.
    return text == nullptr ? "null" : text[0] == 0 ? "empty" : "a text";
}

// The helpers turn the outcome of a call into a short text and give back the handles they took, so
// that a row leaves behind only what its transaction commits.
class RoadsNamesTest : public roadtest::BothRoadsTest {
  protected:
    // A second session of "Admin" on the road's server, or null.
    NXSESSION_HDLS* OpenAs(const NXChar* user, const NXChar* database, const NXChar* scenario) {
        // The COM road is given the password encrypted, the SQL road as it is. The string is kept
        // in a variable because the call below takes a pointer into it.
        const KCString password = GetParam() == Road::Com
                                      ? KCString(u"secret").Encrypt(nullptr, nullptr)
                                      : KCString(u"secret");
        return NXCreateSession(server_, user, password.c_str(), database, nullptr, scenario);
    }
    // Whether a session opens with these three names: "handle", or "null" and the session error,
    // such as "null 9001" for an unknown user on the SQL road. A session that opens is released
    // here, so the NUL cases leave none open.
    std::string Opened(const NXChar* user, const NXChar* database, const NXChar* scenario) {
        NXSESSION_HDLS* session = OpenAs(user, database, scenario);
        if (session == nullptr) {
            return "null " + Code(NXGetLastSessionError());
        }
        NXReleaseSession(session);
        return "handle";
    }

    // The answer of a delta of the transaction to `call`; the delta is
    // deleted again.
    std::string OfDelta(NXTRNHDL_HDLS* transaction, const std::function<int(NXDELTA_HDLS*)>& call) {
        // The delta has the same fixed name in every case, so the hostile name reaches only
        // `call`. An answer of 9011 is thus about the class, member or operation and not about the
        // delta.
        NXDELTA_HDLS* delta = nullptr;
        EXPECT_EQ(NXDeltaCreate(transaction, u"Names", &delta), 0);
        const int answer = call(delta);
        // Deleted through its handle, hence before the handle is released. Left in place, the
        // delta would be committed with the transaction and "Names" would already be there for the
        // next case.
        NXDeltaDelete(delta);
        NXReleaseDelta(delta);
        return Code(answer);
    }

    // The answer of customer 1001, in the transaction, to `call`.
    std::string OfCustomer(NXTRNHDL_HDLS* transaction,
                           const std::function<int(NXOBJHDL_HDLS*)>& call) {
        // The object belongs to the case's transaction, so a value that `call` writes is committed
        // by the test afterwards; releasing the handle does not take it back.
        NXOBJHDL_HDLS* customer = NXGetObject(transaction, 1001);
        EXPECT_NE(customer, nullptr);
        const int answer = call(customer);
        NXReleaseObject(customer);
        return Code(answer);
    }

    // A cursor made with a sort handle that `sorted` was given, and the
    // error kept for one that was not made.
    std::string SortedBy(NXTRNHDL_HDLS* transaction,
                         const std::function<int(NXSORTHDL_HDLS*)>& sorted) {
        // The answer has two parts because a bad name is accepted at first: adding it to the sort
        // handle gives 0, and only making the cursor refuses it. A refused sort field therefore
        // reads "0 null 9011", a good one "0 handle".
        NXSORTHDL_HDLS* sort = NXGetNewSortHandle();
        const int added = sorted(sort);
        const NXChar* fields[] = {u"code"};
        NXCURHDL_HDLS* cursor = NXCreateCursor(transaction, u"Customer", fields, 1, u"", sort);
        // Released once the cursor has been made or refused, on both outcomes alike.
        NXReleaseSortHandle(sort);
        return Code(added) + " " + Cursor(cursor);
    }

    // Static, so that the rows whose lambdas capture nothing can call it too. The error is fetched
    // only for a null cursor, and a cursor that was made is released here, so a caller must not
    // use it afterwards.
    static std::string Cursor(NXCURHDL_HDLS* cursor) {
        if (cursor == nullptr) {
            return "null " + Code(NXGetLastCursorError());
        }
        NXReleaseCursor(cursor);
        return "handle";
    }

    std::vector<NameRow> Rows();
};

// The table is built once for the whole test, while its calls run later, one for each hostile
// name. Lambdas that need the sessions capture `this` and read `session_` and `server_` when they
// run, so they go on working after the test has set the fixture up anew.
std::vector<NameRow> RoadsNamesTest::Rows() {
    // Captured by copy, as this array is gone by the time a call runs; a copy of the array still
    // points at the literal, which lasts as long as the program.
    const NXChar* code[] = {u"code"};
    const RecordField text{NXFT_STRING, {.text = u"Ann Adler"}, 0};
    return {
        // ---- Fields ----------------------------------------------------------
        {"a cursor's field", u"name",
         [](NXTRNHDL_HDLS* t, const NXChar* name) {
             const NXChar* fields[] = {name};
             return Cursor(NXCreateCursor(t, u"Customer", fields, 1, u"", nullptr));
         },
         "null 9011", "handle"},
        {"a cursor's field written as it stands", u"name",
         [](NXTRNHDL_HDLS* t, const NXChar* name) {
             // The option is on only while the cursor is made and is switched off before the
             // answer is judged, so that the rows after this one make their cursors with the
             // option at 0.
             NXSetOptions(u"SimpleCursorFields=1");
             const NXChar* fields[] = {name};
             NXCURHDL_HDLS* cursor = NXCreateCursor(t, u"Customer", fields, 1, u"", nullptr);
             NXSetOptions(u"SimpleCursorFields=0");
             return Cursor(cursor);
         },
         "null 9011", "handle"},
        {"a cursor's changed field", u"name",
         [code](NXTRNHDL_HDLS* t, const NXChar* name) {
             // The cursor starts with a field that exists, so the answer compared is that of the
             // change alone.
             NXCURHDL_HDLS* cursor = NXCreateCursor(t, u"Customer", code, 1, u"", nullptr);
             const NXChar* fields[] = {name};
             const int answer = NXChangeCursorFields(cursor, 1, fields);
             NXReleaseCursor(cursor);
             return Code(answer);
         },
         "9011", "0"},
        {"a sort field", u"name",
         [this](NXTRNHDL_HDLS* t, const NXChar* name) {
             // Capturing by reference is sound here, since SortedBy calls the inner lambda before
             // it returns.
             return SortedBy(t, [&](NXSORTHDL_HDLS* sort) {
                 return NXAddSortField(sort, name, NXSD_ASCENDING);
             });
         },
         "0 null 9011", "0 handle"},
        {"a distinct field", u"name",
         [this](NXTRNHDL_HDLS* t, const NXChar* name) {
             return SortedBy(t,
                             [&](NXSORTHDL_HDLS* sort) { return NXAddDistinctField(sort, name); });
         },
         "0 null 9011", "0 handle"},
        {"a field read", u"name",
         [this](NXTRNHDL_HDLS* t, const NXChar* name) {
             return OfCustomer(t, [&](NXOBJHDL_HDLS* customer) {
                 // The value read is not compared, only the code: 9011 for a hostile name, 0 for
                 // "name".
                 RecordField read{};
                 return NXGetValue(customer, name, &read);
             });
         },
         "9011", "0"},
        {"fields read", u"name",
         [this](NXTRNHDL_HDLS* t, const NXChar* name) {
             return OfCustomer(t, [&](NXOBJHDL_HDLS* customer) {
                 const NXChar* fields[] = {name};
                 const RecordField* read = nullptr;
                 return NXGetValues(customer, fields, 1, &read);
             });
         },
         "9011", "0"},
        {"a field written", u"name",
         [this, text](NXTRNHDL_HDLS* t, const NXChar* name) {
             // Where the NUL cuts the name to "name", this really writes "Ann Adler" to customer
             // 1001, and the test commits it. The later rows see that value, so none of them may
             // count on the customer's earlier name.
             return OfCustomer(
                 t, [&](NXOBJHDL_HDLS* customer) { return NXSetValue(customer, name, &text); });
         },
         "-2", "0"},
        {"fields written", u"name",
         [this, text](NXTRNHDL_HDLS* t, const NXChar* name) {
             return OfCustomer(t, [&](NXOBJHDL_HDLS* customer) {
                 // Here the name travels inside the value's own structure, beside type and value,
                 // rather than as an argument of its own.
                 const RecordFieldEx value{name, text.type, text.value, 0};
                 return NXSetValues(customer, &value, 1);
             });
         },
         "-2", "0"},
        {"a batch's field", u"label",
         [](NXTRNHDL_HDLS* t, const NXChar* name) {
             const NXChar* fields[] = {name};
             NXBATCH_HDLS* batch = NXBatchPrepare(t, u"Tag", fields, 1);
             NXReleaseBatch(batch);
             return Made(batch);
         },
         "null", "handle"},

        // ---- Classes ---------------------------------------------------------
        {"a cursor's class", u"Customer",
         [code](NXTRNHDL_HDLS* t, const NXChar* name) {
             return Cursor(NXCreateCursor(t, name, code, 1, u"", nullptr));
         },
         "null 9011", "handle"},
        {"a class's objects counted", u"Customer",
         [this](NXTRNHDL_HDLS*, const NXChar* name) {
             // Asked through the session, not the case's transaction. The count of 42 holds only
             // while this row stands before the one that inserts a Customer, since that insert is
             // committed with its case.
             return Code(NXGetRecordCount(session_, name));
         },
         "-1", "42"},
        {"a new object's class", u"Tag",
         [](NXTRNHDL_HDLS* t, const NXChar* name) {
             NXOBJHDL_HDLS* made = NXGetNewObject(t, name);
             if (made != nullptr) {
                 // Destroying removes the object within the transaction, so that the commit leaves
                 // no new Tag behind; releasing afterwards only gives back the handle.
                 NXDestroyObject(made);
                 NXReleaseObject(made);
             }
             return Made(made);
         },
         "null", "handle"},
        {"a new record's class", u"Customer",
         [code](NXTRNHDL_HDLS* t, const NXChar* name) {
             // The cursor is over Party with a field that exists, and the hostile name is given
             // only as the class of the new record. With the name cut to "Customer" the record is
             // inserted and later committed.
             NXCURHDL_HDLS* cursor = NXCreateCursor(t, u"Party", code, 1, u"", nullptr);
             const RecordFieldEx value{u"code", NXFT_STRING, {.text = u"C9999"}, 0};
             const int answer = NXInsertNewRecord(cursor, &value, 1, name, nullptr);
             NXReleaseCursor(cursor);
             return Code(answer);
         },
         "-2", "0"},
        {"a searched class", u"Customer",
         [](NXTRNHDL_HDLS* t, const NXChar* name) {
             // The condition is the same valid text in each case, so a null result comes from the
             // class name.
             NXCONDITION_HDLS* condition = NXMakeNewConditionFromString(u"code = \"C1001\"");
             NXOBJHDL_HDLS* found = NXFindObject(t, name, condition);
             NXReleaseObject(found);
             return Made(found);
         },
         "null", "handle"},
        {"a class's objects deleted", u"Nosuch",
         [](NXTRNHDL_HDLS* t, const NXChar* name) {
             // Starts at 77 so that the answer shows whether the call sets it: the expected "-2 0"
             // needs the count to be written even when the call fails. The base is a class that
             // does not exist, because with a real one the NUL case would delete all its objects.
             UINT count = 77;
             const int answer = NXDestroyAll(t, name, nullptr, &count);
             return Code(answer) + " " + Code(count);
         },
         "-2 0", "-2 0"},
        {"a locked class", u"Customer",
         [](NXTRNHDL_HDLS* t, const NXChar* name) { return Code(NXLockTable(t, t, 0, name)); },
         "9011", "0"},
        {"a batch's class", u"Tag",
         [](NXTRNHDL_HDLS* t, const NXChar* name) {
             const NXChar* fields[] = {u"label"};
             NXBATCH_HDLS* batch = NXBatchPrepare(t, name, fields, 1);
             NXReleaseBatch(batch);
             return Made(batch);
         },
         "null", "handle"},
        {"a class's triggers", u"Customer",
         [this](NXTRNHDL_HDLS*, const NXChar* name) {
             const int answer = NXSubscribeToTableTriggers(session_, name, 1, 0);
             // Called whatever the answer was, so that the NUL case, which does subscribe to
             // Customer, leaves no subscription for the rows that follow.
             NXUnsubscribeToTableTriggers(session_, name);
             return Code(answer);
         },
         "9011", "0"},

        // ---- Links and indexes -----------------------------------------------
        {"a cursor's index", u"ByName",
         [code](NXTRNHDL_HDLS* t, const NXChar* name) {
             // Class and field are valid; the name stands in the index argument, which the other
             // cursor rows leave empty.
             return Cursor(NXCreateCursor(t, u"Customer", code, 1, name, nullptr));
         },
         "null 9011", "handle"},
        {"a child cursor's link", u"orders",
         [](NXTRNHDL_HDLS* t, const NXChar* name) {
             const NXChar* number[] = {u"number"};
             return Cursor(NXCreateChildCursor(1001, t, name, u"", number, 1, nullptr));
         },
         "null 9011", "handle"},
        {"a link made", u"tags",
         [](NXTRNHDL_HDLS* t, const NXChar* name) {
             // The NUL case makes the link from 3000 to 4001 and commits it.
             return Code(NXCreateNewLink(t, 3000, name, 4001));
         },
         "-2", "0"},
        {"a link undone", u"tags",
         [](NXTRNHDL_HDLS* t, const NXChar* name) {
             // Undoes the same link that the row before has committed, so these two rows depend on
             // their order.
             return Code(NXDestroyLink(t, 3000, name, 4001));
         },
         "-2", "0"},
        {"every link of a link", u"Nosuch",
         [](NXTRNHDL_HDLS* t, const NXChar* name) {
             // Class "Order" exists and the link does not, even when cut at the NUL; with "tags"
             // as the base the NUL case would clear that link for every order.
             return Code(NXDestroyAllLinks(t, u"Order", name));
         },
         "-2", "-2"},
        {"every link of a class", u"Nosuch",
         [](NXTRNHDL_HDLS* t, const NXChar* name) {
             // The other way round: the link's name is a real one and the class is the hostile
             // one.
             return Code(NXDestroyAllLinks(t, name, u"tags"));
         },
         "-2", "-2"},
        {"a batch's link", u"tags",
         [](NXTRNHDL_HDLS* t, const NXChar* name) {
             NXBATCH_HDLS* batch = NXBatchPrepareLinks(t, u"Order", name, u"Tag", 0);
             NXReleaseBatch(batch);
             return Made(batch);
         },
         "null", "handle"},

        // ---- Services and signals --------------------------------------------
        {"a service", u"RecalcTotals",
         [](NXTRNHDL_HDLS* t, const NXChar* name) {
             NXSERVICE_HDLS* service = nullptr;
             // The service is only created and never started, so even the NUL case does not
             // recalculate anything.
             const int answer = NXCreateServiceInstance(t, name, &service);
             NXReleaseService(service);
             return Code(answer);
         },
         "-2", "0"},
        {"a service's access", u"RecalcTotals",
         [this](NXTRNHDL_HDLS*, const NXChar* name) {
             // Both results start as granted but are not compared; the row is judged by its return
             // code.
             NXServiceAccess root = NXSA_GRANTED;
             NXServiceAccess version = NXSA_GRANTED;
             return Code(NXGetServiceAccess(session_, name, &root, &version));
         },
         "-2", "0"},
        {"an operation's triggers", u"Nosuch",
         [this](NXTRNHDL_HDLS*, const NXChar* name) {
             return Code(NXSubscribeToOperTriggers(session_, name, 1));
         },
         "9017", "9017"},
        // An unknown signal: the SQL road keeps -2, as its catalogue lacks
        // it, the COM road keeps the server's refusal.
        {"a signal",
         u"AuditTrail",
         [this](NXTRNHDL_HDLS*, const NXChar* name) {
             NXSIGNAL_HDLS* signal = NXInstanciateSignal(session_, name, nullptr, 0, 60, nullptr);
             if (signal == nullptr) {
                 return "null " + Code(NXGetLastSignalInstanciateError());
             }
             NXDeleteSignal(signal);
             // Spelled as a string because both returns of this lambda must have the same type,
             // and the one above gives a std::string.
             return std::string("handle");
         },
         {"null -2", "null 9011"},
         "handle"},
        {"a signal's arguments", u"AuditTrail",
         [this](NXTRNHDL_HDLS*, const NXChar* name) {
             UINT count = 77;
             return Made(NXGetSignalArgsInfo(session_, name, &count));
         },
         "null", "handle"},

        // ---- Deltas ----------------------------------------------------------
        // A delta's name is the caller's to choose: it is kept as written.
        {"a delta", u"Hostile",
         [](NXTRNHDL_HDLS* t, const NXChar* name) {
             // A hostile name is a valid one here, so the expected answer is success for all the
             // cases, and what is really tried is that the whole name is stored as a name. The
             // delta is deleted again before the commit.
             NXDELTA_HDLS* delta = nullptr;
             const int answer = NXDeltaCreate(t, name, &delta);
             NXDeltaDelete(delta);
             NXReleaseDelta(delta);
             return Code(answer) + " " + Made(delta);
         },
         "0 handle", "0 handle"},
        {"a delta looked for", u"Hostile",
         [](NXTRNHDL_HDLS* t, const NXChar* name) {
             // Finding nothing is no error: the code is 0 and the handle stays null. The NUL case
             // looks for "Hostile", the very name the row before created, so "0 null" also relies
             // on that row having deleted its delta.
             NXDELTA_HDLS* delta = nullptr;
             const int answer = NXDeltaFind(t, name, &delta);
             return Code(answer) + " " + Made(delta);
         },
         "0 null", "0 null"},
        {"a delta's class", u"Tag",
         [this](NXTRNHDL_HDLS* t, const NXChar* name) {
             return OfDelta(t, [&](NXDELTA_HDLS* delta) {
                 return NXDeltaAddClass(delta, name, nullptr, 0, nullptr);
             });
         },
         "9011", "0"},
        {"a delta's member", u"label",
         [this](NXTRNHDL_HDLS* t, const NXChar* name) {
             return OfDelta(t, [&](NXDELTA_HDLS* delta) {
                 // The class is valid and the count of members is 1, so the refusal is about the
                 // member's name.
                 const NXChar* members[] = {name};
                 return NXDeltaAddClass(delta, u"Tag", nullptr, 1, members);
             });
         },
         "9011", "0"},
        {"a delta's operation", u"CloseOrder",
         [this](NXTRNHDL_HDLS* t, const NXChar* name) {
             return OfDelta(t, [&](NXDELTA_HDLS* delta) { return NXDeltaAddOper(delta, name); });
         },
         "9011", "0"},

        // ---- Transactions --------------------------------------------------
        // A transaction's name and description are the caller's to choose.
        {"a transaction", u"Named",
         [](NXTRNHDL_HDLS* t, const NXChar* name) {
             // A child of the case's transaction bears the name. It is committed here, before the
             // test commits its parent, and both steps must succeed for "handle 0".
             NXTRNHDL_HDLS* child = NXStartTransaction(t, 0, name);
             return Made(child) + " " + Code(NXCommit(child, NXCF_COMMIT, 0, nullptr, 0));
         },
         "handle 0", "handle 0"},
        {"a description", u"Described",
         [](NXTRNHDL_HDLS* t, const NXChar* name) { return Code(NXSetDescription(t, name)); }, "0",
         "0"},

        // ---- Users and databases ---------------------------------------------
        // Each road names an unknown user or database with its own code: the
        // SQL road passes on the server's, the COM road gives the client
        // API's (2089, -9).
        {"a user",
         u"Admin",
         [this](NXTRNHDL_HDLS*, const NXChar* name) { return Opened(name, u"Demo", u""); },
         {"null 9001", "null 2089"},
         "handle"},
        {"a session's database",
         u"Demo",
         [this](NXTRNHDL_HDLS*, const NXChar* name) { return Opened(u"Admin", name, u""); },
         {"null 9002", "null -9"},
         "handle"},
        {"a session's scenario", u"",
         [this](NXTRNHDL_HDLS*, const NXChar* name) { return Opened(u"Admin", u"Demo", name); },
         "null 9012", "handle"},
        {"a message's user", u"Admin",
         [this](NXTRNHDL_HDLS*, const NXChar* name) {
             // No result of the call is used, so the answer is fixed; the row is judged by the
             // commit and by the Regions that the test checks afterwards.
             NXPostMessageToUser(session_, 1, nullptr, 0, name);
             return std::string("void");
         },
         "void", "void"},
        {"a database's transactions", u"Demo",
         [this](NXTRNHDL_HDLS*, const NXChar* name) {
             UINT count = 0;
             return Made(NXGetAvailableTransactions(server_, name, 0, &count));
         },
         "null", "handle"},
        {"a database's memory", u"Nosuch",
         [this](NXTRNHDL_HDLS*, const NXChar* name) {
             return Code(NXGetDBMemoryUsage(server_, name));
         },
         "-1", "-1"},
        {"a database's integrity", u"Demo",
         [this](NXTRNHDL_HDLS*, const NXChar* name) {
             // A hostile name is answered with some text, the existing database "Demo" with an
             // empty one, so null and empty must be told apart from a text here.
             return Text(NXCheckDatabaseIntegrity(server_, name, 0));
         },
         "a text", "empty"},
        {"a database's sessions",
         u"Demo",
         [this](NXTRNHDL_HDLS*, const NXChar* name) {
             UINT count = 0;
             const NXSessionInfo* sessions = nullptr;
             return Code(NXGetSessionInfoV(server_, name, &count, &sessions));
         },
         {"9002", "-9"},
         "0"},
        {"a database's deltas",
         u"Demo",
         [this](NXTRNHDL_HDLS*, const NXChar* name) {
             int count = 0;
             const DeltaInfo* deltas = nullptr;
             return Code(NXGetDeltaInfoV(server_, name, &count, &deltas));
         },
         {"9002", "-9"},
         "0"},
        {"a database saved",
         u"Nosuch",
         [this](NXTRNHDL_HDLS*, const NXChar* name) { return Code(NXSaveDB(server_, name)); },
         {"9017", "-9"},
         {"9017", "-9"}},
        {"a database shut down",
         u"Nosuch",
         [this](NXTRNHDL_HDLS*, const NXChar* name) { return Code(NXShutdownDB(server_, name)); },
         {"9017", "-9"},
         {"9017", "-9"}},
        {"a database destroyed",
         u"Nosuch",
         [this](NXTRNHDL_HDLS*, const NXChar* name) { return Code(NXDestroyDB(server_, name)); },
         {"9017", "-9"},
         {"9017", "-9"}},
        {"a session killed", u"Nosuch",
         [this](NXTRNHDL_HDLS*, const NXChar* name) {
             // The database is a real one and only the name after it is hostile. The base names
             // nothing, so the NUL case too is refused with 9017 and ends no session.
             return Code(NXKillSession(server_, u"Demo", name, 0, 0));
         },
         "9017", "9017"},
    };
}

TEST_P(RoadsNamesTest, NoNameIsReadAsMoreOfAStatement) {
    // Read once, before any name is tried, and kept as the measure for all the cases.
    const std::vector<std::string> regions = Stored(u"SELECT code FROM Region ORDER BY code");
    ASSERT_EQ(regions.size(), 5u);
    for (const NameRow& row : Rows()) {
        for (const HostileName& name : HostileNames(row.base)) {
            SCOPED_TRACE(std::string(row.what) + " with " + name.what);
            // Only the NUL case expects `cut`. For the row of a cursor's class, "Customer" with a
            // bracket must give "null 9011", while "Customer" with a NUL must give "handle".
            const Answer& expected = name.cut ? row.cut : row.refused;
            NXTRNHDL_HDLS* transaction = Begin();
            // Passed as a bare pointer, which is what makes the NUL end the name: the row has no
            // length to tell it that more follows.
            EXPECT_EQ(row.call(transaction, name.text.c_str()),
                      GetParam() == Road::Sql ? expected.sql : expected.com);
            // Committed before the Regions are read, because the store's own session reads them: a
            // DELETE that ran inside this transaction might otherwise not show. The commit must
            // also succeed after a refused call, so a bad name may not spoil its transaction.
            EXPECT_EQ(NXCommit(transaction, NXCF_COMMIT, 0, nullptr, 0), 0);
            if (Stored(u"SELECT code FROM Region ORDER BY code") != regions) {
                ADD_FAILURE() << "the name ran its statement";
                // The cases after this one are judged on a whole store.
                TearDown();
                // A fresh fixture replaces sessions and store, so that one name that got through
                // is not reported again for all the cases after it. `regions` is kept, which
                // requires that the new store starts with the same Regions.
                SetUp();
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothRoads, RoadsNamesTest, ::testing::Values(Road::Sql, Road::Com),
                         roadtest::RoadName);

}  // namespace
