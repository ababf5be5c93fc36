// The face's operations over the object store: what a client writes through
// the face is read back through another session or the store itself.
#include <atomic>
#include <cstring>
#include <set>
#include <thread>

#include "FaceContext.h"
#include "FaceTesting.h"
#include "FaceValues.h"
#include "ServerObjects.h"
#include "StandinErrors.h"
#include "records/VSRecords.h"

namespace facetest {
namespace {

using Texts = std::vector<std::string>;

// Checks the face's operations on objects, values, links, transactions and logins against the
// object store below it. A test logs in, gets the root transaction with the session, and works
// either in the root, where a write is committed at once, or in a child, whose writes others see
// only after its commit. The result is then read through a second session or by a query on the
// committed state, so that the face's own answer is never the sole proof of a write. Error codes
// of the store come back as results of the calls. The objects with ids 1 and 2, Ada and Bob, are
// there from the start.
class FaceStoreTest : public FaceTest {};

TEST_F(FaceStoreTest, TheManagerAnswersTheVersionTheMetaModelAndTheDatabases) {
    double version = 0;
    EXPECT_EQ(manager_->GetInterfaceVersion(&version), S_OK);
    // An exact comparison of doubles works here, since the number is passed through and not
    // computed.
    EXPECT_EQ(version, 4.15);

    ComRetVal<VS_MetaModelVector> models;
    ASSERT_EQ(manager_->GetMetaModels(models.Out()), S_OK);
    ASSERT_EQ(models.Get().count, 1u);
    EXPECT_EQ(KCString(models.Get().data[0].name), u"People");
    EXPECT_EQ(KCString(models.Get().data[0].version), u"2.1");

    com::Ptr<IKvsDatabase> found;
    EXPECT_EQ(manager_->FindDatabase(u"Elsewhere", found.Out()),
              ServerCode(standin::kErrorUnknownDatabase));
    // The failed search leaves the pointer empty, and the same variable then takes the default
    // database.
    EXPECT_FALSE(found);
    ASSERT_EQ(manager_->GetDefaultDatabase(found.Out()), S_OK);
    ComStringRetVal name;
    ASSERT_EQ(found->GetName(name.Out()), S_OK);
    EXPECT_EQ(KCString(name.Get()), u"Main");

    // The store keeps the schema's one database: files are not made.
    VS_MetaModel model{};
    // Refused as not supported, which is a different answer from the one for an unknown database.
    EXPECT_EQ(manager_->CreateDatabase(u"x.db", &model, u"en"),
              ServerCode(standin::kErrorNotSupported));
}

TEST_F(FaceStoreTest, ALoginIsCheckedAgainstTheSchemasUsers) {
    struct Case {
        const char* what;
        const char16_t* user;
        const char16_t* password;
        HRESULT result;
    };
    // The user's name is compared without regard to case and the password with it, so ANN gets in
    // and PW does not. A wrong password and an unknown user have codes of their own, and the
    // client can tell them apart.
    const Case cases[] = {
        {"the user", u"ann", u"pw", S_OK},
        {"the user's name in another case", u"ANN", u"pw", S_OK},
        {"a wrong password", u"ann", u"PW", ServerCode(standin::dcom::kLoginWrongPassword)},
        {"an unknown user", u"bob", u"pw", ServerCode(standin::dcom::kLoginUnknownUser)},
    };
    for (const Case& c : cases) {
        com::Ptr<IKvsSession> session;
        VS_NotificationSetup setup{};
        // Kept in a variable because the login gets a pointer into it.
        const KCString secret = LogonForm(c.password);
        EXPECT_EQ(database_->Login(c.user, secret.c_str(), u"", &setup, u"here", 0, session.Out()),
                  c.result)
            << c.what;
        // A session pointer is there exactly when the login succeeded.
        EXPECT_EQ(static_cast<bool>(session), c.result == S_OK) << c.what;
    }
    com::Ptr<IKvsSession> session;
    VS_NotificationSetup setup{};
    const KCString secret = LogonForm(u"pw");
    // User and password are right here, so the refusal is due to the third argument alone, which
    // names a transaction that does not exist.
    EXPECT_EQ(database_->Login(u"ann", secret.c_str(), u"NoSuchScenario", &setup, u"here", 0,
                               session.Out()),
              ServerCode(standin::kErrorUnknownTransaction));
}

// A session's zone is the one its client tells, at the login or since; the
// store keeps no zones of its own, and takes whatever language a client
// asks for, as the SQL road's server does.
TEST_F(FaceStoreTest, ASessionsZoneAndLanguageAreTheOnesItsClientTells) {
    struct Zone {
        std::u16string name;
        LONG bias;
        LONG type;
    };
    // Reads the zone by both ways a session offers, the record of the second interface and the
    // older zone type, so that a change made by one way is also checked by the other.
    auto zoneOf = [](const com::Ptr<IKvsSession>& session) {
        VS_TimeZoneInfo record{};
        // Made from the session's pointer, this asks the same object for its second interface.
        const com::Ptr<IKvsSession2> second(session);
        EXPECT_EQ(second->GetTimeZone(&record), S_OK);
        // The name is copied into the string before the next line frees the record's text. The -1
        // is replaced by the zone type further down.
        Zone zone{std::u16string(KCString(record.name).view()), record.bias, -1};
        CoTaskMemFree(record.name);
        EXPECT_EQ(session->GetZoneType(&zone.type), S_OK);
        return zone;
    };
    VS_NotificationSetup setup{};
    const KCString secret = LogonForm(u"pw");
    // The oldest login tells a zone type: 3, three hours east.
    com::Ptr<IKvsSession> typed;
    ASSERT_EQ(database_->Login(u"ann", secret.c_str(), u"", &setup, u"here", 3, typed.Out()), S_OK);
    EXPECT_EQ(typed->SetLanguage(u"FRA"), S_OK);
    Zone zone = zoneOf(typed);
    EXPECT_EQ(zone.name, u"UTC+03:00");
    // The bias counts minutes east of UTC as positive: type 3 gives 3 * 60 = 180. Windows' own
    // time zone structure counts the other way, so its values cannot be put here unchanged.
    EXPECT_EQ(zone.bias, 180);
    EXPECT_EQ(zone.type, 3);
    // 13: one hour west.
    EXPECT_EQ(typed->SetZoneType(13), S_OK);
    zone = zoneOf(typed);
    EXPECT_EQ(zone.name, u"UTC-01:00");
    // West is negative. The older type has no sign, so one hour west is the separate number 13.
    EXPECT_EQ(zone.bias, -60);
    EXPECT_EQ(zone.type, 13);
    EXPECT_EQ(typed->SetZoneType(25), ServerCode(standin::kErrorBadParameter));
    // The refused 25 leaves the zone that was set before.
    EXPECT_EQ(zoneOf(typed).type, 13);

    // A later login tells the record, which comes back as it was told.
    const com::Ptr<IKvsDatabase3> third(database_);
    // Without the third interface of the database the login by record below could not be called.
    ASSERT_TRUE(third);
    // Every part told differs from zero, so a part lost on the way would not pass for one that was
    // told.
    VS_TimeZoneInfo told{};
    told.name = const_cast<OLECHAR*>(u"Middle Standard Time");
    told.bias = 120;
    told.daylightBias = 60;
    told.daylightMonth = 3;
    told.daylightDay = 5;
    told.standardMonth = 10;
    told.standardDay = 5;
    com::Ptr<IKvsSession> recorded;
    ASSERT_EQ(third->Login3(u"ann", secret.c_str(), u"", &setup, u"here", &told, recorded.Out()),
              S_OK);
    VS_TimeZoneInfo answered{};
    ASSERT_EQ(com::Ptr<IKvsSession2>(recorded)->GetTimeZone(&answered), S_OK);
    EXPECT_EQ(KCString(answered.name), u"Middle Standard Time");
    // The text in the record belongs to the caller, as in zoneOf, and is freed after its last use.
    CoTaskMemFree(answered.name);
    EXPECT_EQ(answered.bias, 120);
    EXPECT_EQ(answered.daylightBias, 60);
    EXPECT_EQ(answered.daylightMonth, 3);
    EXPECT_EQ(answered.daylightDay, 5);
    EXPECT_EQ(answered.standardMonth, 10);
    EXPECT_EQ(answered.standardDay, 5);
    // A session that was told a record still answers the older type, which follows from the bias:
    // 120 / 60 = 2. The daylight part has no place in it.
    EXPECT_EQ(zoneOf(recorded).type, 2);
}

TEST_F(FaceStoreTest, TheSessionsValueListsAreTheSchemasEnumerations) {
    com::Ptr<IKvsTransaction> root;
    com::Ptr<IKvsSession> session = LogIn(&root);
    ComRetVal<VS_ValueListVector> lists;
    ASSERT_EQ(session->GetValueLists(lists.Out()), S_OK);
    // Guards the access to the first list below.
    ASSERT_EQ(lists.Get().count, 1u);
    const VS_ValueList& list = lists.Get().data[0];
    // The id and the two values are numbers of the schema, so they change together with it.
    EXPECT_EQ(list.listId, 7);
    ASSERT_EQ(list.values.count, 2u);
    EXPECT_EQ(list.values.data[0], 1);
    EXPECT_EQ(list.values.data[1], 2);
}

TEST_F(FaceStoreTest, AnObjectMadeInAChildIsSeenByOthersOnlyOnceCommitted) {
    com::Ptr<IKvsTransaction> root;
    com::Ptr<IKvsSession> writer = LogIn(&root);
    com::Ptr<IKvsTransaction> child = Begin(root.Get(), u"T");
    LONG id = -1;
    com::Ptr<IKvsObject> made = Make(child.Get(), u"Person", u"name", u"Cy", &id);
    // The ids 1 and 2 are taken by the persons of the schema, so a new object must lie above them.
    ASSERT_GT(id, 2);

    com::Ptr<IKvsTransaction> otherRoot;
    com::Ptr<IKvsSession> reader = LogIn(&otherRoot);
    com::Ptr<IKvsObject> seen;
    // The id is known, and yet the other session gets the same answer as for an object that never
    // was.
    EXPECT_EQ(otherRoot->OpenObject(id, seen.Out()), ServerCode(standin::kErrorNoSuchObject));
    EXPECT_EQ(Committed(u"SELECT name FROM Person ORDER BY id"), (Texts{"Ada", "Bob"}));

    ComRetVal<VS_ErrorInfoVector> errors;
    ASSERT_EQ(child->Commit(0, errors.Out()), S_OK);
    // A commit that succeeds still fills the vector, with no entries.
    EXPECT_EQ(errors.Get().count, 0u);
    EXPECT_EQ(Committed(u"SELECT name FROM Person ORDER BY id"), (Texts{"Ada", "Bob", "Cy"}));
    // The other session's root was opened before the commit and needs no renewal to see the
    // object.
    ASSERT_EQ(otherRoot->OpenObject(id, seen.Out()), S_OK);
    ComStringRetVal className;
    ASSERT_EQ(seen->GetClassName(className.Out()), S_OK);
    EXPECT_EQ(KCString(className.Get()), u"Person");
    ComRetVal<_VS_FieldValue> name;
    ASSERT_EQ(seen->GetValue(u"name", name.Out()), S_OK);
    ASSERT_EQ(name.Get().type, VS_FT_STRING);
    EXPECT_EQ(KCString(name.Get().value.strVal), u"Cy");
}

// A second face over the same store (a reader of the store's own) has
// sessions of its own: what the first face's session began is not the
// reader's to see.
TEST_F(FaceStoreTest, TwoFacesOverOneStoreHaveSessionsApart) {
    // Built directly on the store, beside the face the fixture already runs, and without COM in
    // between.
    standin::dcom::FaceContext reader(store_);
    const DWORD reading = reader.StartSession(u"ann", u"", u"");
    com::Ptr<IKvsTransaction> root;
    com::Ptr<IKvsSession> writer = LogIn(&root);
    com::Ptr<IKvsTransaction> child = Begin(root.Get(), u"T");
    LONG id = -1;
    // The new person stays uncommitted in the first face's child while the reader counts.
    Make(child.Get(), u"Person", u"name", u"Cy", &id);
    const standin::dcom::StoreResult read =
        reader.Run(reading, KCString(u"SELECT COUNT(*) FROM Person"));
    // Asserted with the store's own words, as the rows mean nothing after a failure.
    ASSERT_FALSE(read.Failed()) << read.error.text.AsUTF8();
    ASSERT_EQ(read.rows.size(), 1u);
    // The count is 2 and not 3, so the reader sees the committed state and nothing of the open
    // child.
    EXPECT_EQ(read.rows[0][0].AsString(nullptr), u"2");
    reader.EndSession(reading);
    // The reader's end is not the writer's: its transaction goes on.
    ComRetVal<VS_ErrorInfoVector> errors;
    // Must come after the reader's session has ended, as the test is that this end did not roll
    // the child back.
    EXPECT_EQ(child->Commit(0, errors.Out()), S_OK);
    EXPECT_EQ(Committed(u"SELECT COUNT(*) FROM Person"), Texts{"3"});
}

TEST_F(FaceStoreTest, AnotherSessionsTransactionIsUsedOnceFound) {
    com::Ptr<IKvsTransaction> root;
    com::Ptr<IKvsSession> owner = LogIn(&root);
    com::Ptr<IKvsTransaction> shared = Begin(root.Get(), u"Shared");
    ASSERT_EQ(shared->SetDescription(u"for two"), S_OK);
    // The description can be queried at once, although nothing in the transaction has been
    // committed.
    EXPECT_EQ(Committed(u"SELECT description FROM (CALL ListTransactions( TrnName: 'Shared' ))"),
              Texts{"for two"});

    ComRetVal<VS_StringVector> open;
    ASSERT_EQ(database_->GetTransactionNames(open.Out(), 0), S_OK);
    std::vector<KCString> names;
    for (ULONG i = 0; i < open.Get().count; ++i) {
        names.push_back(KCString(open.Get().data[i]));
    }
    // The comparison takes the order too: the root first, then its child.
    EXPECT_EQ(names, (std::vector<KCString>{u"Root", u"Shared"}));

    com::Ptr<IKvsTransaction> otherRoot;
    com::Ptr<IKvsSession> other = LogIn(&otherRoot);
    com::Ptr<IKvsTransaction> found;
    EXPECT_EQ(other->FindTransaction(u"Nowhere", found.Out()),
              ServerCode(standin::kErrorUnknownTransaction));
    EXPECT_FALSE(found);
    // Gives the other session a pointer to the owner's transaction and not a copy of it, which is
    // why the object made below is found through shared.
    ASSERT_EQ(other->FindTransaction(u"Shared", found.Out()), S_OK);
    LONG id = -1;
    Make(found.Get(), u"Person", u"name", u"Cy", &id);
    // The owner sees it in the transaction, nobody else before the commit.
    com::Ptr<IKvsObject> seen;
    EXPECT_EQ(shared->OpenObject(id, seen.Out()), S_OK);
    // Nothing is committed so far, although two sessions have worked in the transaction.
    EXPECT_EQ(Committed(u"SELECT COUNT(*) FROM Person"), Texts{"2"});
    ComRetVal<VS_ErrorInfoVector> errors;
    // The owner's commit takes along what the other session made.
    ASSERT_EQ(shared->Commit(0, errors.Out()), S_OK);
    EXPECT_EQ(Committed(u"SELECT name FROM Person WHERE id = " + KCString::FromInt(id).str()),
              Texts{"Cy"});
}

TEST_F(FaceStoreTest, ObjectsMadeFromSeveralThreadsAtOnceAreAllKept) {
    com::Ptr<IKvsTransaction> root;
    com::Ptr<IKvsSession> session = LogIn(&root);
    com::Ptr<IKvsTransaction> child = Begin(root.Get(), u"T");
    constexpr int kThreads = 4;
    constexpr int kEach = 10;
    std::vector<std::thread> threads;
    // Counted by all the threads at once, so it has to be atomic.
    std::atomic<int> made{0};
    for (int t = 0; t < kThreads; ++t) {
        // The loop counter is captured by value, as it moves on while the thread runs. The rest is
        // captured by reference, which holds because the threads are joined before these variables
        // go.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                // No two threads make the same title: thread 2 with i = 3 gives 2 * 10 + 3, so
                // P23, and together they cover P0 to P39.
                const std::u16string name = u"P" + KCString::FromInt(t * kEach + i).str();
                LONG id = -1;
                if (Make(child.Get(), u"Task", u"title", name.c_str(), &id)) {
                    ++made;
                }
            }
        });
    }
    // Every thread has to be joined before the count is read and the child committed, or objects
    // could still be on their way.
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(made, kThreads * kEach);
    ComRetVal<VS_ErrorInfoVector> errors;
    ASSERT_EQ(child->Commit(0, errors.Out()), S_OK);
    const Texts titles = Committed(u"SELECT title FROM Task");
    // The set holds distinct titles, so 40 here means that none was lost or written over by the
    // title of another thread.
    EXPECT_EQ(std::set<std::string>(titles.begin(), titles.end()).size(),
              static_cast<std::size_t>(kThreads * kEach));
}

TEST_F(FaceStoreTest, ARolledBackChildLeavesNothing) {
    com::Ptr<IKvsTransaction> root;
    com::Ptr<IKvsSession> session = LogIn(&root);
    com::Ptr<IKvsTransaction> child = Begin(root.Get(), u"T");
    LONG id = -1;
    Make(child.Get(), u"Person", u"name", u"Cy", &id);
    ASSERT_EQ(child->Rollback(), S_OK);
    com::Ptr<IKvsObject> gone;
    // Asked through the root, as the child is over.
    EXPECT_EQ(root->OpenObject(id, gone.Out()), ServerCode(standin::kErrorNoSuchObject));
    EXPECT_EQ(Committed(u"SELECT COUNT(*) FROM Person"), Texts{"2"});
    // Root itself is neither rolled back nor ended.
    EXPECT_EQ(root->Rollback(), ServerCode(standin::kErrorTransactionState));
}

// Each error of a refused commit is a record of its own: the store's number
// for it, its unique code, the object it concerns, and its own words, which
// the session gives for the record.  The refusal itself is the commit's
// result, not one of them.  The refusal ends the transaction, and its errors
// read the same afterwards.
TEST_F(FaceStoreTest, ARefusedCommitNamesItsErrorsAndKeepsNothing) {
    com::Ptr<IKvsTransaction> root;
    // The session is kept because it later turns the error records into words.
    com::Ptr<IKvsSession> session = LogIn(&root);
    com::Ptr<IKvsTransaction> child = Begin(root.Get(), u"T");
    LONG first = -1;
    LONG second = -1;
    // Their required names empty.
    Make(child.Get(), u"Person", nullptr, nullptr, &first);
    // Manager is derived from Person and inherits the required name. The constraint is therefore
    // called by Person in both errors, while the message calls the object by its own class.
    Make(child.Get(), u"Manager", nullptr, nullptr, &second);
    const std::string required = " 1 required:Person.name ";
    // One line per error: the code, a number that counts up from 1, the constraint, the object's
    // id, and after the colon the words. The lines come in the order in which the objects were
    // made.
    const std::vector<std::string> expected = {
        std::to_string(standin::kErrorConstraint) + " 1" + required + std::to_string(first) +
            ": The field name of Person " + std::to_string(first) + " is required.",
        std::to_string(standin::kErrorConstraint) + " 2" + required + std::to_string(second) +
            ": The field name of Manager " + std::to_string(second) + " is required.",
    };
    ComRetVal<VS_ErrorInfoVector> errors;
    // The result repeats the code of the errors, while the vector holds two entries and none for
    // the refusal itself.
    EXPECT_EQ(child->Commit(0, errors.Out()), ServerCode(standin::kErrorConstraint));
    EXPECT_EQ(ErrorLines(session.Get(), errors.Get()), expected);
    ComRetVal<VS_ErrorInfoVector> last;
    // Asked after the refusal has ended the transaction, so its pointer must still answer for the
    // errors.
    ASSERT_EQ(child->GetLastErrors(last.Out()), S_OK);
    EXPECT_EQ(ErrorLines(session.Get(), last.Get()), expected);
    EXPECT_EQ(Committed(u"SELECT COUNT(*) FROM Person"), Texts{"2"});
}

TEST_F(FaceStoreTest, ACreationWithAValueTheFieldCannotHoldLeavesNoObject) {
    com::Ptr<IKvsTransaction> root;
    com::Ptr<IKvsSession> session = LogIn(&root);
    // Names and values are parallel: the second name goes with the second value.
    OLECHAR* names[] = {const_cast<OLECHAR*>(u"name"), const_cast<OLECHAR*>(u"age")};
    _VS_FieldValue values[2]{};
    values[0].type = VS_FT_STRING;
    values[0].value.strVal = const_cast<OLECHAR*>(u"Cy");
    values[1].type = VS_FT_STRING;
    // A text for a number field. The name in front of it is fine, so the test shows that one bad
    // value refuses the whole creation and leaves no person with just a name.
    values[1].value.strVal = const_cast<OLECHAR*>(u"old");
    const VS_StringVector nameVector{2, names};
    const VS_FieldValueVector valueVector{2, values};
    com::Ptr<IKvsObject> object;
    EXPECT_EQ(root->CreateObject(u"Person", &nameVector, &valueVector, 0, object.Out()),
              ServerCode(standin::kErrorBadParameter));
    EXPECT_FALSE(object);
    EXPECT_EQ(Committed(u"SELECT COUNT(*) FROM Person"), Texts{"2"});
}

TEST_F(FaceStoreTest, ValuesOfEveryKindOfTheSchemaReadBackAsWritten) {
    com::Ptr<IKvsTransaction> root;
    com::Ptr<IKvsSession> session = LogIn(&root);
    com::Ptr<IKvsObject> ada;
    ASSERT_EQ(root->OpenObject(1, ada.Out()), S_OK);

    // Holds a zero byte and 0xFF, so octets treated as text on the way would come back shortened
    // or altered.
    const BYTE photo[] = {0, 1, 2, 0xFF};
    struct Case {
        const char16_t* field;
        _VS_FieldValue written;
        // Null where the store's text for the value is not compared, as for the date and the
        // photo; these are checked through the face alone.
        const char* committed;
    };
    // Clears the whole value before the type and the one used member are set, so no stray bytes of
    // the union go along.
    auto value = [](VS_FieldType type, auto fill) {
        _VS_FieldValue v{};
        v.type = type;
        fill(v);
        return v;
    };
    // The age comes twice, first as -5 and last as null, so the null is written over a real value
    // and not over an empty field.
    const Case cases[] = {
        {u"name",
         value(VS_FT_STRING, [](auto& v) { v.value.strVal = const_cast<OLECHAR*>(u"Ada L"); }),
         "Ada L"},
        {u"age", value(VS_FT_INT, [](auto& v) { v.value.lVal = -5; }), "-5"},
        {u"salary", value(VS_FT_DOUBLE, [](auto& v) { v.value.dblVal = 12.5; }), "12.5"},
        {u"active", value(VS_FT_BOOL, [](auto& v) { v.value.bVal = 1; }), "1"},
        {u"born", value(VS_FT_DATETIME, [](auto& v) { v.value.lVal = 86400; }), nullptr},
        {u"state", value(VS_FT_ENUM, [](auto& v) { v.value.lVal = 2; }), "2"},
        {u"photo",
         value(VS_FT_BLOB,
               [&](auto& v) {
                   v.value.octets.count = sizeof photo;
                   v.value.octets.data = const_cast<BYTE*>(photo);
               }),
         nullptr},
        {u"age", value(VS_FT_NULL, [](auto&) {}), "NULL"},
    };
    for (const Case& c : cases) {
        const std::string field = KCString(c.field).AsUTF8();
        ASSERT_EQ(ada->SetValue(c.field, &c.written), S_OK) << field;
        // A new holder for each turn, since it keeps the value that the read handed over.
        ComRetVal<_VS_FieldValue> read;
        ASSERT_EQ(ada->GetValue(c.field, read.Out()), S_OK) << field;
        const _VS_FieldValue& back = read.Get();
        // Asserted before the switch, because the type decides which member of the union may be
        // read.
        ASSERT_EQ(back.type, c.written.type) << field;
        switch (back.type) {
            case VS_FT_STRING:
                EXPECT_EQ(KCString(back.value.strVal), KCString(c.written.value.strVal));
                break;
            case VS_FT_DOUBLE:
                EXPECT_EQ(back.value.dblVal, c.written.value.dblVal);
                break;
            case VS_FT_BOOL:
                EXPECT_EQ(back.value.bVal, c.written.value.bVal);
                break;
            case VS_FT_BLOB:
                // The size is asserted first, so the comparison below does not run past the octets
                // that came back.
                ASSERT_EQ(back.value.octets.count, sizeof photo);
                EXPECT_EQ(std::memcmp(back.value.octets.data, photo, sizeof photo), 0);
                break;
            case VS_FT_NULL:
                break;
            // Numbers, dates and enumerations are all carried in lVal.
            default:
                EXPECT_EQ(back.value.lVal, c.written.value.lVal) << field;
        }
        if (c.committed != nullptr) {
            // No commit is needed before this query, as the value was written in the root.
            EXPECT_EQ(
                Committed(u"SELECT " + std::u16string(c.field) + u" FROM Person WHERE id = 1"),
                Texts{c.committed})
                << field;
        }
    }
}

TEST_F(FaceStoreTest, SeveralValuesAreReadAndWrittenInOneCall) {
    com::Ptr<IKvsTransaction> root;
    com::Ptr<IKvsSession> session = LogIn(&root);
    com::Ptr<IKvsObject> bob;
    ASSERT_EQ(root->OpenObject(2, bob.Out()), S_OK);
    // The names are not in the order of the query below, so the answers must follow the names as
    // given: 42 comes first and Robert second.
    OLECHAR* names[] = {const_cast<OLECHAR*>(u"age"), const_cast<OLECHAR*>(u"name")};
    _VS_FieldValue values[2]{};
    values[0].type = VS_FT_INT;
    values[0].value.lVal = 42;
    values[1].type = VS_FT_STRING;
    values[1].value.strVal = const_cast<OLECHAR*>(u"Robert");
    const VS_StringVector nameVector{2, names};
    const VS_FieldValueVector valueVector{2, values};
    ASSERT_EQ(bob->SetValues(&nameVector, &valueVector), S_OK);
    EXPECT_EQ(Committed(u"SELECT name, age FROM Person WHERE id = 2"), Texts{"Robert|42"});

    ComRetVal<VS_FieldValueVector> read;
    ASSERT_EQ(bob->GetValues(&nameVector, read.Out()), S_OK);
    ASSERT_EQ(read.Get().count, 2u);
    EXPECT_EQ(read.Get().data[0].value.lVal, 42);
    EXPECT_EQ(KCString(read.Get().data[1].value.strVal), u"Robert");

    // No names at all is a valid request with an empty answer, unlike a count above zero with a
    // null pointer, which is refused.
    const VS_StringVector none{0, nullptr};
    ComRetVal<VS_FieldValueVector> nothing;
    EXPECT_EQ(bob->GetValues(&none, nothing.Out()), S_OK);
    EXPECT_EQ(nothing.Get().count, 0u);
}

TEST_F(FaceStoreTest, ObjectsAreDeletedOneByOneOrByACondition) {
    com::Ptr<IKvsTransaction> root;
    com::Ptr<IKvsSession> session = LogIn(&root);
    com::Ptr<IKvsObject> bob;
    ASSERT_EQ(root->OpenObject(2, bob.Out()), S_OK);
    ASSERT_EQ(bob->Delete(), S_OK);
    // The pointer to Bob stays usable after the deletion, but its calls answer that there is no
    // such object.
    EXPECT_EQ(bob->Delete(), ServerCode(standin::kErrorNoSuchObject));
    ComRetVal<_VS_FieldValue> name;
    EXPECT_EQ(bob->GetValue(u"name", name.Out()), ServerCode(standin::kErrorNoSuchObject));
    EXPECT_EQ(Committed(u"SELECT name FROM Person"), Texts{"Ada"});

    LONG id = -1;
    // The id is written over by each call, as only the number of tasks counts here.
    Make(root.Get(), u"Task", u"title", u"a", &id);
    Make(root.Get(), u"Task", u"title", u"b", &id);
    Make(root.Get(), u"Task", u"title", u"a", &id);
    LONG count = -1;
    // title = "a", in the core library's native form.
    ASSERT_EQ(root->DeleteObjects(u"Task", u"@@5@title@3@1@1@a@0@", &count), S_OK);
    // Two of the three tasks have the title a, and the count tells how many were really deleted.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(Committed(u"SELECT title FROM Task"), Texts{"b"});
    ASSERT_EQ(root->DeleteObjects(u"Task", u"", &count), S_OK);
    EXPECT_EQ(count, 1);
    // A text that is not in native form is an error of its own and is not taken as a condition
    // that finds nothing.
    EXPECT_EQ(root->DeleteObjects(u"Task", u"no native form", &count),
              ServerCode(standin::kErrorUntranslatable));
}

TEST_F(FaceStoreTest, EveryObjectAnswersItsRecordIdAndClassIdThoughNoClassDeclaresThem) {
    com::Ptr<IKvsTransaction> root;
    com::Ptr<IKvsSession> session = LogIn(&root);
    com::Ptr<IKvsObject> bob;
    ASSERT_EQ(root->OpenObject(2, bob.Out()), S_OK);
    // The first name is in capitals while the queries write id, so these names too are found in
    // either case. The third is an ordinary field, to show that both kinds mix in one call.
    OLECHAR* names[] = {const_cast<OLECHAR*>(u"ID"), const_cast<OLECHAR*>(u"cls"),
                        const_cast<OLECHAR*>(u"name")};
    const VS_StringVector nameVector{3, names};
    ComRetVal<VS_FieldValueVector> read;
    ASSERT_EQ(bob->GetValues(&nameVector, read.Out()), S_OK);
    ASSERT_EQ(read.Get().count, 3u);
    EXPECT_EQ(read.Get().data[0].value.lVal, 2);
    // The class id is compared with what the store answers, as its number is not fixed by this
    // test.
    EXPECT_EQ(Committed(u"SELECT cls FROM Person WHERE id = 2"),
              Texts{std::to_string(read.Get().data[1].value.lVal)});
    EXPECT_EQ(KCString(read.Get().data[2].value.strVal),
              KCString::FromUTF8(Committed(u"SELECT name FROM Person WHERE id = 2").at(0)));
}

TEST_F(FaceStoreTest, BadArgumentsAreRefusedWithoutReadingThem) {
    com::Ptr<IKvsTransaction> root;
    com::Ptr<IKvsSession> session = LogIn(&root);
    com::Ptr<IKvsObject> ada;
    ASSERT_EQ(root->OpenObject(1, ada.Out()), S_OK);

    // Three names are claimed and none given, so reading by the count would go through a null
    // pointer.
    const VS_StringVector countWithoutNames{3, nullptr};
    const VS_FieldValueVector countWithoutValues{3, nullptr};
    OLECHAR* oneName[] = {const_cast<OLECHAR*>(u"name")};
    const VS_StringVector one{1, oneName};
    _VS_FieldValue oneValue[1]{};
    oneValue[0].type = VS_FT_STRING;
    oneValue[0].value.strVal = const_cast<OLECHAR*>(u"x");
    const VS_FieldValueVector oneValueVector{1, oneValue};
    // Claims two values over an array of one. With a single name the counts differ, and the call
    // must be refused on that alone, before the second value is read.
    const VS_FieldValueVector twoValues{2, oneValue};
    ComRetVal<VS_FieldValueVector> read;
    com::Ptr<IKvsObject> made;

    EXPECT_EQ(ada->GetValues(&countWithoutNames, read.Out()), E_INVALIDARG);
    EXPECT_EQ(ada->SetValues(&one, &countWithoutValues), E_INVALIDARG);
    EXPECT_EQ(ada->SetValues(&one, &twoValues), E_INVALIDARG);
    // A missing vector is refused in the same way as a wrong one.
    EXPECT_EQ(ada->SetValues(nullptr, &oneValueVector), E_INVALIDARG);
    EXPECT_EQ(root->CreateObject(u"Person", &countWithoutNames, &countWithoutValues, 0, made.Out()),
              E_INVALIDARG);
    EXPECT_EQ(root->CreateObject(u"Nobody", &one, &oneValueVector, 0, made.Out()),
              ServerCode(standin::kErrorUnknownName));
    // The store has a class of this name, which the signal tests query, but a client cannot make
    // objects of it: it is as unknown as Nobody.
    EXPECT_EQ(root->CreateObject(u"SIGInstance", &one, &oneValueVector, 0, made.Out()),
              ServerCode(standin::kErrorUnknownName));
    ComRetVal<_VS_FieldValue> value;
    // The whole text is taken as the name of a field, and no field has that name, so nothing of it
    // is run as a query.
    EXPECT_EQ(ada->GetValue(u"name] FROM Person; --", value.Out()),
              ServerCode(standin::kErrorUnknownName));
    _VS_FieldValue none{};
    none.type = VS_FT_NONE;
    // A value of no type is refused, whereas VS_FT_NULL is a value and clears the field.
    EXPECT_EQ(ada->SetValue(u"name", &none), ServerCode(standin::kErrorBadParameter));
    // After all the refusals the name is still the first one, so the x offered above was not
    // written by any of them.
    EXPECT_EQ(Committed(u"SELECT name FROM Person WHERE id = 1"), Texts{"Ada"});
}

TEST_F(FaceStoreTest, AnObjectIsFoundByAConditionInNativeForm) {
    com::Ptr<IKvsTransaction> root;
    com::Ptr<IKvsSession> session = LogIn(&root);
    // A manager, then a person, both 50.
    LONG mo = -1;
    LONG al = -1;
    _VS_FieldValue fifty{};
    fifty.type = VS_FT_INT;
    fifty.value.lVal = 50;
    ASSERT_EQ(Make(root.Get(), u"Manager", u"name", u"Mo", &mo)->SetValue(u"age", &fifty), S_OK);
    ASSERT_EQ(Make(root.Get(), u"Person", u"name", u"Al", &al)->SetValue(u"age", &fifty), S_OK);
    // The manager must have the lower id, otherwise the search below would give the person by id
    // order too and prove nothing about classes.
    ASSERT_LT(mo, al);

    struct Case {
        const char* what;
        const char16_t* cls;
        const char16_t* condition;
        HRESULT result;
        LONG id;
        const char16_t* found;
    };
    // The condition on the age matches both objects. Asked of Person it gives Al, whose class is
    // less derived, although Mo has the lower id; asked of Manager it gives Mo, as Al is not among
    // the managers.
    const Case cases[] = {
        {"by name", u"Person", u"@@4@name@3@1@3@Bob@0@", S_OK, 2, u"Person"},
        // Of several, the least derived class's first.
        {"of two classes", u"Person", u"@@3@age@3@2@50@0@", S_OK, al, u"Person"},
        {"among the managers", u"Manager", u"@@3@age@3@2@50@0@", S_OK, mo, u"Manager"},
        {"none", u"Person", u"@@4@name@3@1@2@Zy@0@", ServerCode(standin::kErrorNoSuchObject), -1,
         nullptr},
        {"no native form", u"Person", u"name = 'Bob'", ServerCode(standin::kErrorUntranslatable),
         -1, nullptr},
        {"an unknown class", u"Nobody", u"", ServerCode(standin::kErrorUnknownName), -1, nullptr},
    };
    for (const Case& c : cases) {
        com::Ptr<IKvsObject> object;
        ComStringRetVal className;
        // The refused rows expect -1, so a failed search must not leave an id behind.
        LONG id = -1;
        EXPECT_EQ(root->FindObject(c.cls, c.condition, object.Out(), className.Out(), &id),
                  c.result)
            << c.what;
        EXPECT_EQ(id, c.id) << c.what;
        // The pointer and the class name belong to a success; the name is therefore read only
        // where one is expected.
        EXPECT_EQ(static_cast<bool>(object), c.found != nullptr) << c.what;
        if (c.found != nullptr) {
            EXPECT_EQ(KCString(className.Get()), KCString(c.found)) << c.what;
        }
    }
}

// Wraps a text without copying it, so the text must outlive the value. The cast is needed because
// the field is declared writable.
_VS_FieldValue TextValue(const char16_t* text) {
    _VS_FieldValue value{};
    value.type = VS_FT_STRING;
    value.value.strVal = const_cast<OLECHAR*>(text);
    return value;
}

// A text written into a reference is the condition, in native form, that
// finds the object it refers to, as in a batch of new objects.
TEST_F(FaceStoreTest, AReferenceGivenByAConditionIsTheObjectTheConditionFinds) {
    com::Ptr<IKvsTransaction> root;
    com::Ptr<IKvsSession> session = LogIn(&root);
    OLECHAR* names[] = {const_cast<OLECHAR*>(u"title"), const_cast<OLECHAR*>(u"owner")};
    const VS_StringVector both{2, names};
    // The second text goes to a reference field, so it is looked up as a condition; the first goes
    // to a text field and is stored as it is.
    _VS_FieldValue values[] = {TextValue(u"T"), TextValue(u"@@4@name@3@1@3@Bob@0@")};
    const VS_FieldValueVector made{2, values};
    com::Ptr<IKvsObject> task;
    ASSERT_EQ(root->CreateObject(u"Task", &both, &made, 0, task.Out()), S_OK);
    // What is stored is the id of the found object, 2 for Bob, and not the condition. A later
    // change of his name would not move the reference.
    EXPECT_EQ(Committed(u"SELECT owner FROM Task WHERE title = 'T'"), Texts{"2"});
    const _VS_FieldValue ada = TextValue(u"@@4@name@3@1@3@Ada@0@");
    EXPECT_EQ(task->SetValue(u"owner", &ada), S_OK);
    EXPECT_EQ(Committed(u"SELECT owner FROM Task WHERE title = 'T'"), Texts{"1"});

    // What finds nothing, or is no condition, is refused and leaves the
    // reference as it was.
    const _VS_FieldValue nobody = TextValue(u"@@4@name@3@1@2@Zy@0@");
    // Finding nothing is an error here and does not clear the reference.
    EXPECT_EQ(task->SetValue(u"owner", &nobody), ServerCode(standin::kErrorNoSuchObject));
    // The record is filled by hand with little more than the code. The words below nevertheless
    // name the class and the condition, so they come from what the session kept of the refusal and
    // not from the record.
    VS_ErrorInfo error{};
    error.code = standin::kErrorNoSuchObject;
    error.uniqueCode = const_cast<OLECHAR*>(u"");
    error.id = -1;
    ComStringRetVal told;
    ASSERT_EQ(session->FormatMessage(error, 0, told.Out()), S_OK);
    EXPECT_EQ(KCString(told.Get()).AsUTF8(), "No Person is found by the condition name = \"Zy\"");
    const _VS_FieldValue notNative = TextValue(u"name = 'Bob'");
    // Not the same code as for a condition that finds nothing, so the caller can tell a wrong form
    // from a missing object.
    EXPECT_EQ(task->SetValue(u"owner", &notNative), ServerCode(standin::kErrorUntranslatable));
    EXPECT_EQ(Committed(u"SELECT owner FROM Task WHERE title = 'T'"), Texts{"1"});
    // An object made with a reference that finds nothing is not made.
    values[0] = TextValue(u"U");
    // The vector made still points at this array, so changing the entries changes what the next
    // call is given.
    values[1] = nobody;
    com::Ptr<IKvsObject> refused;
    EXPECT_EQ(root->CreateObject(u"Task", &both, &made, 0, refused.Out()),
              ServerCode(standin::kErrorNoSuchObject));
    // The refusal comes before anything is kept: there is no task U without an owner.
    EXPECT_EQ(Committed(u"SELECT title FROM Task WHERE title = 'U'"), Texts{});
}

// Of several objects that a condition finds, a reference refers to the
// first by record id of the least derived class among them however it is
// written: in a batch of new objects, with a new object or as a value.
TEST_F(FaceStoreTest, AReferenceByAConditionOfSeveralIsTheSameObjectHoweverWritten) {
    com::Ptr<IKvsTransaction> root;
    com::Ptr<IKvsSession> session = LogIn(&root);
    // A manager, then a person, both 50: the manager has the lower record
    // id, the person the less derived class.
    LONG mo = -1;
    LONG al = -1;
    _VS_FieldValue fifty{};
    fifty.type = VS_FT_INT;
    fifty.value.lVal = 50;
    ASSERT_EQ(Make(root.Get(), u"Manager", u"name", u"Mo", &mo)->SetValue(u"age", &fifty), S_OK);
    ASSERT_EQ(Make(root.Get(), u"Person", u"name", u"Al", &al)->SetValue(u"age", &fifty), S_OK);
    // Makes sure that the two rules disagree: by id alone Mo would come first, by class Al does.
    ASSERT_LT(mo, al);
    const _VS_FieldValue fifties = TextValue(u"@@3@age@3@2@50@0@");

    OLECHAR* names[] = {const_cast<OLECHAR*>(u"title"), const_cast<OLECHAR*>(u"owner")};
    const VS_StringVector both{2, names};
    _VS_FieldValue batched[] = {TextValue(u"batch"), fifties};
    // The vectors are nested views of local arrays: rows points at row, and row at batched. All of
    // them have to live until the call returns.
    VS_FieldValueVector row{2, batched};
    const VS_RowValuesVector rows{1, &row};
    BYTE flag = 0;
    const VS_OctetVector flags{1, &flag};
    ULONG created = 0;
    ASSERT_EQ(root->CreateObjects(u"Task", &both, &rows, &flags, 0, &created), S_OK);
    // The same condition goes with a single new object, the second of the three ways.
    _VS_FieldValue single[] = {TextValue(u"made"), fifties};
    const VS_FieldValueVector made{2, single};
    com::Ptr<IKvsObject> task;
    ASSERT_EQ(root->CreateObject(u"Task", &both, &made, 0, task.Out()), S_OK);
    LONG set = -1;
    // The third way: the task is made without an owner and gets the reference by a later write.
    ASSERT_EQ(Make(root.Get(), u"Task", u"title", u"set", &set)->SetValue(u"owner", &fifties),
              S_OK);

    const std::string owner = std::to_string(al);
    // Ordered by title, so the rows come as batch, made and set. All three must name Al, whichever
    // way the condition was given.
    EXPECT_EQ(Committed(u"SELECT title, owner FROM Task WHERE owner IS NOT NULL ORDER BY title"),
              (Texts{"batch|" + owner, "made|" + owner, "set|" + owner}));
}

// "LINK.Count()" reads as a value of the object: how many objects the link
// reaches from it.
TEST_F(FaceStoreTest, ALinksCountIsReadAsAValueOfTheObject) {
    com::Ptr<IKvsTransaction> root;
    com::Ptr<IKvsSession> session = LogIn(&root);
    // This reference is given by its record id, so no condition has to be looked up.
    _VS_FieldValue toAda{};
    toAda.type = VS_FT_OBJECT_REF;
    toAda.value.lVal = 1;
    for (const char16_t* title : {u"A1", u"A2"}) {
        LONG id = -1;
        ASSERT_EQ(Make(root.Get(), u"Task", u"title", title, &id)->SetValue(u"owner", &toAda),
                  S_OK);
    }
    com::Ptr<IKvsObject> ada;
    com::Ptr<IKvsObject> bob;
    ASSERT_EQ(root->OpenObject(1, ada.Out()), S_OK);
    ASSERT_EQ(root->OpenObject(2, bob.Out()), S_OK);
    // Ada owns the two tasks made above and Bob none. A link that reaches nothing is read as the
    // number 0, not as null or an error.
    for (const auto& [person, count] : {std::pair{ada.Get(), 2}, std::pair{bob.Get(), 0}}) {
        ComRetVal<_VS_FieldValue> read;
        ASSERT_EQ(person->GetValue(u"tasks.Count()", read.Out()), S_OK);
        // The type is unsigned, though the number is read through lVal.
        EXPECT_EQ(read.Get().type, VS_FT_ULONG);
        EXPECT_EQ(read.Get().value.lVal, count);
    }
    ComRetVal<_VS_FieldValue> none;
    // The count is for links alone: name is a plain field, so the whole expression is an unknown
    // name.
    EXPECT_EQ(ada->GetValue(u"name.Count()", none.Out()), ServerCode(standin::kErrorUnknownName));
}

TEST_F(FaceStoreTest, LinksOfAnNNIndexAreMadeAndEnded) {
    com::Ptr<IKvsTransaction> root;
    com::Ptr<IKvsSession> session = LogIn(&root);
    com::Ptr<IKvsTransaction> child = Begin(root.Get(), u"T");
    // Joins the project 10 with the person 1. The pair is kept as a row of Membership, which the
    // queries below read.
    ASSERT_EQ(child->Link(10, u"members", 1), S_OK);
    ASSERT_EQ(child->Link(10, u"members", 2), S_OK);
    // Links made in a child wait for its commit, just as objects do.
    EXPECT_EQ(Committed(u"SELECT COUNT(*) FROM Membership"), Texts{"0"});
    ComRetVal<VS_ErrorInfoVector> errors;
    ASSERT_EQ(child->Commit(1, errors.Out()), S_OK);  // a restart keeps it open
    EXPECT_EQ(Committed(u"SELECT person FROM Membership WHERE project = 10 ORDER BY person"),
              (Texts{"1", "2"}));

    ASSERT_EQ(child->Unlink(10, u"members", 1), S_OK);
    // A link that is already gone cannot be ended again.
    EXPECT_EQ(child->Unlink(10, u"members", 1), ServerCode(standin::kErrorNoSuchObject));
    EXPECT_EQ(child->Link(10, u"nothing", 1), ServerCode(standin::kErrorUnknownName));
    // A wrong object on either side gets the same code, here the project and below the person. A
    // wrong link name has another one.
    EXPECT_EQ(child->Link(99, u"members", 1), ServerCode(standin::kErrorNoSuchObject));
    EXPECT_EQ(child->Link(10, u"members", 99), ServerCode(standin::kErrorNoSuchObject));
    // The refused calls above did not spoil the transaction: its one good change, the ended link
    // to person 1, is still committed.
    ASSERT_EQ(child->Commit(0, errors.Out()), S_OK);
    EXPECT_EQ(Committed(u"SELECT person FROM Membership"), Texts{"2"});

    const std::vector<com::Ptr<IKvsTable>> held = Tables(session.Get());
    // Asserted before the index 3 is used. The position follows the order of the classes in the
    // schema, so a class added before Project moves it.
    ASSERT_EQ(held.size(), 5u);
    // Ends every link of that name for the whole table at once. It works in the root, so the query
    // sees the result without a commit.
    ASSERT_EQ(root->UnlinkAll(held[3].Get(), u"members"), S_OK);  // Project
    EXPECT_EQ(Committed(u"SELECT COUNT(*) FROM Membership"), Texts{"0"});
    // Without a table there is no class in which to look up the link, and the answer is the code
    // for an unknown name, not E_INVALIDARG.
    EXPECT_EQ(root->UnlinkAll(nullptr, u"members"), ServerCode(standin::kErrorUnknownName));
}

}  // namespace
}  // namespace facetest
