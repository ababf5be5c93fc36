// What the object store keeps safe against clients that send what they
// should not, driven through the wire: commits that would lose or replace
// another's committed objects, another session's transaction, conditions
// of thousands of terms, texts of megabytes and values of the wrong kind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KCBlob.h"
#include "ObjectStore.h"
#include "RawClient.h"
#include "StandinErrors.h"
#include "StandinServer.h"
#include "StoreTesting.h"
#include "WireSession.h"

namespace {

using standin_test::RawClient;
using storetest::Answer;
using storetest::Execute;
using storetest::ExecuteWith;
using Rows = std::vector<std::string>;

std::u16string U16(const std::string& text) {
    return KCString::FromUTF8(text).str();
}

// The small schema, a class whose text is 80 characters at most, and
// badges, which must name the person who holds them (Cy and Bob do).
const std::string kSchema = std::string(storetest::kSmallSchema) +
                            "class 6 Note\n    field body Text length 80\nend\n"
                            "class 7 Badge\n    field holder Ref required ref Person\nend\n"
                            "objects Badge holder\n40 3\n41 2\nend\n";

class StoreIntegrityTest : public ::testing::Test {
  protected:
    void SetUp() override { Restart(); }
    // A new store and server, and Ann's and Bob's sessions on it.
    void Restart() {
        store_ = storetest::StoreOf(kSchema);
        ASSERT_NE(store_, nullptr);
        server_ = storetest::ServeStore(store_);
        ASSERT_NE(server_, nullptr);
        annClient_ = std::make_unique<RawClient>(13);
        bobClient_ = std::make_unique<RawClient>(13);
        ann_ = annClient_->Open(server_->LauncherPort());
        bob_ = bobClient_->Open(server_->LauncherPort());
        ASSERT_TRUE(ann_ != 0 && bob_ != 0);
    }

    Answer Ann(const std::u16string& text) { return Execute(*annClient_, ann_, text); }
    Answer Bob(const std::u16string& text) { return Execute(*bobClient_, bob_, text); }
    Answer AnnWith(const std::u16string& text, const std::vector<SQLValue>& params) {
        return ExecuteWith(*annClient_, ann_, text, params);
    }
    static void ExpectOk(const Answer& answer, const std::u16string& text) {
        EXPECT_FALSE(answer.error.IsSet())
            << KCString(text).AsUTF8() << ": " << answer.error.text.AsUTF8();
    }
    Answer AnnOk(const std::u16string& text) {
        Answer answer = Ann(text);
        ExpectOk(answer, text);
        return answer;
    }
    Answer BobOk(const std::u16string& text) {
        Answer answer = Bob(text);
        ExpectOk(answer, text);
        return answer;
    }
    // What Root holds, read by a session of its own.
    Rows Committed(const std::u16string& text) {
        RawClient reader(13);
        const ULONG session = reader.Open(server_->LauncherPort());
        const Answer answer = Execute(reader, session, text);
        EXPECT_FALSE(answer.error.IsSet()) << answer.error.text.AsUTF8();
        return answer.rows;
    }

    std::shared_ptr<standin::store::ObjectStore> store_;
    std::unique_ptr<standin::StandinServer> server_;
    std::unique_ptr<RawClient> annClient_;
    std::unique_ptr<RawClient> bobClient_;
    ULONG ann_ = 0;
    ULONG bob_ = 0;
};

// Two transactions make an object with the same unique name; the first also
// makes a task that refers to its object.  The second commit is refused,
// and what the first committed stays whole.
TEST_F(StoreIntegrityTest, ACommitThatTakesACommittedUniqueKeyIsRefused) {
    AnnOk(u"BEGIN TRANSACTION 'A' UNDER 'Root'");
    AnnOk(u"INSERT INTO {'A'}.Person (name, age) VALUES ('Zoe', 20)");
    const Rows made = AnnOk(u"SELECT id FROM {'A'}.Person WHERE name = 'Zoe'").rows;
    ASSERT_EQ(made.size(), 1u);
    AnnOk(U16("INSERT INTO {'A'}.Task (title, owner) VALUES ('zoe-plan', " + made[0] + ")"));
    BobOk(u"BEGIN TRANSACTION 'B' UNDER 'Root'");
    BobOk(u"INSERT INTO {'B'}.Person (name, age) VALUES ('Zoe', 70)");

    AnnOk(u"COMMIT TRANSACTION 'A'");
    const Answer refused = Bob(u"COMMIT TRANSACTION 'B'");
    EXPECT_EQ(refused.error.code, standin::kErrorConstraint) << refused.error.text.AsUTF8();
    // The refusal ended the transaction: its name begins again.
    BobOk(u"BEGIN TRANSACTION 'B' UNDER 'Root'");

    EXPECT_EQ(Committed(u"SELECT id, age FROM Person WHERE name = 'Zoe'"), Rows{made[0] + "|20"});
    EXPECT_EQ(Committed(u"SELECT [owner].[name] FROM Task WHERE title = 'zoe-plan'"), Rows{"Zoe"});
}

// Two transactions that change or delete the same object: the later commit
// is refused with the object named, whether its write came before or after
// the first commit, and the first one's change stays.
TEST_F(StoreIntegrityTest, TheLaterOfTwoConflictingCommitsIsRefused) {
    struct Case {
        const char* name;
        const char16_t* first;
        const char16_t* second;
        bool secondWritesAfterFirstCommit;
        Rows committed;
    };
    const Case cases[] = {
        {"two increments",
         u"UPDATE {'A'}.Person SET age = 37 WHERE id = 5",
         u"UPDATE {'B'}.Person SET age = 37 WHERE id = 5",
         true,
         {"37"}},
        {"two updates",
         u"UPDATE {'A'}.Person SET age = 40 WHERE id = 5",
         u"UPDATE {'B'}.Person SET name = 'Eva' WHERE id = 5",
         false,
         {"40"}},
        {"a delete, then an update",
         u"DELETE FROM {'A'}.Person WHERE id = 5",
         u"UPDATE {'B'}.Person SET age = 50 WHERE id = 5",
         false,
         {}},
        {"an update, then a delete",
         u"UPDATE {'A'}.Person SET age = 60 WHERE id = 5",
         u"DELETE FROM {'B'}.Person WHERE id = 5",
         true,
         {"60"}},
        {"a write in Root",
         u"UPDATE {'Root'}.Person SET age = 61 WHERE id = 5",
         u"UPDATE {'B'}.Person SET age = 62 WHERE id = 5",
         true,
         {"61"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        const bool inRoot = std::u16string(c.first).find(u"'Root'") != std::u16string::npos;
        if (!inRoot) {
            AnnOk(u"BEGIN TRANSACTION 'A' UNDER 'Root'");
        }
        BobOk(u"BEGIN TRANSACTION 'B' UNDER 'Root'");
        // Both read what they go on to change.
        EXPECT_EQ(Bob(u"SELECT age FROM {'B'}.Person WHERE id = 5").rows, Rows{"33"});
        AnnOk(c.first);
        if (!c.secondWritesAfterFirstCommit) {
            BobOk(c.second);
        }
        if (!inRoot) {
            AnnOk(u"COMMIT TRANSACTION 'A'");
        }
        if (c.secondWritesAfterFirstCommit) {
            BobOk(c.second);
        }
        const Answer refused = Bob(u"COMMIT TRANSACTION 'B'");
        EXPECT_EQ(refused.error.code, standin::kErrorConstraint);
        EXPECT_NE(refused.error.text.AsUTF8().find("Person 5"), std::string::npos)
            << refused.error.text.AsUTF8();
        EXPECT_EQ(Committed(u"SELECT age FROM Person WHERE id = 5"), c.committed);
        // The refusal ended the transaction: its name begins again.
        BobOk(u"BEGIN TRANSACTION 'B' UNDER 'Root'");
    }
}

// Transactions that change different objects, or one after the other, both
// commit.
TEST_F(StoreIntegrityTest, WritesThatDoNotMeetBothCommit) {
    AnnOk(u"BEGIN TRANSACTION 'A' UNDER 'Root'");
    BobOk(u"BEGIN TRANSACTION 'B' UNDER 'Root'");
    AnnOk(u"UPDATE {'A'}.Person SET age = 37 WHERE id = 1");
    BobOk(u"UPDATE {'B'}.Person SET age = 42 WHERE id = 2");
    AnnOk(u"COMMIT TRANSACTION 'A'");
    BobOk(u"COMMIT TRANSACTION 'B'");
    BobOk(u"BEGIN TRANSACTION 'C' UNDER 'Root'");
    BobOk(u"UPDATE {'C'}.Person SET age = 38 WHERE id = 1");
    BobOk(u"COMMIT TRANSACTION 'C' OPTIONS WITHRESTART: TRUE");
    AnnOk(u"UPDATE {'Root'}.Person SET age = 43 WHERE id = 2");
    BobOk(u"UPDATE {'C'}.Person SET age = 39 WHERE id = 1");
    BobOk(u"COMMIT TRANSACTION 'C'");
    EXPECT_EQ(Committed(u"SELECT age FROM Person WHERE id < 3 ORDER BY id"), (Rows{"39", "43"}));
}

// Another session's transaction is not read, written, committed, closed or
// rolled back by naming it; once the session opens it, it is.
TEST_F(StoreIntegrityTest, AnotherSessionsTransactionIsUsedOnlyOnceOpened) {
    AnnOk(u"BEGIN TRANSACTION 'A' UNDER 'Root'");
    AnnOk(u"UPDATE {'A'}.Person SET name = 'Alma' WHERE id = 1");
    for (const char16_t* text : {
             u"SELECT name FROM {'A'}.Person WHERE id = 1",
             u"UPDATE {'A'}.Person SET name = 'Bea' WHERE id = 1",
             u"CALL GetTrnErrors( TrnName: 'A' )",
             u"BEGIN TRANSACTION 'Sub' UNDER 'A'",
             u"COMMIT TRANSACTION 'A'",
             u"CLOSE TRANSACTION 'A'",
             u"ROLLBACK TRANSACTION 'A'",
         }) {
        EXPECT_EQ(Bob(text).error.code, standin::kErrorUnknownTransaction)
            << KCString(text).AsUTF8();
    }
    EXPECT_EQ(AnnOk(u"SELECT name FROM {'A'}.Person WHERE id = 1").rows, Rows{"Alma"});
    BobOk(u"OPEN TRANSACTION 'A'");
    EXPECT_EQ(BobOk(u"SELECT name FROM {'A'}.Person WHERE id = 1").rows, Rows{"Alma"});
    BobOk(u"COMMIT TRANSACTION 'A'");
    EXPECT_EQ(Committed(u"SELECT name FROM Person WHERE id = 1"), Rows{"Alma"});
}

// Terms joined by `op`, each in the parentheses a client writes around
// every AND and OR: "((t1 OR t2) OR t3) ...".
std::string Nested(const std::vector<std::string>& terms, const std::string& op) {
    std::string text = terms[0];
    for (std::size_t i = 1; i < terms.size(); ++i) {
        text = "(" + text + " " + op + " " + terms[i] + ")";
    }
    return text;
}

std::string Flat(const std::vector<std::string>& terms, const std::string& op) {
    std::string text = terms[0];
    for (std::size_t i = 1; i < terms.size(); ++i) {
        text += " " + op + " " + terms[i];
    }
    return text;
}

// Conditions of a thousand terms and more, as clients write them, are
// answered; what is deeper than the store evaluates is refused with a short
// error, and the server goes on.
TEST_F(StoreIntegrityTest, LongConditionsAreAnsweredOrRefusedClearly) {
    std::vector<std::string> misses;
    std::vector<std::string> keys;
    for (int i = 0; i < 1000; ++i) {
        misses.push_back("[name] = \"x" + std::to_string(i) + "\"");
        keys.push_back(std::to_string(1000 + i));
    }
    keys.push_back("3");
    std::vector<std::string> ors = misses;
    ors.push_back("[name] = \"Cy\"");
    std::vector<std::string> ands(300, "[age] > 30");
    ands.push_back("[age] < 35");
    const std::vector<std::string> someMisses(misses.begin(), misses.begin() + 300);
    const std::string select = "SELECT name FROM Person AS NXCursorClass WHERE ";
    const std::pair<std::string, Rows> answered[] = {
        {Nested(ors, "OR"), {"Cy"}},
        {Flat(ors, "OR"), {"Cy"}},
        {Nested(ands, "AND") + " AND NOT " + Nested(someMisses, "OR"), {"Eve"}},
        {Flat(std::vector<std::string>(3000, "id = 3"), "OR"), {"Cy"}},
        {"id IN (" + Flat(keys, ",") + ")", {"Cy"}},
    };
    for (const auto& [condition, rows] : answered) {
        const Answer answer = Ann(U16(select + condition));
        ASSERT_FALSE(answer.error.IsSet()) << answer.error.text.AsUTF8().substr(0, 300);
        EXPECT_EQ(answer.rows, rows) << condition.substr(0, 60);
    }

    // 100,000 terms: once enough to exhaust the stack.
    std::string sum = "SELECT 1";
    while (sum.size() < 200000) {
        sum += "+1";
    }
    std::string signs;
    for (int i = 0; i < 1500; ++i) {
        signs += "- ";
    }
    const std::string refused[] = {
        sum,
        select + std::string(1300, '(') + "id = 1" + std::string(1300, ')'),
        select + signs + "id = 1",
    };
    for (const std::string& text : refused) {
        const Answer answer = Ann(U16(text));
        EXPECT_EQ(answer.error.code, standin::kErrorUntranslatable) << text.substr(0, 60);
        EXPECT_LT(answer.error.text.length(), 1000u) << answer.error.text.AsUTF8().substr(0, 300);
    }

    // Parameters by the thousand are named and read.
    std::string params;
    for (int i = 0; i < 3000; ++i) {
        params += (i == 0 ? ":p" : " OR :p") + std::to_string(i) + " = 1";
    }
    const auto prepared = annClient_->Prepare(ann_, U16(select + params));
    ASSERT_TRUE(prepared);
    EXPECT_FALSE(prepared->error.IsSet()) << prepared->error.text.AsUTF8().substr(0, 300);
    EXPECT_EQ(prepared->params.size(), 3000u);
    EXPECT_EQ(AnnOk(u"SELECT name FROM Person WHERE id = 1").rows, Rows{"Ada"});
}

// The text a client writes for a reference given by a condition: of the
// objects that match, the one of the least derived class.
TEST_F(StoreIntegrityTest, AReferenceByConditionFindsTheLeastDerivedObject) {
    EXPECT_EQ(
        AnnOk(u"SELECT name, GetClassHierDepth(cls) FROM Person WHERE id < 3 ORDER BY id").rows,
        (Rows{"Ada|0", "Bob|1"}));
    AnnOk(
        u"UPDATE {'Root'}.Task SET owner = (SELECT TOP 1 id FROM Person AS NXCursorClass "
        u"WHERE [age]>=36 ORDER BY GetClassHierDepth(cls)) WHERE id = 22");
    EXPECT_EQ(Committed(u"SELECT owner FROM Task WHERE id = 22"), Rows{"1"});
}

// Values of the wrong kind or size are refused and write nothing; a refused
// text is quoted, not echoed whole.
TEST_F(StoreIntegrityTest, ValuesThatDoNotFitAreRefused) {
    const std::u16string rename =
        u"UPDATE {'Root'}.Person SET [name] (:Set_name) = :Val_name WHERE id = :ObjID";
    const auto text = [](const char16_t* value) { return SQLValue(KCString(value)); };
    SQLValue null(SQLValueI::LONG);
    null.SetNull(true);
    struct Case {
        const char* name;
        std::vector<SQLValue> params;
    };
    const Case cases[] = {
        {"a flag that is a text", {text(u"yes"), text(u"Zed"), SQLValue::Of<SQLValueI::LONG>(1)}},
        {"an id that is a text", {SQLValue(true), text(u"Zed"), text(u"1")}},
        {"an id with a fraction", {SQLValue(true), text(u"Zed"), SQLValue(1.5)}},
        {"an id that is a blob", {SQLValue(true), text(u"Zed"), SQLValue(KCBlob("\1", 1))}},
        {"an id that is null", {SQLValue(true), text(u"Zed"), null}},
    };
    for (const Case& c : cases) {
        const Answer refused = AnnWith(rename, c.params);
        EXPECT_EQ(refused.error.code, standin::kErrorBadParameter) << c.name;
        EXPECT_EQ(refused.rowsAffected, 0u) << c.name;
    }
    // A whole number is a record id of any kind, as conditions write them.
    const std::pair<SQLValue, const char16_t*> ids[] = {{SQLValue::Of<SQLValueI::LONG>(1), u"Zed"},
                                                        {SQLValue(2.0), u"Zoe"}};
    for (const auto& [id, name] : ids) {
        const Answer renamed = AnnWith(rename, {SQLValue(true), text(name), id});
        EXPECT_FALSE(renamed.error.IsSet()) << renamed.error.text.AsUTF8();
        EXPECT_EQ(renamed.rowsAffected, 1u);
    }
    EXPECT_EQ(Committed(u"SELECT name FROM Person WHERE id < 3 ORDER BY id"), (Rows{"Zed", "Zoe"}));

    const std::u16string note = u"INSERT INTO {'Root'}.Note (body) VALUES (:Val_body)";
    EXPECT_EQ(AnnWith(note, {text(std::u16string(10000, u'n').c_str())}).error.code,
              standin::kErrorBadParameter);
    const Answer fits = AnnWith(note, {text(std::u16string(80, u'n').c_str())});
    EXPECT_FALSE(fits.error.IsSet()) << fits.error.text.AsUTF8();
    EXPECT_EQ(Committed(u"SELECT COUNT(*) FROM Note"), Rows{"1"});

    const std::u16string huge =
        u"SELECT name FROM Person WHERE name = '" + std::u16string(1000000, u'a') + u"' ))";
    const Answer refused = Ann(huge);
    EXPECT_EQ(refused.error.code, standin::kErrorUntranslatable);
    EXPECT_LT(refused.error.text.length(), 1000u);
    EXPECT_NE(refused.error.text.AsUTF8().find("aaa' )"), std::string::npos)
        << refused.error.text.AsUTF8();
}

// A unique key's values that another object holds are refused with what a
// user needs to find both: the object written (or that it is new), the
// fields and values, and the object that holds them.  Nothing is written.
TEST_F(StoreIntegrityTest, AUniqueKeyTakenIsRefusedNamingBothObjectsAndTheValues) {
    struct Case {
        const char* what;
        std::u16string text;
        std::vector<SQLValue> params;
        std::string refusal;
    };
    const auto text = [](const char16_t* value) { return SQLValue(KCString(value)); };
    const Case cases[] = {
        {"an object's new name",
         u"UPDATE {'Root'}.Person SET [name] (:Set_name) = :Val_name WHERE id = :ObjID",
         {SQLValue(true), text(u"Bob"), SQLValue::Of<SQLValueI::LONG>(1)},
         "Person 1 cannot hold name = \"Bob\": Manager 2 holds it, and the index ByName of "
         "Person is unique"},
        {"a new object",
         u"INSERT INTO {'Root'}.Person (name, age) VALUES ('Cy', 20)",
         {},
         "A new Person cannot hold name = \"Cy\": Person 3 holds it, and the index ByName of "
         "Person is unique"},
        {"a new object of a subclass",
         u"INSERT INTO {'Root'}.Manager (name) VALUES (:Name)",
         {text(u"Ada")},
         "A new Manager cannot hold name = \"Ada\": Person 1 holds it, and the index ByName of "
         "Person is unique"},
    };
    for (const Case& c : cases) {
        const Answer refused = AnnWith(c.text, c.params);
        EXPECT_EQ(refused.error.code, standin::kErrorConstraint) << c.what;
        EXPECT_EQ(refused.error.text.AsUTF8(), c.refusal) << c.what;
        EXPECT_EQ(refused.rowsAffected, 0u) << c.what;
    }
    EXPECT_EQ(Committed(u"SELECT id, name FROM Person ORDER BY id"),
              (Rows{"1|Ada", "2|Bob", "3|Cy", "4|Dee", "5|Eve"}));
}

// An object database keeps its required references whole: an object that a
// required reference leads to stays while the referring object is there,
// and the refusal names the referring class.  Once the referring objects
// are gone, in the same text or before, the object goes.  The links of NN
// link classes (memberships) go with the objects they link; a task's owner,
// which is not required, keeps the record id.
TEST_F(StoreIntegrityTest, AnObjectThatARequiredReferenceLeadsToIsNotDeleted) {
    struct Case {
        const char* what;
        const char16_t* text;
        std::string refusal;  // empty: the code alone is looked at
    };
    const Case cases[] = {
        {"a person", u"DELETE FROM {'Root'}.Person WHERE id = 3",
         "Person 3 is not deleted: the required field holder of Badge 40 refers to it"},
        {"a manager, as a person", u"DELETE FROM {'Root'}.Manager WHERE name = 'Bob'",
         "Manager 2 is not deleted: the required field holder of Badge 41 refers to it"},
        {"among others that could go", u"DELETE FROM {'Root'}.Person WHERE age < 40", ""},
    };
    for (const Case& c : cases) {
        const Answer refused = Ann(c.text);
        EXPECT_EQ(refused.error.code, standin::kErrorConstraint) << c.what;
        if (!c.refusal.empty()) {
            EXPECT_EQ(refused.error.text.AsUTF8(), c.refusal) << c.what;
        }
        EXPECT_EQ(refused.rowsAffected, 0u) << c.what;
    }
    EXPECT_EQ(Committed(u"SELECT name FROM Person ORDER BY id"),
              (Rows{"Ada", "Bob", "Cy", "Dee", "Eve"}));
    EXPECT_EQ(Committed(u"SELECT COUNT(*) FROM Membership"), Rows{"4"});

    AnnOk(u"DELETE FROM {'Root'}.Badge WHERE holder = 3; DELETE FROM {'Root'}.Person WHERE id = 3");
    AnnOk(u"DELETE FROM {'Root'}.Person WHERE id = 5");
    EXPECT_EQ(Committed(u"SELECT name FROM Person ORDER BY id"), (Rows{"Ada", "Bob", "Dee"}));
    EXPECT_EQ(Committed(u"SELECT project, person FROM Membership ORDER BY id"), Rows{"11|2"});
    EXPECT_EQ(Committed(u"SELECT owner FROM Task WHERE id = 20"), Rows{"3"});
}

// What a transaction checked as it wrote may no longer hold by its commit:
// an object it refers to was deleted meanwhile, or an object it deletes was
// given a badge meanwhile.  Its commit is refused, and the store keeps no
// reference to nothing.
TEST_F(StoreIntegrityTest, ACommitDoesNotBreakReferencesThatChangedMeanwhile) {
    AnnOk(u"BEGIN TRANSACTION 'A' UNDER 'Root'");
    AnnOk(u"INSERT INTO {'A'}.Badge (holder) VALUES (5)");
    BobOk(u"DELETE FROM {'Root'}.Person WHERE id = 5");
    const Answer dangling = Ann(u"COMMIT TRANSACTION 'A'");
    EXPECT_EQ(dangling.error.code, standin::kErrorNoSuchObject) << dangling.error.text.AsUTF8();
    EXPECT_NE(dangling.error.text.AsUTF8().find("refers to 5, which is no Person here"),
              std::string::npos)
        << dangling.error.text.AsUTF8();
    // The refusal ended the transaction: its name begins again.
    AnnOk(u"BEGIN TRANSACTION 'A' UNDER 'Root'");
    EXPECT_EQ(Committed(u"SELECT holder FROM Badge ORDER BY id"), (Rows{"3", "2"}));

    BobOk(u"BEGIN TRANSACTION 'B' UNDER 'Root'");
    BobOk(u"DELETE FROM {'B'}.Person WHERE id = 1");
    AnnOk(u"INSERT INTO {'Root'}.Badge (holder) VALUES (1)");
    const Answer needed = Bob(u"COMMIT TRANSACTION 'B'");
    EXPECT_EQ(needed.error.code, standin::kErrorConstraint) << needed.error.text.AsUTF8();
    EXPECT_NE(needed.error.text.AsUTF8().find("Person 1 is not deleted: the required field holder "
                                              "of Badge"),
              std::string::npos)
        << needed.error.text.AsUTF8();
    BobOk(u"BEGIN TRANSACTION 'B' UNDER 'Root'");
    EXPECT_EQ(Committed(u"SELECT name FROM Person WHERE id = 1"), Rows{"Ada"});
}

}  // namespace
