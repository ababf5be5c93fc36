// The store's custom messages about objects, sent as a session would send
// them: the values of one object's fields, and the object a condition in
// the core library's native form finds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ObjectStore.h"
#include "SQLSocketBuffer.h"
#include "SQLWire.h"
#include "StandinErrors.h"
#include "StoreTesting.h"

namespace {

using storetest::kSession;
using Texts = std::vector<std::string>;

// A call goes through Send, which looks up the message's handler, lets the caller write the
// payload and runs the handler on it. GetValues, FindObject and Refusal then turn the reply into
// short texts that the tables of cases can compare. The fields must be written in the order the
// handler reads them, since nothing in the payload names them.
class ObjectMessagesTest : public ::testing::Test {
  protected:
    // Sends message `name` with the payload `write` puts in; the error it
    // answers, its reply positioned at the payload.
    template <class Write>
    standin::Error Send(const char16_t* name, Write&& write, SQLSocketBuffer& reply) {
        auto handler = store_->FindCustom(name, kSession);
        EXPECT_TRUE(handler) << KCString(name).AsUTF8();
        SQLSocketBuffer request(1020, 13);
        write(request);
        // Writing has left the position at the end of the payload. The handler reads from the
        // current position, so it is put back to the first byte after the header.
        request.SetPosition(KCSocketBuffer::kHeaderSize);
        const standin::Error error = handler(request, reply);
        // The same for the reply, which the handler has just written; the callers begin to read at
        // once.
        reply.SetPosition(KCSocketBuffer::kHeaderSize);
        return error;
    }

    // Each value of a "GetValues" reply as "flags:text" ("NULL" for none);
    // the error's code alone when there is one.
    Texts GetValues(LONG id, const Texts& names, const char16_t* transaction = u"Root") {
        SQLSocketBuffer reply(1020, 13);
        const standin::Error error = Send(
            u"GetValues",
            [&](SQLSocketBuffer& out) {
                // The count goes ahead of the names and tells the handler how many to read. The
                // cast fixes the type that is written: a size_t may have another width than the
                // ULONG expected.
                out << KCString(transaction) << id << static_cast<ULONG>(names.size());
                for (const std::string& name : names) {
                    out << KCString::FromUTF8(name);
                }
            },
            reply);
        // An error is answered before anything is read, as the loop below relies on one value for
        // each name.
        if (error.IsSet()) {
            return {"error " + std::to_string(error.code)};
        }
        Texts values;
        for (std::size_t i = 0; i < names.size(); ++i) {
            // Each name gives a LONG of flags followed by its value, in the order in which the
            // names were asked. Reading them in any other order would take bytes of one for the
            // other.
            LONG flags = 0;
            SQLValue value;
            reply >> flags;
            UnstreamSQLValueWiKind(reply, value);
            values.push_back(std::to_string(flags) + ":" +
                             (value.IsNull() ? "NULL" : value.AsString(nullptr).AsUTF8()));
        }
        // Together these two hold the reply to its exact length: ok() fails when it held too
        // little, and Remaining() is above 0 when it held too much.
        EXPECT_TRUE(reply.ok());
        EXPECT_EQ(reply.Remaining(), 0u);
        return values;
    }

    // The record id and class id a "FindObject" reply gives, as "id/class";
    // the error's code alone when there is one.
    std::string FindObject(const char16_t* className, const char16_t* native,
                           const char16_t* transaction = u"Root") {
        SQLSocketBuffer reply(1020, 13);
        const standin::Error error = Send(
            u"FindObject",
            [&](SQLSocketBuffer& out) {
                out << KCString(transaction) << KCString(className) << KCString(native);
            },
            reply);
        if (error.IsSet()) {
            return "error " + std::to_string(error.code);
        }
        // Both stay 0 in a reply that found nothing, so "0/0" is a valid answer and not an error.
        // In "5/1" the object is 5 and its class is 1.
        LONG id = 0;
        LONG classId = 0;
        reply >> id >> classId;
        EXPECT_TRUE(reply.ok());
        return std::to_string(id) + "/" + std::to_string(classId);
    }

    // The words of the refusal of a "FindObject"; empty when it finds.
    std::string Refusal(const char16_t* className, const std::u16string& native) {
        // Like FindObject, but it keeps the error's text where FindObject keeps the code, and it
        // always asks in Root.
        SQLSocketBuffer reply(1020, 13);
        const standin::Error error = Send(
            u"FindObject",
            [&](SQLSocketBuffer& out) {
                out << KCString(u"Root") << KCString(className) << KCString(native);
            },
            reply);
        return error.text.AsUTF8();
    }

    std::shared_ptr<standin::store::ObjectStore> store_ =
        storetest::StoreOf(storetest::kSmallSchema);
};

TEST_F(ObjectMessagesTest, GetValuesAnswersEachFieldWithItsFlagsAndKind) {
    // The number before the colon is the field's flags. In these rows it is 1 for id, 2 for state,
    // 4 for budget and 8 for the reference boss, whose value is the id of the object it points to.
    // A chain takes the flags of its last field, so "boss.name" has 0 as "name" does. Going from
    // Cy, boss is Bob and boss.boss is Ada. A field without a value is answered as null and is no
    // error, and no names at all give an empty reply.
    const struct {
        LONG id;
        Texts names;
        Texts values;
    } cases[] = {
        {3, {"name", "age"}, {"0:Cy", "0:29"}},
        {3, {"boss", "id"}, {"8:2", "1:3"}},
        // A chain through references, and a field of a subclass.
        {3, {"boss.name", "boss.boss.name"}, {"0:Bob", "0:Ada"}},
        {4, {"budget"}, {"4:2500.5"}},
        {21, {"state", "done"}, {"2:2", "0:1"}},
        {22, {"due", "title"}, {"0:NULL", "0:ship"}},
        {1, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(GetValues(c.id, c.names), c.values);
    }
}

TEST_F(ObjectMessagesTest, GetValuesRefusesWhatItCannotRead) {
    // A name must be a field of the object's own class or a chain of such fields. Budget belongs
    // to Manager, so it is refused for Cy, who is a Person, although object 4 answers it in the
    // test above. Text that goes on after a field name, such as " FROM Person" or "]", makes the
    // whole name unknown; it is not cut off and ignored.
    const struct {
        const char* what;
        LONG id;
        Texts names;
        const char16_t* transaction;
        LONG code;
    } cases[] = {
        {"no such object", 99, {"name"}, u"Root", standin::kErrorNoSuchObject},
        {"no such transaction", 3, {"name"}, u"Nowhere", standin::kErrorUnknownTransaction},
        {"no such field", 3, {"colour"}, u"Root", standin::kErrorUnknownName},
        {"a field of a subclass", 3, {"budget"}, u"Root", standin::kErrorUnknownName},
        {"a name that is no chain", 3, {"name FROM Person"}, u"Root", standin::kErrorUnknownName},
        {"a name with a bracket", 3, {"name]"}, u"Root", standin::kErrorUnknownName},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(GetValues(c.id, c.names, c.transaction),
                  Texts{"error " + std::to_string(c.code)});
    }

    // A count of names the payload does not hold.
    SQLSocketBuffer reply(1020, 13);
    // The count says 1000 and no name follows. The handler has to notice that the payload has
    // ended and answer with an error, not with values for names it never read. The braces give the
    // numbers the same types that GetValues writes.
    const standin::Error cut = Send(
        u"GetValues",
        [](SQLSocketBuffer& out) { out << KCString(u"Root") << LONG{3} << ULONG{1000}; }, reply);
    EXPECT_EQ(cut.code, standin::kErrorBadParameter);
}

TEST_F(ObjectMessagesTest, GetValuesReadsWhatItsTransactionSees) {
    // An ASSERT, because each later check depends on T being open and on the new name in it. T is
    // never committed, so Root keeps the old name throughout.
    ASSERT_FALSE(storetest::Send(*store_, kSession,
                                 u"BEGIN TRANSACTION 'T' UNDER 'Root'; UPDATE {'T'}.Person SET "
                                 u"name = 'Cyd' WHERE id = 3")
                     .error.IsSet());
    // The insert used as a selected value gives the new object's id, the one way for the test to
    // learn it.
    const Texts made = storetest::Query(*store_, kSession, u"SELECT (INSERT INTO {'T'}.Project)");
    ASSERT_EQ(made.size(), 1u);
    const LONG project = std::stol(made[0]);
    EXPECT_EQ(GetValues(3, {"name"}, u"T"), Texts{"0:Cyd"});
    // The same object and field as the line before, asked in Root: the answer depends on the
    // transaction named in the message and not on what the session did last.
    EXPECT_EQ(GetValues(3, {"name"}), Texts{"0:Cy"});
    // The project made in T is no object of Root's.
    EXPECT_EQ(GetValues(project, {"title"}, u"T"), Texts{"0:NULL"});
    // An object that Root cannot see is refused like one that does not exist, whereas in T the
    // missing title is merely null.
    EXPECT_EQ(GetValues(project, {"title"}),
              Texts{"error " + std::to_string(standin::kErrorNoSuchObject)});
}

// People: Ada 1 (36), Cy 3 (29, boss Bob), Eve 5 (33, boss Dee); managers:
// Bob 2 (41, budget 1000), Dee 4 (52, budget 2500.5).
TEST_F(ObjectMessagesTest, FindObjectAnswersTheFirstObjectOfTheLeastDerivedClass) {
    // Objects of the class itself come before those of its subclasses, whatever their ids. In the
    // case "a person after the managers", Bob 2, Dee 4 and Eve 5 all satisfy one of the two terms,
    // and the answer is Eve, since she is a plain Person. A manager is found through Person only
    // when no plain person matches.
    const struct {
        const char* what;
        const char16_t* className;
        // In "@@3@age@6@2@40@0@", 3 is the length of the left side "age", 6 the operator code and
        // 40 the value; the closing 0 says that no term follows. A text value has its own length
        // in front, as in "3@Eve". A 1 in place of the closing 0 announces another term, and the
        // number after it says how the two are joined: with 1 both must hold, with 0 one is
        // enough. When a case is edited the lengths must be counted again, or the reader splits
        // the text in the wrong place.
        const char16_t* native;
        // Object id and class id, as FindObject gives them. Some traces: "age * 2" against 80
        // passes over Ada with 72 and takes Bob with 82; 1.5e3 is 1500, which Bob's budget of 1000
        // does not reach and Dee's 2500.5 does; the text "41" is compared with names, so it does
        // not find Bob by his age.
        std::string found;
    } cases[] = {
        {"no condition", u"Person", u"", "1/1"},
        {"only managers match", u"Person", u"@@3@age@6@2@40@0@", "2/2"},
        {"a person after the managers", u"Person", u"@@3@age@6@2@40@1@0@@@4@name@3@1@3@Eve@0@",
         "5/1"},
        {"within the subclass", u"Manager", u"@@6@budget@6@2@2000@0@", "4/2"},
        {"nothing matches", u"Person", u"@@3@age@6@2@99@0@", "0/0"},
        {"a path through a reference", u"Person", u"@@9@boss.name@3@1@3@Dee@0@", "5/1"},
        {"a word that is no field is a text", u"Person", u"@@4@name@3@5@2@Cy@0@", "3/1"},
        {"a word that is a field compares the fields", u"Person", u"@@3@age@3@5@3@age@0@", "1/1"},
        {"a pattern", u"Person", u"@@4@name@3@4@2@E%@0@", "5/1"},
        {"a pattern that does not match", u"Person", u"@@4@name@4@4@3@%a%@0@", "3/1"},
        {"both terms must hold", u"Person", u"@@3@age@5@2@33@1@1@@@3@age@2@2@36@0@", "1/1"},
        {"a date by its stored number", u"Task", u"@@3@due@3@3@1706745600@0@", "21/4"},
        {"a field alone", u"Task", u"@@4@done@3@0@@0@", "21/4"},
        {"a field without a value", u"Task", u"@@11@due IS NULL@0@0@@0@", "22/4"},
        {"without a value, letter case aside", u"Task", u"@@11@due is Null@0@0@@0@", "22/4"},
        {"a reference without an object", u"Person", u"@@12@boss IS NULL@0@0@@0@", "1/1"},
        {"among other terms", u"Task", u"@@11@due IS NULL@0@0@@1@1@@@6@effort@3@2@60@0@", "24/4"},
        {"a flag compared with TRUE", u"Task", u"@@4@done@3@5@4@TRUE@0@", "21/4"},
        {"a number with an exponent", u"Manager", u"@@6@budget@6@2@1.5e3@0@", "4/2"},
        {"arithmetic on the left", u"Person", u"@@7@age * 2@6@2@80@0@", "2/2"},
        {"a string that reads as a number stays a text", u"Person", u"@@4@name@3@1@2@41@0@", "0/0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FindObject(c.className, c.native), c.found);
    }
}

// A condition that the native form has no operator for goes as a text of
// the condition language: the clients' whole language is read.
TEST_F(ObjectMessagesTest, FindObjectReadsConditionsWrittenAsTexts) {
    // The same first-match rule applies to these. "(age + 1) / 2 = 15" is Cy, as 29 + 1 is 30;
    // "-age < -50" is Dee with 52, found through Person; "age * 2 > 80 AND budget >= 1e3" is Bob,
    // with 82 and exactly 1000. In "name = Eve" the unquoted word names no field and is taken as a
    // text.
    const struct {
        const char16_t* className;
        std::u16string text;
        std::string found;
    } cases[] = {
        {u"Person", u"NOT age >= 36", "3/1"},
        {u"Person", u"NOT (age < 36 OR name = \"Bob\")", "1/1"},
        {u"Person", u"age <> 36 AND age != 29", "5/1"},
        {u"Manager", u"age * 2 > 80 AND budget >= 1e3", "2/2"},
        {u"Person", u"-age < -50", "4/2"},
        {u"Person", u"(age + 1) / 2 = 15", "3/1"},
        {u"Task", u"done = TRUE AND NOT done = FALSE", "21/4"},
        {u"Task", u"done", "21/4"},
        {u"Task", u"title % \"p%\" OR title /= \"%e%\"", "22/4"},
        {u"Task", u"due < TO_DATE(\"2024-01-20 00:00:00\")", "23/4"},
        {u"Task", u"effort IS NULL", "23/4"},
        // A word that names no field is a text beside a comparison.
        {u"Person", u"name = Eve", "5/1"},
        {u"Person", u"[Manager].budget > 2000", "4/2"},
        // Links: a count of their objects, and whether one of them matches.
        {u"Person", u"staff.Count() >= 2", "2/2"},
        {u"Person", u"tasks.Contains(done = 1)", "5/1"},
        {u"Person", u"tasks.Contains(title = \"plan\") AND NOT staff.Count() = 0", "2/2"},
        // Native forms inside a text.
        {u"Person", u"NOT @@3@age@6@2@40@0@ AND age < 36", "3/1"},
    };
    for (const auto& c : cases) {
        // The whole condition is put where a left side goes, with no operator and no value after
        // it, so "done" becomes "@@4@done@0@0@@0@". As its length is given in front, the text may
        // itself contain "@", which the case with a native form inside a text needs.
        const std::u16string native =
            u"@@" + KCString::FromInt(c.text.size()).str() + u"@" + c.text + u"@0@0@@0@";
        SCOPED_TRACE(KCString(native).AsUTF8());
        EXPECT_EQ(FindObject(c.className, native.c_str()), c.found);
    }
}

TEST_F(ObjectMessagesTest, FindObjectRefusesWhatItCannotRead) {
    // Two codes are kept apart below. This one is for a condition whose form cannot be read. The
    // other, kErrorUnknownName, is for one that reads well but names a class, field or link that
    // does not exist.
    const std::string untranslatable = "error " + std::to_string(standin::kErrorUntranslatable);
    const struct {
        const char* what;
        const char16_t* className;
        // Each form is broken in one place, with the other lengths right, so that the refusal
        // comes from the fault the case is named for. "@@30@age" promises 30 characters where
        // fewer are left, while "@@10@colour = 1" counts its 10 correctly and fails on the field
        // alone.
        const char16_t* native;
        std::string answer;
    } cases[] = {
        {"no such class", u"Planet", u"", "error " + std::to_string(standin::kErrorUnknownName)},
        {"no native form", u"Person", u"[Invalid condition]", untranslatable},
        {"a length past the end", u"Person", u"@@30@age@6@2@40@0@", untranslatable},
        {"a left side that reads as no expression", u"Person", u"@@5@age +@6@2@40@0@",
         untranslatable},
        {"a text that reads as no condition", u"Person", u"@@7@age = =@0@0@@0@", untranslatable},
        {"a string not closed", u"Person", u"@@9@name = \"x@0@0@@0@", untranslatable},
        {"an unknown field beside a value", u"Person", u"@@10@colour = 1@0@0@@0@",
         "error " + std::to_string(standin::kErrorUnknownName)},
        {"an unknown link", u"Person", u"@@14@ghosts.Count()@6@2@1@0@",
         "error " + std::to_string(standin::kErrorUnknownName)},
        {"an unknown operator", u"Person", u"@@3@age@9@2@40@0@", untranslatable},
        {"a number that is none", u"Person", u"@@3@age@6@2@forty@0@", untranslatable},
        {"a term without its condition", u"Person", u"@@3@age@6@2@40@1@1@", untranslatable},
        {"text after the condition", u"Person", u"@@3@age@6@2@40@0@x", untranslatable},
        {"no such field", u"Person", u"@@6@colour@3@1@3@red@0@",
         "error " + std::to_string(standin::kErrorUnknownName)},
        {"a value after IS NULL", u"Task", u"@@11@due IS NULL@3@1@1@x@0@", untranslatable},
        {"IS without NULL", u"Task", u"@@6@due IS@0@0@@0@", untranslatable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FindObject(c.className, c.native), c.answer);
    }

    // Terms nested deeper than any condition a client writes.
    std::u16string deep;
    // Every term here is well formed and announces the next, and the last one ends the chain, so
    // depth is the only ground for refusal. The next test has 500 such terms read down to the
    // last, so the limit lies above that and below 1300.
    for (int i = 0; i < 1300; ++i) {
        deep += u"@@3@age@6@2@40@1@1@";
    }
    deep += u"@@3@age@6@2@40@0@";
    EXPECT_EQ(FindObject(u"Person", deep.c_str()), untranslatable);
}

// A condition may be megabytes long: a refusal quotes the few words around
// where it stopped reading, whichever reader stopped, and says where that
// was.
TEST_F(ObjectMessagesTest, ARefusalQuotesOnlyTheTextAroundWhereItStopped) {
    // Far longer than any quote may be: a refusal that repeated the whole condition would break
    // the limit on its size checked at the end.
    const std::u16string padding(20000, u'x');
    std::u16string nested;
    // Each round adds 19 characters, 9500 in all. The faulty term comes after them, and its reader
    // has gone 16 characters into it, past the value, when it gives up on operator code 9. That
    // makes the 9516 expected below.
    for (int i = 0; i < 500; ++i) {
        nested += u"@@3@age@6@2@40@1@1@";
    }
    // The second "=" is where reading stops. Eight characters precede the padding, and the sign is
    // the 13th after it: 8 + 20000 + 13 = 20021. The place is counted in this text and not in the
    // native form around it, whose prefix would add to it.
    const std::u16string unreadable = u"name = \"" + padding + u"\" AND age = = 3";
    // A quote carries at most 60 characters from the stopping point on. "..." marks the side on
    // which text was left out.
    const std::string quotedPadding(60, 'x');
    const struct {
        const char* what;
        std::u16string native;
        // How the refusal begins and how it ends.
        std::string begins;
        // Empty where `begins` already holds the whole message; ends_with is then true for any
        // refusal. The other cases leave out the middle, so the number of characters quoted before
        // the stopping point is not fixed there.
        std::string ends;
    } cases[] = {
        {"a text that reads as no condition",
         u"@@" + KCString::FromInt(static_cast<LONG>(unreadable.size())).str() + u"@" + unreadable +
             u"@0@0@@0@",
         "The condition cannot be read near \"...xxx",
         "xxx\" AND age = = 3\" (at character 20021)"},
        {"a native form that stops deep inside", nested + u"@@3@age@9@2@40@0@",
         "The condition is no native form: operator code 9 near \"...",
         "@1@1@@@3@age@9@2@40@0@\" (at character 9516)"},
        {"a text that does not begin with @@", padding,
         "The condition is no native form: it does not begin with \"@@\" near \"" + quotedPadding +
             "...\" (at character 1)",
         ""},
        {"text after the condition", u"@@3@age@6@2@40@0@" + padding,
         "The condition is no native form: text after the condition near "
         "\"@@3@age@6@2@40@0@" +
             quotedPadding + "...\" (at character 18)",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string refusal = Refusal(u"Person", c.native);
        // substr stops at the end of a shorter refusal, so one that is too short or empty shows up
        // as a difference.
        EXPECT_EQ(refusal.substr(0, c.begins.size()), c.begins);
        EXPECT_TRUE(refusal.ends_with(c.ends)) << refusal;
        // Checks the length by itself, as the beginning and the end could both be right around a
        // quote of thousands of characters. The message is cut for the same reason.
        EXPECT_LT(refusal.size(), 300u) << refusal.substr(0, 300);
    }
}

}  // namespace
