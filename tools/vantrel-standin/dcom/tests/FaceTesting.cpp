/*
 * Builds the fixture that tests of the COM face run on: a store parsed from schema text, a
 * database manager over it, and helpers that log in, open transactions, create objects and list
 * tables through the interfaces. Other helpers turn results (field values, error records, journal
 * entries, stored rows) into plain strings that tests can compare. Failures are recorded with
 * EXPECT, so a helper carries on after one and may hand back a null pointer or an empty list. COM
 * strings and arrays returned by the calls are freed here, while interface pointers pass to
 * com::Ptr.
 */
#include "FaceTesting.h"

#include <future>
#include <sstream>
#include <thread>

#include "ComThreads.h"
#include "FaceContext.h"
#include "SchemaFile.h"

namespace facetest {

// The helpers lean on this text: the fixture looks up the database Main, and LogInFor always sends
// the password pw. In the object blocks the record id comes before the listed fields, so "1 Ada
// 36" is record 1 with name Ada and age 36.
const char kSchema[] = R"(
server Vantrel
user ann pw
database Main
meta People 2.1
type 1 Id     LONG ID
type 2 Text   KCSTRING
type 3 Int    INT
type 4 Real   DOUBLE
type 5 When   KCDATETIME
type 6 Ref    LONG FK
type 7 State  INT ENUM
value 1 Open
value 2 Done
type 8 Flag   BOOL
type 9 Bytes  BLOB

class 1 Person
    field name   Text required length 40
    field age    Int
    field salary Real
    field born   When
    field active Flag
    field photo  Bytes
    field state  State default 1
    index ByName unique name
    link tasks Task by Task.owner title
end
class 2 Task noexport
    field title Text
    field owner Ref ref Person versionaccess 1
end
class 3 Manager : Person
    field budget Real
end
class 4 Project
    field title Text
    link members Person nn ProjectMembers name
end
class 5 Membership nn ProjectMembers
    field project Ref required ref Project
    field person  Ref required ref Person
end

objects Person name age
1 Ada 36
2 Bob 41
end
objects Project title
10 Apollo
end
)";

// Argument and result types are names that kSchema declares, such as Int and Text, so renaming one
// there has to be carried through here and in kSignals.
const char kServices[] = R"(
service Count blocking returns Int
    arg from Int mandatory
    arg names Text array
    step 0 50 "half"
    lock 0 2 "waiting"
    result 7
end
service Slow returns Real
    step 0 30 "started"
    untilkilled
end
service Broken blocking
    fails 4711 "no totals"
end
service Hidden private versionaccess 0
end
)";

const char kSignals[] = R"(
signal LowStock
    arg minimum Int
    arg who Ref
    arg since When
end
)";

// Returns null if either step fails. After a parse error the store is not opened, and both checks
// fail with the same parser message.
std::shared_ptr<standin::store::ObjectStore> StoreOf(const std::string& schemaText,
                                                     const std::string& file) {
    std::istringstream in(schemaText);
    std::string error;
    auto schema = standin::store::ParseSchema(in, &error);
    EXPECT_NE(schema, nullptr) << error;
    auto store = schema ? standin::store::ObjectStore::Open(schema, file, &error) : nullptr;
    EXPECT_NE(store, nullptr) << error;
    return store;
}

// Callers keep the result in a local variable, because the c_str() they pass on must outlive the
// login call.
KCString LogonForm(const char16_t* password) {
    const KCString key(kVSLoginKey);
    return KCString(password).Encrypt(&key, nullptr);
}

// Types without a case of their own are read through lVal. Doubles get six decimals from
// std::to_string, so 1.5 becomes "1.500000".
std::string TextOf(const _VS_FieldValue& value) {
    switch (value.type) {
        case VS_FT_STRING:
            return KCString(value.value.strVal).AsUTF8();
        case VS_FT_NULL:
            return "NULL";
        case VS_FT_DOUBLE:
            return std::to_string(value.value.dblVal);
        default:
            return std::to_string(value.value.lVal);
    }
}

// Gives one line per error, and none if the data pointer is null. Code 3, number 4711, severity 2,
// no unique code, id 1 and the words "no totals" would read "3 4711 2 (null) 1: no totals".
std::vector<std::string> ErrorLines(IKvsSession* session, const VS_ErrorInfoVector& errors) {
    std::vector<std::string> lines;
    for (ULONG i = 0; errors.data != nullptr && i < errors.count; ++i) {
        const VS_ErrorInfo& error = errors.data[i];
        // As the client asks: its record without the object.
        VS_ErrorInfo asked = error;
        // Only the copy loses its id; the line built below still shows the one the error came
        // with.
        asked.id = -1;
        ComStringRetVal words;
        EXPECT_EQ(session->FormatMessage(asked, 1, words.Out()), S_OK);
        lines.push_back(
            std::to_string(error.code) + " " + std::to_string(error.number) + " " +
            std::to_string(error.severity) + " " +
            (error.uniqueCode != nullptr ? KCString(error.uniqueCode).AsUTF8() : "(null)") + " " +
            std::to_string(error.id) + ": " + KCString(words.Get()).AsUTF8());
    }
    return lines;
}

// Leaves out the waits for notifications, so a test's expected list need not account for them; the
// other calls keep their journal order.
std::vector<std::string> CallsMade(const standin::dcom::FaceHooks& hooks) {
    const standin::dcom::JournalEntry poll{
        VSInterfaceId::IKvsWaitForNotifications,
        VSOperation<&IKvsWaitForNotifications::WaitForNotifications>::kSlot};
    std::vector<std::string> calls;
    for (const standin::dcom::JournalEntry& entry : hooks.Journal()) {
        if (entry != poll) {
            calls.push_back(entry.Text());
        }
    }
    return calls;
}

// Runs `end` on a second thread while this one keeps answering COM calls, and tells whether it
// finished within `guard`. When it is late, `unblock` must make it finish, since the second wait
// has no limit and the function would otherwise never return.
bool EndsWithin(std::chrono::milliseconds guard, const std::function<void()>& end,
                const std::function<void()>& unblock) {
    std::promise<void> ended;
    std::future<void> done = ended.get_future();
    std::thread ending([&] {
        CoInitialize(nullptr);
        end();
        CoUninitialize();
        // Signalled only after CoUninitialize, so this thread is still answering calls while the
        // other apartment shuts down and lets go of its objects.
        ended.set_value();
    });
    // Looking at the queue runs the calls that other threads make on this
    // thread's objects.
    auto answered = [&](std::chrono::steady_clock::time_point until) {
        for (;;) {
            MSG message;
            PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
            // The short wait keeps the loop from spinning yet returns to the queue about every
            // millisecond. Completion is tested before the deadline, so an end in the last slice
            // still counts as in time.
            if (done.wait_for(std::chrono::milliseconds(1)) == std::future_status::ready) {
                return true;
            }
            if (std::chrono::steady_clock::now() >= until) {
                return false;
            }
        }
    };
    const bool inTime = answered(std::chrono::steady_clock::now() + guard);
    if (!inTime) {
        unblock();
        // `end` refers to this frame: it is waited for, however long.
        answered(std::chrono::steady_clock::time_point::max());
    }
    // Joining blocks without looking at the queue, so it has to come after the future is ready;
    // earlier, `end` could be stuck calling an object of this thread.
    ending.join();
    // What `end` left for this thread to run, such as the releases of its
    // objects, runs before the test looks.
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
    return inTime;
}

// Each initialiser uses the member before it, so the class must declare store_, face_ and manager_
// in this order. Any schema passed in needs a database called Main.
FaceTest::FaceTest(const std::string& schema)
    : store_(StoreOf(schema)),
      face_(store_),
      manager_(com::Ptr<IKvsDatabaseManager>::Attach(face_.NewDatabaseManager())) {
    EXPECT_EQ(manager_->FindDatabase(u"Main", database_.Out()), S_OK);
}

// `root` may be null when the test needs no transaction; it is also left untouched if the login
// fails.
com::Ptr<IKvsSession> FaceTest::LogIn(com::Ptr<IKvsTransaction>* root, const char16_t* user,
                                      const char16_t* password, IKvsNotification* sink) {
    com::Ptr<IKvsSession> session;
    VS_NotificationSetup setup{};
    setup.sink = sink;
    const KCString secret = LogonForm(password);
    EXPECT_EQ(database_->Login(user, secret.c_str(), u"", &setup, u"here", 0, session.Out()), S_OK);
    if (session && root != nullptr) {
        OLECHAR* name = nullptr;
        EXPECT_EQ(session->GetRootTransaction(root->Out(), &name), S_OK);
        CoTaskMemFree(name);
    }
    return session;
}

// `wait` picks the call: null logs in through Login3, otherwise Login4 also fills it with the
// interface for waiting on notifications.
com::Ptr<IKvsSession> FaceTest::LogInFor(IKvsNotification* sink, LONG clientSession,
                                         com::Ptr<IKvsWaitForNotifications>* wait,
                                         const char16_t* user, const char16_t* host) {
    com::Ptr<IKvsDatabase4> fourth;
    EXPECT_EQ(database_->QueryInterface(IKvsDatabase4::Iid, fourth.OutVoid()), S_OK);
    VS_NotificationSetup setup{};
    setup.sink = sink;
    setup.clientSession = clientSession;
    const KCString secret = LogonForm(u"pw");
    const VS_TimeZoneInfo zone{};
    com::Ptr<IKvsSession> session;
    if (wait == nullptr) {
        EXPECT_EQ(fourth->Login3(user, secret.c_str(), u"", &setup, host, &zone, session.Out()),
                  S_OK);
    } else {
        EXPECT_EQ(fourth->Login4(user, secret.c_str(), u"", &setup, host, &zone, session.Out(),
                                 wait->Out()),
                  S_OK);
        EXPECT_NE(wait->Get(), nullptr);
    }
    return session;
}

com::Ptr<IKvsTransaction> FaceTest::Begin(IKvsTransaction* parent, const char16_t* name,
                                          LONG flags) {
    com::Ptr<IKvsTransaction> child;
    KCString requested(name);
    // The name goes in and out through one pointer. On success StartChild must have replaced it
    // with a task-memory string, which is compared by content and freed below; the buffer of
    // `requested` must never reach that free.
    OLECHAR* inOut = const_cast<OLECHAR*>(requested.c_str());
    EXPECT_EQ(parent->StartChild(&inOut, flags, child.Out()), S_OK);
    if (child) {
        EXPECT_EQ(KCString(inOut), requested);
        CoTaskMemFree(inOut);
    }
    return child;
}

com::Ptr<IKvsObject> FaceTest::Make(IKvsTransaction* transaction, const char16_t* cls,
                                    const char16_t* field, const char16_t* text, LONG* id) {
    OLECHAR* names[] = {const_cast<OLECHAR*>(field)};
    _VS_FieldValue values[1]{};
    values[0].type = VS_FT_STRING;
    values[0].value.strVal = const_cast<OLECHAR*>(text);
    // A null `field` creates the object with no initial values: both vectors then have count 0 and
    // their single entry is ignored.
    const ULONG count = field != nullptr ? 1 : 0;
    const VS_StringVector nameVector{count, names};
    const VS_FieldValueVector valueVector{count, values};
    com::Ptr<IKvsObject> object;
    EXPECT_EQ(transaction->CreateObject(cls, &nameVector, &valueVector, 0, object.Out()), S_OK);
    *id = -1;
    if (object) {
        EXPECT_EQ(object->GetRecordId(id), S_OK);
    }
    return object;
}

std::vector<com::Ptr<IKvsTable>> FaceTest::Tables(IKvsSession* session) {
    ULONG count = 0;
    IKvsTable** tables = nullptr;
    EXPECT_EQ(session->GetTables(&count, &tables), S_OK);
    std::vector<com::Ptr<IKvsTable>> held;
    for (ULONG i = 0; i < count && tables != nullptr; ++i) {
        // Attach takes over the reference that came with each pointer, so the later free releases
        // only the array itself.
        held.push_back(com::Ptr<IKvsTable>::Attach(tables[i]));
    }
    CoTaskMemFree(tables);
    return held;
}

std::vector<std::string> FaceTest::Committed(const std::u16string& text) {
    return StoredRows(store_, text);
}

// Queries through a FaceContext made just for this call, not the fixture's face_. Columns are
// joined with a bar, so a row holding Ada and a null becomes "Ada|NULL"; a text value of NULL
// would look the same.
std::vector<std::string> StoredRows(const std::shared_ptr<standin::store::ObjectStore>& store,
                                    const std::u16string& text, DWORD session) {
    standin::dcom::FaceContext reader(store);
    std::vector<std::string> rows;
    const standin::dcom::StoreResult result = reader.Run(session, KCString(text));
    EXPECT_FALSE(result.Failed()) << result.error.text.AsUTF8();
    for (const auto& row : result.rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            line += (i == 0 ? "" : "|") +
                    (row[i].IsNull() ? std::string("NULL") : row[i].AsString(nullptr).AsUTF8());
        }
        rows.push_back(line);
    }
    return rows;
}

}  // namespace facetest
