// A session's tree of transactions through the entry points: children
// started and refused, their handles and names, release and rollback of
// subtrees, the errors read from the server, the flag word, locks and
// scripts.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "NXApi.h"
#include "TransactionTesting.h"
#include "registry/APIManager.h"

namespace transactiontest {
namespace {

using facetest::ServerCode;

std::uintptr_t ValueOf(NXTRNHDL_HDLS* handle) {
    return reinterpret_cast<std::uintptr_t>(handle);
}

// Registered or not, as the entry points see it: a registered transaction
// answers its own start error, an unknown handle -3.
bool Registered(NXTRNHDL_HDLS* handle) {
    // A start error that was itself -3 would look like an unknown handle, so the tests here inject
    // other codes, such as 2050.
    return NXGetStartTransactionError_COM(handle) != -3;
}

class TransactionTreeTest : public TransactionTest {};

TEST_F(TransactionTreeTest, ARootIsNamedByItsMakerOrRootAndBelongsToItsSession) {
    NXTRNHDL_HDLS* unnamed = NewRoot();
    NXTRNHDL_HDLS* named = NewRoot(u"Scenario");
    ASSERT_NE(unnamed, nullptr);
    ASSERT_NE(named, nullptr);
    // No name was given to this root, so the fixed text ROOT is expected.
    EXPECT_EQ(std::u16string(NXGetTransactionName_COM(unnamed)), u"ROOT");
    EXPECT_EQ(std::u16string(NXGetTransactionName_COM(named)), u"Scenario");
    EXPECT_EQ(NXGetTransactionSession_COM(named), session_->GetSessionHandle());
    EXPECT_EQ(NXGetStartTransactionError_COM(named), 0);
    EXPECT_TRUE(Object(named)->IsRoot());
}

TEST_F(TransactionTreeTest, AChildTakesTheNameThatTheServerGivesIt) {
    NXTRNHDL_HDLS* root = NewRoot();
    NXTRNHDL_HDLS* named = NXStartTransaction_COM(root, 0, u"Mine");
    // StartChild takes the name through an OLECHAR**, so the server can hand back another name
    // than the one it was sent. The null name here leaves the choice to the store.
    NXTRNHDL_HDLS* unnamed = NXStartTransaction_COM(root, 0, nullptr);
    ASSERT_NE(named, nullptr);
    ASSERT_NE(unnamed, nullptr);
    EXPECT_EQ(std::u16string(NXGetTransactionName_COM(named)), u"Mine");
    // The store names a child that the client left unnamed.
    const std::u16string given = NXGetTransactionName_COM(unnamed);
    EXPECT_FALSE(given.empty());
    // The proxy has to hold the same name that the entry point answers, not the empty one that the
    // client sent.
    EXPECT_EQ(Object(unnamed)->GetName(), KCString(given));
    EXPECT_FALSE(Object(named)->IsRoot());
    EXPECT_EQ(NXGetTransactionSession_COM(named), session_->GetSessionHandle());

    // Narrow callers give and get UTF-8.
    NXUseWideStrings(0);
    // The ü takes two bytes in UTF-8, so a conversion that went byte by byte or through another
    // code page would not give the same text back.
    const std::string narrow = "Zürich";
    auto* child = NXStartTransaction_COM(named, 0, reinterpret_cast<const NXChar*>(narrow.c_str()));
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(NXGetTransactionName_COM(child))), narrow);
    // The switch outlasts the calls above, so the fixture's wide mode is put back once the narrow
    // check is done.
    NXUseWideStrings(1);
}

TEST_F(TransactionTreeTest, ARefusedChildStartIsKeptOnItsParent) {
    NXTRNHDL_HDLS* root = NewRoot();
    // The injected refusal holds for one call, so the start of "Started" further down reaches the
    // store again.
    Hooks().Inject<&IKvsTransaction::StartChild>(ServerCode(2050), 1);
    EXPECT_EQ(NXStartTransaction_COM(root, 0, u"Refused"), nullptr);
    EXPECT_EQ(NXGetStartTransactionError_COM(root), 2050);

    // The parent stays usable, and a later start does not clear the code.
    NXTRNHDL_HDLS* child = NXStartTransaction_COM(root, 0, u"Started");
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(NXGetStartTransactionError_COM(child), 0);
    // The child answers 0 for itself while the root still answers 2050: the code belongs to the
    // transaction whose start call was refused, and a later success leaves it there.
    EXPECT_EQ(NXGetStartTransactionError_COM(root), 2050);
    EXPECT_EQ(NXSetDescription_COM(root, u"still here"), 0);
}

TEST_F(TransactionTreeTest, TheClientsOwnStartFlagNeverReachesTheServer) {
    NXTRNHDL_HDLS* root = NewRoot();
    std::vector<LONG> sent;
    // The script records the flags and refuses, so no child has to be made and the out parameters
    // can stay unwritten.
    Hooks().Script<&IKvsTransaction::StartChild>([&](OLECHAR**, LONG flags, IKvsTransaction**) {
        sent.push_back(flags);
        return ServerCode(1);
    });
    // The values cover the client's bit alone, with others, and missing. 0x40000000 must arrive as
    // 0, 0x40000001 as 1 and 0x7FFFFFFF as 0x3FFFFFFF, while 0x20000000 passes unchanged. For -1
    // every bit but the client's must stay set.
    const LONG given[] = {0, 1, 0x40000000, 0x40000001, 0x7FFFFFFF, -1, 0x20000000};
    for (LONG flags : given) {
        NXStartTransaction_COM(root, flags, u"Flags");
    }
    // The loop below indexes both lists by the same number, so a start that did not reach the
    // script has to stop the test here.
    ASSERT_EQ(sent.size(), std::size(given));
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i], given[i] & ~0x40000000) << given[i];
    }
}

TEST_F(TransactionTreeTest, HandlesGoUpByOneAcrossSessionsInTheOrderTheyAreGiven) {
    // The second session shows that the transactions draw from one counter for the process and not
    // from one for each session.
    KCSmartPtr<TestSession> other = NewSession();
    NXTRNHDL_HDLS* first = NewRoot();
    NXTRNHDL_HDLS* second = NewRoot(nullptr, other.get());
    NXTRNHDL_HDLS* childOfSecond = NXStartTransaction_COM(second, 0, u"A");
    // The refusal is placed between two successful starts, so a handle wasted on it would show as
    // a gap between childOfSecond and childOfFirst.
    Hooks().Inject<&IKvsTransaction::StartChild>(ServerCode(2050), 1);
    // A refused child draws no handle.
    EXPECT_EQ(NXStartTransaction_COM(first, 0, u"B"), nullptr);
    NXTRNHDL_HDLS* childOfFirst = NXStartTransaction_COM(first, 0, u"C");
    // The order is that of creation: if first is n, then second is n+1, childOfSecond n+2 and
    // childOfFirst n+3.
    const std::vector<NXTRNHDL_HDLS*> handles{first, second, childOfSecond, childOfFirst};
    for (std::size_t i = 1; i < handles.size(); ++i) {
        EXPECT_EQ(ValueOf(handles[i]), ValueOf(handles[i - 1]) + 1);
    }
    EXPECT_EQ(NXGetTransactionSession_COM(childOfSecond), other->GetSessionHandle());
}

TEST_F(TransactionTreeTest, HandlesDrawnOnSeveralThreadsAreDistinct) {
    constexpr int kThreads = 4;
    constexpr int kEach = 2000;
    // The outer vector gets its full size before the threads start. Each thread then appends to
    // its own inner vector, so no lock is needed and no element moves under another thread.
    std::vector<std::vector<std::uintptr_t>> drawn(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&drawn, t] {
            // Drawing a handle registers nothing, so the fixture has nothing to release for these.
            for (int i = 0; i < kEach; ++i) {
                drawn[t].push_back(ValueOf(APITransaction_COM::GetNewTrnHdl()));
            }
        });
    }
    // The joins come before the lists are read; they make the threads' writes visible here.
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::set<std::uintptr_t> distinct;
    for (const auto& values : drawn) {
        distinct.insert(values.begin(), values.end());
    }
    // A value drawn twice would collapse in the set and leave fewer than 4 * 2000 = 8000 entries.
    ASSERT_EQ(distinct.size(), static_cast<std::size_t>(kThreads * kEach));
    // No value skipped either: the handles are consecutive.
    EXPECT_EQ(*distinct.rbegin() - *distinct.begin(), 1u * (kThreads * kEach - 1));
}

TEST_F(TransactionTreeTest, AReleasedTransactionFreesItsChildrenAndTheirHandles) {
    NXTRNHDL_HDLS* root = NewRoot();
    NXTRNHDL_HDLS* released = NXStartTransaction_COM(root, 0, u"Released");
    NXTRNHDL_HDLS* kept = NXStartTransaction_COM(root, 0, u"Kept");
    // Three children, with a grandchild under the middle one, show that the release goes through
    // the whole list and down more than one level.
    NXTRNHDL_HDLS* children[] = {NXStartTransaction_COM(released, 0, u"One"),
                                 NXStartTransaction_COM(released, 0, u"Two"),
                                 NXStartTransaction_COM(released, 0, u"Three")};
    NXTRNHDL_HDLS* grandchild = NXStartTransaction_COM(children[1], 0, u"Deep");
    // A null grandchild could pass the later check without any release having taken place.
    ASSERT_NE(grandchild, nullptr);

    EXPECT_EQ(NXReleaseTransaction_COM(released), 0);
    EXPECT_FALSE(Registered(released));
    for (NXTRNHDL_HDLS* child : children) {
        EXPECT_FALSE(Registered(child));
    }
    EXPECT_FALSE(Registered(grandchild));
    // The sibling has the same parent as the released transaction but lies outside its subtree, so
    // it must survive until the root goes.
    EXPECT_TRUE(Registered(kept));
    // The handle is unknown by now, so a second release answers -3 and does not touch an object
    // that is gone.
    EXPECT_EQ(NXReleaseTransaction_COM(released), -3);

    EXPECT_EQ(NXReleaseTransaction_COM(root), 0);
    EXPECT_FALSE(Registered(kept));
    EXPECT_FALSE(Registered(root));
}

TEST_F(TransactionTreeTest, AReleasedTreeGoesWithItsLastReference) {
    NXTRNHDL_HDLS* root = NewRoot();
    NXTRNHDL_HDLS* child = NXStartTransaction_COM(root, 0, u"Child");
    NXTRNHDL_HDLS* grandchild = NXStartTransaction_COM(child, 0, u"Grandchild");
    // The proxy's hold on the server's object goes with the proxy.
    com::Ptr<IKvsTransaction> server = Object(grandchild)->GetPtr();
    // The comma runs AddRef first, and Release then answers the count as it stood before the pair.
    auto count = [&] { return (server->AddRef(), server->Release()); };
    const ULONG held = count();
    // The grandchild is not released by name: its parent goes, and the reference that the
    // grandchild's proxy held must go with it.
    NXReleaseTransaction_COM(child);
    const ULONG after = count();
    // The check asks only for fewer references, not for an exact number, so it does not depend on
    // how many the store holds itself.
    EXPECT_LT(after, held);
}

// One answer of the server to Rollback and the code that the client must get for it. S_OK means
// that nothing is injected and the store answers by itself.
struct RollbackCase {
    const char* name;
    HRESULT server;
    int expected;
};

TEST_F(TransactionTreeTest, RollbackFreesTheHandleAndTheChildrenWhateverTheServerAnswers) {
    const RollbackCase cases[] = {
        {"accepted", S_OK, 0},
        {"refused", ServerCode(3001), 3001},
    };
    for (const RollbackCase& c : cases) {
        SCOPED_TRACE(c.name);
        NXTRNHDL_HDLS* root = NewRoot();
        NXTRNHDL_HDLS* child = NXStartTransaction_COM(root, 0, u"RolledBack");
        NXTRNHDL_HDLS* grandchild = NXStartTransaction_COM(child, 0, u"Under");
        // This reference keeps the proxy alive through the rollback, so its state can be looked at
        // afterwards.
        KCSmartPtr<APITransaction_COM> held = Object(child);
        if (c.server != S_OK) {
            Hooks().Inject<&IKvsTransaction::Rollback>(c.server, 1);
        }
        // The method is called on the object first, without the entry point, to show that it
        // invalidates the transaction and frees the dependents by itself. A refusal with 3001
        // changes the code returned but not this effect.
        EXPECT_EQ(held->Rollback(), c.expected);
        EXPECT_FALSE(held->IsValid());
        EXPECT_FALSE(Registered(grandchild));
        // The object is no longer valid, so the second rollback answers -3 instead of the server's
        // code.
        EXPECT_EQ(held->Rollback(), -3);

        // The entry point has to cope with a transaction that was already rolled back through its
        // object, and the handle must be unregistered after it.
        NXRollback_COM(child);
        EXPECT_FALSE(Registered(child));
        // Rolling back a child does not reach upwards: its parent stays registered.
        EXPECT_TRUE(Registered(root));
    }
}

// Without a process-wide callback the server's failure is thrown as its
// error event; the transaction and its dependents go all the same.
TEST_F(TransactionTreeTest, ARollbackWhoseFailureIsThrownStillFreesTheHandle) {
    NXTRNHDL_HDLS* root = NewRoot();
    NXTRNHDL_HDLS* child = NXStartTransaction_COM(root, 0, u"Thrown");
    NXTRNHDL_HDLS* grandchild = NXStartTransaction_COM(child, 0, u"Under");
    // Without this check a grandchild that never started could satisfy the expectation below.
    ASSERT_NE(grandchild, nullptr);
    // A fault of the call itself is injected here, not a ServerCode: a refusal such as 3001 comes
    // back as a number, while this one is thrown.
    Hooks().Inject<&IKvsTransaction::Rollback>(RPC_E_SERVERFAULT, 1);
    EXPECT_THROW(NXRollback_COM(child), NXEvent);
    EXPECT_FALSE(Registered(child));
    EXPECT_FALSE(Registered(grandchild));
    EXPECT_TRUE(Registered(root));
}

TEST_F(TransactionTreeTest, NXRollbackCallsTheServerOnceAndASecondCallDoesNothing) {
    NXTRNHDL_HDLS* root = NewRoot();
    NXTRNHDL_HDLS* child = NXStartTransaction_COM(root, 0, u"Once");
    Hooks().Inject<&IKvsTransaction::Rollback>(ServerCode(3001), 1);
    // The journal is emptied after the setup, so the count below covers the two rollbacks alone.
    Hooks().ClearJournal();
    NXRollback_COM(child);
    EXPECT_FALSE(Registered(child));
    // The handle is unregistered by now, so this call ends before the server. The refusal of the
    // first call does not cause another attempt either.
    NXRollback_COM(child);
    EXPECT_EQ(Calls("IKvsTransaction.Rollback"), 1u);
}

// One error record the server reports.
VS_ErrorInfo Record(LONG code, LONG number, SHORT severity, const char16_t* text, LONG id) {
    // The record is zeroed first, so the members that are not set below hold no stray values or
    // pointers.
    VS_ErrorInfo record{};
    record.code = code;
    record.number = number;
    record.severity = severity;
    // The text is a separate task memory copy for each record, so that the receiver can free it
    // like any text handed out by a server. A null text stays null instead of becoming an empty
    // one.
    record.uniqueCode = text != nullptr ? TaskCopy(text) : nullptr;
    record.id = id;
    return record;
}

// One list of errors, given by its severities, and the answers expected for it. Severity 0 belongs
// to the warnings, 1 and 2 to the errors, so {0, 2} expects 1 for both.
struct ErrorsCase {
    const char* name;
    std::vector<SHORT> severities;
    int warnings;
    int errors;
};

TEST_F(TransactionTreeTest, TheServersErrorsAreReadEachTimeAndSortedIntoWarningsAndErrors) {
    const ErrorsCase cases[] = {
        {"none", {}, 0, 0},
        {"a warning", {0}, 1, 0},
        {"an error", {1}, 0, 1},
        {"fatal after a warning", {0, 2}, 1, 1},
    };
    NXTRNHDL_HDLS* root = NewRoot();
    for (const ErrorsCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case replaces the script of the one before, so an answer left over from an earlier
        // read would show as a wrong count.
        Hooks().Script<&IKvsTransaction::GetLastErrors>([&](VS_ErrorInfoVector* errors) {
            errors->count = static_cast<ULONG>(c.severities.size());
            // Room for one record more is asked for, so the empty case also hands out a real
            // block.
            errors->data = static_cast<VS_ErrorInfo*>(
                CoTaskMemAlloc(sizeof(VS_ErrorInfo) * (c.severities.size() + 1)));
            for (std::size_t i = 0; i < c.severities.size(); ++i) {
                // Record 0 has code 700, id -1 and the text FIRST; record 1 has code 701, id 0 and
                // no text. Negative ids and null texts are thereby shown to arrive unchanged.
                errors->data[i] = Record(700 + static_cast<LONG>(i), 40, c.severities[i],
                                         i == 0 ? u"FIRST" : nullptr, static_cast<LONG>(i) - 1);
            }
            // The answer is deliberately not S_OK: the records have to be read all the same.
            return ServerCode(1);
        });
        // No case has 99 errors, so a count that the call does not write is noticed.
        UINT count = 99;
        const ErrorInfo* errors = NXGetLastErrors_COM(root, &count);
        // The loop below reads as many records as the count says, so a wrong count must stop the
        // test first.
        ASSERT_EQ(count, c.severities.size());
        for (UINT i = 0; i < count; ++i) {
            EXPECT_EQ(errors[i].code, 700 + static_cast<INT>(i));
            EXPECT_EQ(errors[i].number, 40);
            EXPECT_EQ(errors[i].severity, c.severities[i]);
            EXPECT_EQ(errors[i].id, static_cast<INT>(i) - 1);
        }
        if (count > 0) {
            EXPECT_EQ(std::u16string(errors[0].uniqueCode), u"FIRST");
        }
        if (count > 1) {
            EXPECT_EQ(errors[1].uniqueCode, nullptr);
        }
        EXPECT_EQ(NXHasWarnings_COM(root), c.warnings);
        EXPECT_EQ(NXHasErrors_COM(root), c.errors);
    }
    // Without a count pointer the errors are still answered.
    EXPECT_NE(NXGetLastErrors_COM(root, nullptr), nullptr);
}

TEST_F(TransactionTreeTest, TheFlagWordIsZeroWhenTheServerRefusesIt) {
    NXTRNHDL_HDLS* root = NewRoot();
    // The script holds this variable by reference, so the assignment further down changes what the
    // server answers without a new script.
    HRESULT answer = S_OK;
    Hooks().Script<&IKvsTransaction::GetFlags>([&](LONG* flags) {
        // A refusing server may still have written the word.
        *flags = 0x1234;
        return answer;
    });
    EXPECT_EQ(NXGetFlags_COM(root), 0x1234);
    answer = ServerCode(17);
    // The script has written 0x1234 again, but with a refusal the word must be dropped and 0
    // answered.
    EXPECT_EQ(NXGetFlags_COM(root), 0);
}

// The transaction that lifts a lock is required, as over the SQL road: one
// that is not registered (null, released, never made) is refused with -3
// before the server is asked.
TEST_F(TransactionTreeTest, ALockNamesARegisteredTransactionThatLiftsIt) {
    NXTRNHDL_HDLS* root = NewRoot();
    NXTRNHDL_HDLS* other = NXStartTransaction_COM(root, 0, u"Other");
    // The scripts note what reaches the server. Their sizes later show which calls were stopped on
    // the client's side.
    std::vector<IKvsTransaction*> unlockers;
    std::vector<std::u16string> tables;
    Hooks().Script<&IKvsTransaction::LockDatabase>([&](IKvsTransaction* unlockWith, LONG) {
        unlockers.push_back(unlockWith);
        tables.push_back(u"(database)");
        return S_OK;
    });
    Hooks().Script<&IKvsTransaction::LockTable>(
        [&](IKvsTransaction* unlockWith, LONG timeout, LPCOLESTR table) {
            unlockers.push_back(unlockWith);
            // Table and timeout are joined into one text, so a single comparison checks both:
            // table Person with timeout 7 gives "Person/7".
            tables.push_back(std::u16string(table) + u"/" +
                             std::u16string(KCString::FromInt(timeout).view()));
            return ServerCode(4100);
        });
    EXPECT_EQ(NXLockDatabase_COM(root, other, 5), 0);
    EXPECT_EQ(NXLockTable_COM(root, other, 7, u"Person"), 4100);
    ASSERT_EQ(unlockers.size(), 2u);
    // The server must get the server object of the transaction that lifts the lock, not the
    // client's proxy and not the root that asks for the lock.
    EXPECT_EQ(unlockers[0], Object(other)->GetPtr().Get());
    EXPECT_EQ(unlockers[1], Object(other)->GetPtr().Get());
    EXPECT_EQ(tables, (std::vector<std::u16string>{u"(database)", u"Person/7"}));

    NXTRNHDL_HDLS* released = NXStartTransaction_COM(root, 0, u"Released");
    ASSERT_NE(released, nullptr);
    // The handle must really be gone, or the loop below would test a registered transaction.
    ASSERT_EQ(NXReleaseTransaction_COM(released), 0);
    for (NXTRNHDL_HDLS* unheld : {static_cast<NXTRNHDL_HDLS*>(nullptr), released,
                                  reinterpret_cast<NXTRNHDL_HDLS*>(0xF00)}) {
        EXPECT_EQ(NXLockDatabase_COM(root, unheld, 5), NXRC_INVALID_HANDLE);
        EXPECT_EQ(NXLockTable_COM(root, unheld, 7, u"Person"), NXRC_INVALID_HANDLE);
    }
    // Three handles with two calls each make six refusals, and none of them has added to the two
    // entries from before.
    EXPECT_EQ(unlockers.size(), 2u);
}

TEST_F(TransactionTreeTest, AScriptsAnswerIsTheCallingThreadsOwn) {
    NXTRNHDL_HDLS* root = NewRoot();
    Hooks().Script<&IKvsTransaction::ExecuteScript>([](LPCOLESTR script, OLECHAR** answer) {
        *answer = TaskCopy((std::u16string(u"ran ") + script).c_str());
        return S_OK;
    });
    // The pointer is kept and read only after the other thread has run its script. A buffer shared
    // by the threads would then read "ran theirs".
    const NXChar* mine = NXExecuteScript_COM(root, u"mine");
    std::u16string theirs;
    std::thread([&] {
        // COM is entered per thread, so this thread does it for itself and leaves again before it
        // ends.
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        // The answer is copied into the string at once, because the buffer belongs to the thread
        // that is about to end.
        theirs = NXExecuteScript_COM(root, u"theirs");
        CoUninitialize();
    }).join();
    EXPECT_EQ(std::u16string(mine), u"ran mine");
    EXPECT_EQ(theirs, u"ran theirs");
    // A null script is an empty one.
    EXPECT_EQ(std::u16string(NXExecuteScript_COM(root, nullptr)), u"ran ");

    Hooks().Inject<&IKvsTransaction::ExecuteScript>(ServerCode(900), 1);
    // A refused script gives an empty text and not the "ran " that the call before it left behind.
    EXPECT_EQ(std::u16string(NXExecuteScript_COM(root, u"refused")), u"");
}

TEST_F(TransactionTreeTest, TransactionsAreFoundByTheirExactNameTheLatestFirst) {
    NXTRNHDL_HDLS* first = NewRoot(u"Twin");
    NXTRNHDL_HDLS* second = NewRoot(u"Twin");
    // This root is the latest of the three and differs only in case, so a search that ignored case
    // would find it instead of second.
    NewRoot(u"twin");
    // The next line follows the pointer, so an empty result has to stop the test here.
    ASSERT_TRUE(APITransaction_COM::GetAPIObject(KCString(u"Twin")));
    EXPECT_EQ(APITransaction_COM::GetAPIObject(KCString(u"Twin"))->GetHandle(), second);
    EXPECT_FALSE(APITransaction_COM::GetAPIObject(KCString(u"Nobody")));
    // With the latest twin gone, the search must fall back to the earlier one, which is still
    // registered.
    NXReleaseTransaction_COM(second);
    EXPECT_EQ(APITransaction_COM::GetAPIObject(KCString(u"Twin"))->GetHandle(), first);
}

}  // namespace
}  // namespace transactiontest
