// The statements that write a class's objects and links: their texts as
// the server receives them, the statement cache that keeps them prepared,
// and their failures.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "StatementFixture.h"
#include "session/NXSESSIONImpl.h"
#include "statement/NXStatementTexts.h"

namespace {

using Strings = std::vector<std::string>;

class ObjectStatementTest : public sqlmwtest::StatementTest {
  protected:
    // A class that the catalogue does not have, with its fields given as
    // downloaded.  It lives as long as the fixture, after the session whose
    // statement cache points at its slots.
    NXClass& MadeClass(const std::u16string& name, std::vector<KCSmartPtr<NXField>> fields = {}) {
        KCSmartPtr<NXClass> cls(new NXClass);
        cls->name = KCString(name);
        cls->SetFields(fields);
        // Builders that need the field list download it for a class without this mark, and the
        // catalogue has no such class to download from.
        cls->fieldsDownloaded = true;
        // This reference keeps the class alive after `cls` goes out of scope. When the vector
        // grows it moves the pointers and not the classes, so references handed out earlier stay
        // valid.
        madeClasses_.push_back(cls);
        return *cls;
    }

    static KCSmartPtr<NXField> Field(const std::u16string& name,
                                     const std::u16string& refClass = u"") {
        // Without `refClass` both reference names stay empty, and the link builders do not count
        // the field as a link field.
        KCSmartPtr<NXField> field(new NXField);
        field->name = KCString(name);
        field->refClassName = KCString(refClass);
        field->refFieldName = refClass.empty() ? KCString() : KCString(u"id");
        return field;
    }

    // Registers `text` as refused at its preparation with `code` and
    // `severity` (1: a warning).
    void RefusePreparation(const char16_t* text, LONG code, int severity = 0) {
        standin::Statement statement;
        statement.prepareError = {code, severity, KCString(u"refused"), {}};
        // The match is by the whole text, so `text` must equal what the builder writes to the
        // letter. The tests rely on this entry winning over the broad pattern that SetUp registers
        // for the same kind of statement.
        Engine().Register(KCString(text), statement);
    }

    // `count` classes C0, C1, ... without fields.
    std::vector<NXClass*> MadeClasses(int count) {
        std::vector<NXClass*> classes;
        for (int i = 0; i < count; ++i) {
            // The number makes each name, and so each statement text, different. The pointers stay
            // good because madeClasses_ holds the classes.
            classes.push_back(&MadeClass(u"C" + KCString::FromInt(i).str()));
        }
        return classes;
    }

    // Must not be cleared during a test: when the cache evicts a statement it writes kSQLMruNone
    // into the slot of that statement's class, so the class has to be there still.
    std::vector<KCSmartPtr<NXClass>> madeClasses_;
};

using Builder = std::function<KCSmartPtr<SQLStatementI>(NXSESSIONImpl&, SQLErrorPtr&)>;

// The cases share one session, and each empties the log at its end. A builder that sends nothing,
// or a second text, therefore fails in its own case and does not disturb the next one.
TEST_F(ObjectStatementTest, EveryStatementIsPreparedWithItsExactText) {
    const struct {
        const char* what;
        Builder build;
        std::string text;
    } cases[] = {
        {"insert",
         [&](NXSESSIONImpl& s, SQLErrorPtr& e) {
             return s.PrepareInsertObjStmtISP(Class("Task"), e);
         },
         "SELECT (INSERT INTO {:TrnName}.Task)"},
        // The class's own fields, then its parent's, each list in name order.
        {"update",
         [&](NXSESSIONImpl& s, SQLErrorPtr& e) {
             // Each field has two parameters, a flag and a value, such as :Set_due and :Val_due.
             // One prepared text can thus serve updates of different fields, which is what makes
             // it worth caching per class.
             return s.PrepareUpdateObjStmtISP(Class("Milestone"), e);
         },
         "UPDATE {:TrnName}.Milestone SET [reached] (:Set_reached) = :Val_reached, "
         "[done] (:Set_done) = :Val_done, [due] (:Set_due) = :Val_due, "
         "[effort] (:Set_effort) = :Val_effort, [name] (:Set_name) = :Val_name, "
         "[owner] (:Set_owner) = :Val_owner, [project] (:Set_project) = :Val_project, "
         "[state] (:Set_state) = :Val_state WHERE id = :ObjID"},
        {"delete",
         [&](NXSESSIONImpl& s, SQLErrorPtr& e) {
             return s.PrepareDeleteObjStmtISP(Class("Note"), e);
         },
         "DELETE FROM {:TrnName}.Note WHERE id = :ObjID"},
        {"create link",
         [&](NXSESSIONImpl& s, SQLErrorPtr& e) {
             // The parameters do not carry the names of the columns: person takes :Person_id and
             // task takes :Task_id. Callers have to look them up by these names.
             return s.PrepareCreateLinkStmtISP(Class("Assignment"), e);
         },
         "INSERT INTO {:TrnName}.Assignment (person, task) VALUES (:Person_id, :Task_id)"},
        {"delete link",
         [&](NXSESSIONImpl& s, SQLErrorPtr& e) {
             // Uses the same parameter names as the creation, so one set of values can make a link
             // and remove it again.
             return s.PrepareDeleteLinkStmtISP(Class("Assignment"), e);
         },
         "DELETE FROM {:TrnName}.Assignment WHERE person=:Person_id AND task=:Task_id"},
        {"batch insert",
         [](NXSESSIONImpl& s, SQLErrorPtr& e) { return s.PrepareBatchInsertStmtISP(e); },
         "PRAGMA BatchProgression TRUE;  CALL DeprecatedBatchInsert( TrnName: :TrnName, "
         "Stream: :Stream )"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SQLErrorPtr error;
        EXPECT_NE(c.build(Session(), error), nullptr);
        EXPECT_EQ(error, nullptr);
        EXPECT_EQ(TakeTexts(), Strings{c.text});
    }
}

TEST_F(ObjectStatementTest, LongNamesAreWrittenWhole) {
    // Both names are plain ASCII, so their UTF-8 form has the same length. The update holds the
    // class name once and the field name three times, which makes 600 + 3 * 300 = 1500 characters
    // before the fixed words.
    const std::u16string longName(600, u'n');
    const std::u16string longField(300, u'f');
    NXClass& cls = MadeClass(longName, {Field(longField)});
    const std::string name = KCString(longName).AsUTF8();
    const std::string field = KCString(longField).AsUTF8();
    SQLErrorPtr error;
    ASSERT_NE(Session().PrepareInsertObjStmtISP(cls, error), nullptr);
    ASSERT_NE(Session().PrepareUpdateObjStmtISP(cls, error), nullptr);
    EXPECT_EQ(TakeTexts(), (Strings{"SELECT (INSERT INTO {:TrnName}." + name + ")",
                                    "UPDATE {:TrnName}." + name + " SET [" + field + "] (:Set_" +
                                        field + ") = :Val_" + field + " WHERE id = :ObjID"}));
}

TEST_F(ObjectStatementTest, AClassWithoutExactlyTwoLinkFieldsHasNoLinkStatement) {
    // Its only field refers to no class, so the class has fields but no link field.
    NXClass& none = MadeClass(u"Plain", {Field(u"label")});
    const struct {
        const char* what;
        NXClass* cls;
    } cases[] = {
        {"no link field", &none},
        {"one link field", &Class("Note")},
        {"three link fields", &Class("Triple")},
        // The parent's link fields do not count.
        {"a link field only in the parent", &Class("Milestone")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool create : {true, false}) {
            // A fresh error for each attempt, so that a failure left by the previous one cannot
            // satisfy the checks below.
            SQLErrorPtr error;
            KCSmartPtr<SQLStatementI> statement =
                create ? Session().PrepareCreateLinkStmtISP(*c.cls, error)
                       : Session().PrepareDeleteLinkStmtISP(*c.cls, error);
            EXPECT_EQ(statement, nullptr);
            ASSERT_NE(error, nullptr);
            // The code comes from the builder itself and not from the server: the log is still
            // empty after the loop.
            EXPECT_EQ(error->GetCode(), -2);
            EXPECT_EQ(error->GetSeverity(), SQLErrorI::SEV_ERROR);
            EXPECT_EQ(c.cls->createLinkSlot, kSQLMruNone);
            EXPECT_EQ(c.cls->deleteLinkSlot, kSQLMruNone);
        }
    }
    // Nothing in the loop takes texts, so this one check covers the eight attempts, four classes
    // with two builders each.
    EXPECT_TRUE(TakeTexts().empty());
}

TEST_F(ObjectStatementTest, AClassStatementIsPreparedOnceUntil256OthersPushItOut) {
    NXClass& task = Class("Task");
    SQLErrorPtr error;
    KCSmartPtr<SQLStatementI> first = Session().PrepareInsertObjStmtISP(task, error);
    ASSERT_NE(first, nullptr);
    // A hit returns the very same statement object and sends no text, so the log still holds one.
    EXPECT_EQ(Session().PrepareInsertObjStmtISP(task, error), first);
    EXPECT_EQ(Texts().size(), 1u);

    const std::vector<NXClass*> others = MadeClasses(256);
    // Task and these 255 classes make 256 cached statements, which still fit. The next new one
    // pushes out the oldest, and that is Task's, because nothing has used it since.
    for (int i = 0; i < 255; ++i) {
        ASSERT_NE(Session().PrepareInsertObjStmtISP(*others[i], error), nullptr);
    }
    EXPECT_NE(task.insertSlot, kSQLMruNone);
    ASSERT_NE(Session().PrepareInsertObjStmtISP(*others[255], error), nullptr);
    // Eviction resets the slot in the class. A stale slot would lead the next call to an entry
    // that now belongs to another class.
    EXPECT_EQ(task.insertSlot, kSQLMruNone);

    Standin().Log().Clear();
    KCSmartPtr<SQLStatementI> again = Session().PrepareInsertObjStmtISP(task, error);
    ASSERT_NE(again, nullptr);
    // The comparison means something only because `first` still holds the evicted statement. Were
    // it released, the new statement could get the same address.
    EXPECT_NE(again, first);
    EXPECT_NE(task.insertSlot, kSQLMruNone);
    EXPECT_EQ(TakeTexts(), Strings{"SELECT (INSERT INTO {:TrnName}.Task)"});
}

TEST_F(ObjectStatementTest, UsingACachedStatementKeepsItFromEviction) {
    NXClass& task = Class("Task");
    SQLErrorPtr error;
    ASSERT_NE(Session().PrepareInsertObjStmtISP(task, error), nullptr);
    const std::vector<NXClass*> others = MadeClasses(256);
    for (int i = 0; i < 255; ++i) {
        ASSERT_NE(Session().PrepareInsertObjStmtISP(*others[i], error), nullptr);
    }
    // This hit makes Task's statement the newest, which leaves C0's as the oldest of the 256. The
    // next new statement therefore evicts C0 and not Task.
    ASSERT_NE(Session().PrepareInsertObjStmtISP(task, error), nullptr);
    ASSERT_NE(Session().PrepareInsertObjStmtISP(*others[255], error), nullptr);
    EXPECT_NE(task.insertSlot, kSQLMruNone);
    EXPECT_EQ(others[0]->insertSlot, kSQLMruNone);
    // One text for Task and 256 for the others; the second call for Task added none.
    EXPECT_EQ(Texts().size(), 257u);
}

TEST_F(ObjectStatementTest, EachStatementOfAClassHasItsOwnSlot) {
    NXClass& link = Class("Assignment");
    SQLErrorPtr error;
    const std::vector<KCSmartPtr<SQLStatementI>> statements = {
        Session().PrepareInsertObjStmtISP(link, error),
        Session().PrepareUpdateObjStmtISP(link, error),
        Session().PrepareDeleteObjStmtISP(link, error),
        Session().PrepareCreateLinkStmtISP(link, error),
        Session().PrepareDeleteLinkStmtISP(link, error),
    };
    // Read after the five preparations, since each builder fills its slot only when it caches its
    // statement.
    const std::vector<ULONG> slots = {link.insertSlot, link.updateSlot, link.deleteSlot,
                                      link.createLinkSlot, link.deleteLinkSlot};
    for (std::size_t i = 0; i < statements.size(); ++i) {
        ASSERT_NE(statements[i], nullptr);
        // Compares each statement with those before it, ten pairs for five statements. Two kinds
        // that shared a slot would hand out each other's statement.
        for (std::size_t j = 0; j < i; ++j) {
            EXPECT_NE(slots[i], slots[j]);
            EXPECT_NE(statements[i], statements[j]);
        }
    }
    // Also empties the log, so that the check at the end sees only what the two repeated calls
    // send.
    EXPECT_EQ(TakeTexts().size(), 5u);
    EXPECT_EQ(Session().PrepareDeleteLinkStmtISP(link, error), statements[4]);
    EXPECT_EQ(Session().PrepareUpdateObjStmtISP(link, error), statements[1]);
    EXPECT_TRUE(TakeTexts().empty());
}

TEST_F(ObjectStatementTest, ARefusedPreparationCachesNothingWhileAWarningIsSuccess) {
    // Severity 0 makes the preparation fail, while severity 1 on the deletion below is a warning
    // and still yields a statement that is cached.
    RefusePreparation(u"SELECT (INSERT INTO {:TrnName}.Note)", 4711);
    RefusePreparation(u"DELETE FROM {:TrnName}.Note WHERE id = :ObjID", 4712, 1);
    NXClass& note = Class("Note");
    SQLErrorPtr error;
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(Session().PrepareInsertObjStmtISP(note, error), nullptr);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->GetCode(), 4711);
        EXPECT_EQ(note.insertSlot, kSQLMruNone);
    }
    // Each attempt asks the server again.
    EXPECT_EQ(TakeTexts().size(), 2u);

    KCSmartPtr<SQLStatementI> deletion = Session().PrepareDeleteObjStmtISP(note, error);
    ASSERT_NE(deletion, nullptr);
    EXPECT_NE(note.deleteSlot, kSQLMruNone);
    EXPECT_EQ(Session().PrepareDeleteObjStmtISP(note, error), deletion);
    // `error` still held 4711 after the refused insertions, so the calls for the deletion must
    // have cleared it.
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(TakeTexts().size(), 1u);
}

TEST_F(ObjectStatementTest, AStatementWhoseFieldsCannotBeReadIsNotPrepared) {
    // A new session reads its catalogue anew, and its field lists fail.
    Engine().Register(u"CALL ListFields( ClassName: :ClassName, RootTrnName: :RootTrnName )",
                      sqlmwtest::Failing(4713));
    // The fixture's own session will not do here, because SetUp has already downloaded its field
    // lists and the failure would never show.
    NXSESSION_HDLS* other = Create();
    ASSERT_NE(other, nullptr);
    NXSESSIONImpl& session = Impl(other);
    NXClass* task = session.FindClass(KCString(u"Task"));
    NXClass* link = session.FindClass(KCString(u"Assignment"));
    ASSERT_NE(task, nullptr);
    ASSERT_NE(link, nullptr);
    Standin().Log().Clear();
    SQLErrorPtr error;
    // A null statement can come with a null error, so callers have to test the statement and not
    // rely on the error alone.
    EXPECT_EQ(session.PrepareUpdateObjStmtISP(*task, error), nullptr);
    // The download has reported its own failure.
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(session.PrepareCreateLinkStmtISP(*link, error), nullptr);
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(session.PrepareDeleteLinkStmtISP(*link, error), nullptr);
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(task->updateSlot, kSQLMruNone);
    EXPECT_EQ(link->createLinkSlot, kSQLMruNone);
    // The log may hold the failed field list calls, so it is not expected to be empty. Those calls
    // contain :RootTrnName but not {:TrnName}, which the class statements checked here do contain.
    for (const std::string& text : TakeTexts()) {
        EXPECT_EQ(text.find("{:TrnName}"), std::string::npos) << text;
    }
    NXReleaseSession(other);
}

TEST_F(ObjectStatementTest, TheSpareBatchInsertStatementIsHandedOutOnce) {
    SQLErrorPtr error;
    KCSmartPtr<SQLStatementI> first = Session().PrepareBatchInsertStmtISP(error);
    ASSERT_NE(first, nullptr);
    // Gives the statement back as the spare. The next request takes it without asking the server,
    // and the request after that finds no spare and prepares a new statement.
    Session().SetSpareBatchInsertStmt(first);
    TakeTexts();
    EXPECT_EQ(Session().PrepareBatchInsertStmtISP(error), first);
    EXPECT_TRUE(TakeTexts().empty());
    KCSmartPtr<SQLStatementI> second = Session().PrepareBatchInsertStmtISP(error);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(TakeTexts().size(), 1u);
}

TEST_F(ObjectStatementTest, ARefusedBatchInsertIsLeftToTheCaller) {
    // The temporary string lives until the call returns, and RefusePreparation makes its own
    // KCString from the pointer before that.
    RefusePreparation(KCString(kNXBatchInsertText).c_str(), 4714);
    SQLErrorPtr error;
    EXPECT_EQ(Session().PrepareBatchInsertStmtISP(error), nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->GetCode(), 4714);
}

}  // namespace
