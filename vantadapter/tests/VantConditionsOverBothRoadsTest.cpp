// One condition language over one store: the same condition text, given
// to an iteration over either road, selects the same objects, or is refused
// alike in words that quote what the user wrote and name the user's own
// fields, never a name that a client or the server made up.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <climits>
#include <iterator>
#include <string>
#include <vector>

#include "AdapterStandin.h"
#include "ComFaceStandin.h"
#include "KCString.h"
#include "ObjectStore.h"
#include "ProcedureCall.h"
#include "VantConnection.h"
#include "ZTXClass.h"
#include "ZTXTransaction.h"

namespace {

using vanttest::Describe;

const char kSlots[] = R"(
server Vantrel
database Slots
user Admin secret
meta Slots 1.0
type 1 RecordID LONG ID
type 2 Text KCSTRING
type 3 Integer INT
type 4 Real DOUBLE
type 5 Flag BOOL
type 6 Ref LONG FK
class 20 Owner primary OwnerKey
    field code Text required length 16
    index OwnerKey primary unique code
    link slots Slot by Slot.owner code
end
class 10 Slot primary SlotKey
    field code Text required length 16
    field position Integer
    field flag Flag
    field amount Real
    field owner Ref ref Owner.id
    index SlotKey primary unique code
end
objects Slot code position flag amount
7000 A1 1 1 10
7001 A2 2 0 20
7002 A3 NULL 1 30
7003 A4 5 0 5000
end
)";

// What an iteration with a condition came to: the codes of the objects it
// gave, in record id order, or how it was refused.
struct IterationOutcome {
    std::vector<std::string> codes;
    int refusedWith = 0;
    ZTXString words;

    bool operator==(const IterationOutcome&) const = default;
};

std::string Shown(const IterationOutcome& outcome) {
    if (outcome.refusedWith != 0) {
        return "refused " + std::to_string(outcome.refusedWith) + ": " +
               vanttest::Text(outcome.words);
    }
    std::string codes;
    for (const std::string& code : outcome.codes) {
        codes += (codes.empty() ? "" : " ") + code;
    }
    return "{" + codes + "}";
}

class VantConditionsOverBothRoadsTest : public vanttest::BothRoadsTest {
  protected:
    std::string Schema() const override { return kSlots; }

    // Each condition through an iteration of Slot in the `order` (by record
    // id unless told), on a connection of its own (a process holds servers
    // of one road at a time), closed at the end.
    std::vector<IterationOutcome> Iterate(const ZTXCollection<ZTXProperty>& properties,
                                          const std::vector<std::u16string>& conditions,
                                          const ZTXString& order = u"id") {
        VantConnection* connection = Open(properties);
        if (connection == nullptr) {
            ADD_FAILURE() << Describe(TakeErrors());
            return {};
        }
        std::vector<IterationOutcome> outcomes;
        for (const std::u16string& condition : conditions) {
            TakeErrors();
            IterationOutcome& outcome = outcomes.emplace_back();
            ZTXIterator rows =
                connection->GetClassP(u"Slot", true)->GetIterator(condition, order, 0);
            ZTXStatus status = TakeErrors();
            while (status.IsSuccess() && (status = rows.GetNext()).IsSuccess()) {
                outcome.codes.push_back(vanttest::Text(rows.GetData(u"code").AsString()));
            }
            if (!status.Is(3051)) {
                outcome.refusedWith = status.GetCode();
                outcome.words = KCString::FromUTF8(Describe(status)).str();
                const auto contexts = vanttest::ContextsOf(status);
                if (const auto said = contexts.find(u"ErrorMessage"); said != contexts.end()) {
                    outcome.words += said->second;
                }
            }
        }
        Release(connection);
        return outcomes;
    }

    // Finds the object of `code`, deletes what `condition` selects in a
    // transaction of its own, and reads the found object again: what the
    // read says.
    std::string ReadAfterDeleting(const ZTXCollection<ZTXProperty>& properties,
                                  const ZTXString& code, const ZTXString& condition) {
        VantConnection* connection = Open(properties);
        if (connection == nullptr) {
            return "no connection: " + Describe(TakeErrors());
        }
        ZTXClass* slots = connection->GetClassP(u"Slot", true);
        ZTXObject found = slots->GetObject(u"code = \"" + code + u"\"");
        std::string said = found.IsValid() ? "" : "not found: " + Describe(TakeErrors());
        {
            ZTXTransaction deleting(*connection, u"");
            ZTXObjectsStatus objects;
            if (!deleting.Begin().IsSuccess() || !slots->vDeleteObjects(condition).IsSuccess() ||
                !deleting.Commit(objects).IsSuccess()) {
                said += "not deleted: " + Describe(TakeErrors());
            }
        }
        TakeErrors();
        if (found.IsValid()) {
            found.GetData(u"amount");
            const ZTXStatus read = TakeErrors();
            said += std::to_string(read.GetCode()) + ": " + Describe(read);
            const auto contexts = vanttest::ContextsOf(read);
            for (const auto& [name, value] : contexts) {
                said += vanttest::Text(name) + "=" + vanttest::Text(value) + "\n";
            }
        }
        Release(connection);
        return said;
    }

    // In the buffering `mode`, in a transaction of the name `inner` within
    // one named Outer, finds the slot A2 and reads its amount (before the
    // transactions begin when `foundBefore`), deletes what "position = 2"
    // selects (A2 itself), then changes the amount and saves the object
    // found, or deletes it when `deleting`: what the first step that fails
    // says.  Rolled back.
    std::string WriteAfterDeleting(const ZTXCollection<ZTXProperty>& properties,
                                   const ZTXString& mode, const ZTXString& inner, bool deleting,
                                   bool foundBefore) {
        VantConnection* connection = Open(properties);
        if (connection == nullptr) {
            return "no connection: " + Describe(TakeErrors());
        }
        ZTXClass* slots = connection->GetClassP(u"Slot", true);
        connection->SetConnectionProperty(u"BufferingMode", ZTXData(std::u16string_view(mode)));
        std::string said;
        {
            ZTXTransaction outer(*connection, u"Outer");
            ZTXTransaction clearing(*connection, inner);
            ZTXObject found;
            auto find = [&] {
                found = slots->GetObject(1, {ZTXData(u"A2")}, ZTX::SearchScope(3));
                return found.IsValid() && !found.GetData(u"amount").IsNull();
            };
            if ((foundBefore && !find()) || !outer.Begin().IsSuccess() ||
                !clearing.Begin().IsSuccess() || (!foundBefore && !find()) ||
                !slots->vDeleteObjects(u"position = 2").IsSuccess()) {
                said = "not deleted: " + Describe(TakeErrors());
            } else {
                ZTXStatus written = found.SetData(u"amount", ZTXData(7.0));
                if (written.IsSuccess()) {
                    written = deleting ? found.Delete() : found.Save();
                }
                said = std::to_string(written.GetCode()) + ":\n";
                for (const auto& [name, value] : vanttest::ContextsOf(written)) {
                    said += vanttest::Text(name) + "=" + vanttest::Text(value) + "\n";
                }
            }
            clearing.Rollback();
            outer.Rollback();
        }
        TakeErrors();
        Release(connection);
        return said;
    }

    // In ByRecord mode, finds the slot `code` and reads its amount (before
    // the transaction Clearing begins when `foundBefore`); in Clearing saves
    // a new slot "N" + `code`, deletes the slot found by a condition on its
    // code, changes the found slot's amount and saves it, then commits: the
    // codes of what the save and the commit say.
    std::string CommitAfterDeleting(const ZTXCollection<ZTXProperty>& properties,
                                    const ZTXString& code, bool foundBefore) {
        VantConnection* connection = Open(properties);
        if (connection == nullptr) {
            return "no connection: " + Describe(TakeErrors());
        }
        ZTXClass* slots = connection->GetClassP(u"Slot", true);
        connection->SetConnectionProperty(u"BufferingMode", ZTXData(u"ByRecord"));
        std::string said;
        {
            ZTXTransaction clearing(*connection, u"Clearing");
            ZTXObject found;
            ZTXObject added;
            auto find = [&] {
                found =
                    slots->GetObject(1, {ZTXData(std::u16string_view(code))}, ZTX::SearchScope(3));
                return found.IsValid() && !found.GetData(u"amount").IsNull();
            };
            if ((foundBefore && !find()) || !clearing.Begin().IsSuccess() ||
                (!foundBefore && !find()) || !(added = slots->NewObject()).IsValid() ||
                !added.SetData(u"code", ZTXData(std::u16string_view(u"N" + code))).IsSuccess() ||
                !added.SetData(u"amount", ZTXData(1.0)).IsSuccess() || !added.Save().IsSuccess() ||
                !slots->vDeleteObjects(u"code = \"" + code + u"\"").IsSuccess() ||
                !found.SetData(u"amount", ZTXData(7.0)).IsSuccess()) {
                said = "not written: " + Describe(TakeErrors());
            } else {
                const ZTXStatus saved = found.Save();
                ZTXObjectsStatus objects;
                const ZTXStatus committed = clearing.Commit(objects);
                said = "saved " + std::to_string(saved.GetCode()) + ", committed " +
                       std::to_string(committed.GetCode()) + Describe(committed);
            }
        }
        TakeErrors();
        Release(connection);
        return said;
    }

    // Commits a new slot whose owner is given by the condition `owner`:
    // the words of what the commit says.
    std::string CommitWithOwner(const ZTXCollection<ZTXProperty>& properties, const ZTXString& code,
                                const ZTXString& owner) {
        VantConnection* connection = Open(properties);
        if (connection == nullptr) {
            return "no connection: " + Describe(TakeErrors());
        }
        std::string said;
        {
            ZTXTransaction adding(*connection, u"Adding");
            ZTXObjectsStatus objects;
            ZTXObject slot;
            ZTXStatus step;
            if (adding.Begin().IsSuccess() &&
                (slot = connection->GetClassP(u"Slot", true)->NewObject()).IsValid() &&
                (step = slot.SetData(u"code", ZTXData(std::u16string_view(code)))).IsSuccess() &&
                (step = slot.SetData(u"owner", ZTXData(std::u16string_view(owner)))).IsSuccess() &&
                (step = slot.Save()).IsSuccess()) {
                const ZTXStatus committed = adding.Commit(objects);
                said = std::to_string(committed.GetCode());
                for (unsigned i = 0; i < objects.GetNbEntry(); ++i) {
                    const ZTXStatus& status = objects.GetEntry(i).status;
                    const ZTXData* words = status.GetContext(u"ErrorMessage");
                    said +=
                        "\n" + std::to_string(status.GetCode()) + ": " +
                        (words != nullptr ? vanttest::Text(words->AsString({}, 0, UINT_MAX)) : "");
                }
            } else {
                said = "not saved: " + std::to_string(step.GetCode()) + ": " + Describe(step) +
                       Describe(TakeErrors());
            }
        }
        TakeErrors();
        Release(connection);
        return said;
    }

    struct Outcomes {
        IterationOutcome overSql;
        IterationOutcome overCom;
    };

    // Each case's condition over either road; none when a road could not
    // iterate them all.
    template <class Case, std::size_t N>
    std::vector<Outcomes> OnBothRoads(const Case (&cases)[N]) {
        std::vector<std::u16string> conditions;
        for (const Case& c : cases) {
            conditions.push_back(c.condition);
        }
        const std::vector<IterationOutcome> overSql = Iterate(Properties(*standin_), conditions);
        const std::vector<IterationOutcome> overCom =
            Iterate(vanttest::ComProperties(), conditions);
        std::vector<Outcomes> both;
        for (std::size_t i = 0; i < N && overSql.size() == N && overCom.size() == N; ++i) {
            both.push_back({overSql[i], overCom[i]});
        }
        return both;
    }
};

TEST_F(VantConditionsOverBothRoadsTest, BothRoadsSelectWhatTheLanguageSays) {
    const struct {
        std::u16string condition;
        std::vector<std::string> codes;
    } cases[] = {
        {u"NOT position = 1", {"A2", "A4"}},
        {u"NOT (position = 1 OR flag)", {"A2", "A4"}},
        {u"flag = TRUE", {"A1", "A3"}},
        {u"flag = FALSE AND position <> 2", {"A4"}},
        {u"flag", {"A1", "A3"}},
        {u"position <> 1", {"A2", "A4"}},
        {u"amount < 1e3", {"A1", "A2", "A3"}},
        {u"amount < 1e+308", {"A1", "A2", "A3", "A4"}},
        {u"amount >= 2.5E1", {"A3", "A4"}},
        {u"position * 2 > 3", {"A2", "A4"}},
        {u"-position < -1", {"A2", "A4"}},
        // NOT covers the comparison, whatever sign its first operand bears.
        {u"NOT -position < -1", {"A1"}},
        {u"NOT +position > 1", {"A1"}},
        {u"NOT -(position) < -1", {"A1"}},
        {u"NOT - position < -1", {"A1"}},
        {u"flag AND NOT -amount > -20", {"A3"}},
        {u"amount - position * 10 = 0", {"A1", "A2"}},
        {u"position IS NULL", {"A3"}},
        {u"NOT position IS NULL AND NOT flag", {"A2", "A4"}},
        {u"position = 1 OR position = 2 AND flag = FALSE", {"A1", "A2"}},
        // A word that names no field is a text beside a comparison.
        {u"code = A2", {"A2"}},
        {u"code /= \"A1\" AND code != \"A4\"", {"A2", "A3"}},
    };
    const std::vector<Outcomes> both = OnBothRoads(cases);
    ASSERT_EQ(both.size(), std::size(cases));
    for (std::size_t i = 0; i < both.size(); ++i) {
        SCOPED_TRACE(vanttest::Text(cases[i].condition));
        EXPECT_EQ(Shown(both[i].overSql), Shown(IterationOutcome{cases[i].codes, 0, {}}));
        EXPECT_EQ(Shown(both[i].overCom), Shown(IterationOutcome{cases[i].codes, 0, {}}));
    }
}

TEST_F(VantConditionsOverBothRoadsTest, BothRoadsRefuseAlikeInTheUsersOwnWords) {
    const struct {
        std::u16string condition;
        // Words the refusal quotes; it never names a parameter.
        std::u16string quoted;
    } cases[] = {
        // The language itself refuses these.
        {u"position == 1", u"\"position == 1\" cannot be parsed"},
        {u"amount < 1e999", u"\"amount < 1e999\" cannot be parsed"},
        {u"(position = 1) = TRUE", u"cannot be parsed"},
        // The store refuses these, naming the user's field and value.
        {u"NOT colour = 1", u"Slot has no field colour"},
        {u"flag = \"maybe\"", u"The value 'maybe' does not fit a comparison with the field flag"},
        // A link that the class does not have, or a path to it that leads
        // nowhere, is named as the user wrote it, before any field.
        {u"orders.Contains(code = \"A1\")", u"Class Slot has no index orders"},
        {u"owner.Contains(code = \"O1\")", u"Class Slot has no index owner"},
        {u"owner.orders.Contains(code = \"O1\")", u"Class Owner has no index orders"},
        {u"owner.slots.Contains(orders.Count() = 0)", u"Class Slot has no index orders"},
        {u"position.slots.Contains(flag)", u"Class Slot has no link or reference position"},
        {u"owner.nothing.slots.Count() > 0", u"Class Slot has no link or reference owner.nothing"},
        {u"owner.colour = 1 OR orders.Contains(flag)", u"Class Slot has no index orders"},
        {u"SlotKey.Contains(flag)", u"Class Slot has no index SlotKey"},
        {u"owner.nothing.Contains(flag) OR orders.Contains(flag)",
         u"Class Owner has no index nothing"},
    };
    const std::vector<Outcomes> both = OnBothRoads(cases);
    ASSERT_EQ(both.size(), std::size(cases));
    for (std::size_t i = 0; i < both.size(); ++i) {
        SCOPED_TRACE(vanttest::Text(cases[i].condition));
        const IterationOutcome& overSql = both[i].overSql;
        EXPECT_NE(overSql.refusedWith, 0) << Shown(overSql);
        EXPECT_EQ(Shown(both[i].overCom), Shown(overSql));
        EXPECT_NE(overSql.words.find(cases[i].quoted), ZTXString::npos) << Shown(overSql);
        EXPECT_EQ(overSql.words.find(u":"), ZTXString::npos) << Shown(overSql);
    }
}

// An iteration whose condition and order are both wrong is refused for its
// condition on both roads, as the store reads the filter before the order;
// one wrong in its order alone is refused for that.
TEST_F(VantConditionsOverBothRoadsTest, BothRoadsNameTheConditionsFaultBeforeTheOrders) {
    const struct {
        std::u16string condition;
        std::u16string quoted;
    } cases[] = {
        {u"owner.colour = 1", u"Class Owner has no field colour"},
        {u"position = 1", u"Class Slot has no field nosuchorder"},
    };
    std::vector<std::u16string> conditions;
    for (const auto& c : cases) {
        conditions.push_back(c.condition);
    }
    const std::vector<IterationOutcome> overSql =
        Iterate(Properties(*standin_), conditions, u"nosuchorder");
    const std::vector<IterationOutcome> overCom =
        Iterate(vanttest::ComProperties(), conditions, u"nosuchorder");
    ASSERT_EQ(overSql.size(), std::size(cases));
    ASSERT_EQ(overCom.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(vanttest::Text(cases[i].condition));
        EXPECT_NE(overSql[i].refusedWith, 0) << Shown(overSql[i]);
        EXPECT_NE(overSql[i].words.find(cases[i].quoted), ZTXString::npos) << Shown(overSql[i]);
        EXPECT_EQ(Shown(overCom[i]), Shown(overSql[i]));
    }
}

// An object that a deletion by condition took, read again through the
// object found before it, is said to be gone in the store's words on both
// roads, not as an undefined error.
TEST_F(VantConditionsOverBothRoadsTest, AnObjectDeletedByAConditionIsSaidToBeGoneAlike) {
    const std::string overSql =
        ReadAfterDeleting(Properties(*standin_), u"A3", u"position IS NULL");
    const std::string overCom =
        ReadAfterDeleting(vanttest::ComProperties(), u"A1", u"position = 1");
    // The roads share one store: each deletes an object of its own.  The
    // read names the object and the attribute that show no value.
    auto gone = [](const char* id) {
        return std::string(
                   "3021: \nAttribute=amount\nClass=Slot\nErrorCode=9014\nErrorMessage=No "
                   "object ") +
               id + " is in the transaction Root\nID=" + id + "\nSeverity=1\n";
    };
    EXPECT_EQ(overSql, gone("7002"));
    EXPECT_EQ(overCom, gone("7000"));
}

// An object that a deletion by condition took in the open transaction, then
// written to or deleted through the object found before, is said to be gone
// from that transaction in the store's words on both roads, not as an
// undefined error, the transaction named as the user began it: by the name
// given, an instruction word included, or as the unnamed one in the
// transaction around it, never by a name that the client or the server
// made up for it.  An object found before the transaction began, which
// the transaction never opened, is refused alike in the adapter's words,
// never made again as a new object.
TEST_F(VantConditionsOverBothRoadsTest, AnObjectDeletedByAConditionIsWrittenToNoMoreAlike) {
    const struct {
        const char16_t* mode;
        const char16_t* inner;
        bool deleting;
        bool foundBefore;
        std::string said;
    } cases[] = {
        {u"ByRecord", u"Clearing", false, false, "3035: the transaction Clearing"},
        {u"ByRecord", u"Clearing", true, false, "3037: the transaction Clearing"},
        {u"Direct", u"Clearing", false, false, "3036: the transaction Clearing"},
        {u"Direct", u"", false, false, "3036: the transaction the unnamed transaction in Outer"},
        {u"Direct", u"NoAdjust", false, false, "3036: the transaction NoAdjust"},
        {u"ByRecord", u"FromRoot", false, false, "3035: the transaction FromRoot"},
        {u"ByRecord", u"Clearing", false, true, "3035: the transaction Clearing"},
        {u"ByRecord", u"Clearing", true, true, "3037: the transaction Clearing"},
        {u"ByRecord", u"", false, true, "3035: the transaction the unnamed transaction in Outer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(vanttest::Text(c.mode) + " " + vanttest::Text(c.inner) +
                     (c.deleting ? " deleting" : "") + (c.foundBefore ? " found before" : ""));
        const std::size_t colon = c.said.find(':');
        const std::string code = c.said.substr(0, colon);
        const std::string transaction = c.said.substr(colon + 1);
        const std::string expected =
            c.foundBefore
                ? code + ":\nClass=Slot\nErrorMessage=The object 7001 of class Slot is not in" +
                      transaction + ": nothing is written to it.\nID=7001\nSeverity=1\n"
                : code + ":\nErrorCode=9014\nErrorMessage=No object 7001 is in" + transaction +
                      "\nSeverity=1\n";
        EXPECT_EQ(
            WriteAfterDeleting(Properties(*standin_), c.mode, c.inner, c.deleting, c.foundBefore),
            expected);
        EXPECT_EQ(WriteAfterDeleting(vanttest::ComProperties(), c.mode, c.inner, c.deleting,
                                     c.foundBefore),
                  expected);
    }
}

// A refused save of an object that a deletion by condition took leaves
// nothing behind: the transaction commits what it wrote besides, the
// deletion among it, on both roads, and no object is made for the values
// the save was given, also for an object found before the transaction
// began.  The roads share one store: each writes objects of its own.
TEST_F(VantConditionsOverBothRoadsTest, ARefusedSaveOfADeletedObjectLeavesItsTransactionToCommit) {
    const struct {
        bool overCom;
        const char16_t* code;
        bool foundBefore;
    } cases[] = {
        {false, u"A1", true},
        {true, u"A2", true},
        {false, u"A3", false},
        {true, u"A4", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(vanttest::Text(c.code) + (c.overCom ? " over COM" : " over SQL") +
                     (c.foundBefore ? ", found before" : ""));
        EXPECT_EQ(CommitAfterDeleting(c.overCom ? vanttest::ComProperties() : Properties(*standin_),
                                      c.code, c.foundBefore),
                  "saved 3035, committed 0");
    }
    // Read back through connections of their own.
    const IterationOutcome stored{{"NA1", "NA2", "NA3", "NA4"}, 0, {}};
    const std::vector<IterationOutcome> overSql = Iterate(Properties(*standin_), {u"id > 0"});
    const std::vector<IterationOutcome> overCom = Iterate(vanttest::ComProperties(), {u"id > 0"});
    ASSERT_EQ(overSql.size(), 1u);
    ASSERT_EQ(overCom.size(), 1u);
    EXPECT_EQ(Shown(overSql[0]), Shown(stored));
    EXPECT_EQ(Shown(overCom[0]), Shown(stored));
}

// A long condition is taken by both roads as far as the store takes its
// values, and refused by both beyond, in the same words; it stands in one
// pair of parentheses however many terms it has.  The store here takes
// fewer values than it takes when it serves a server, so that the bound is
// reached with few terms.
TEST_F(VantConditionsOverBothRoadsTest, BothRoadsTakeAndRefuseALongConditionAtOneSize) {
    constexpr int kValues = 300;
    store_->Inspect([](standin::store::StoreContext& store) {
        sqlite3_limit(store.storage.Db().handle(), SQLITE_LIMIT_VARIABLE_NUMBER, kValues);
    });
    auto longRun = [](int terms) {
        std::u16string text;
        for (int i = 0; i < terms; ++i) {
            text += (i == 0 ? u"" : u" AND ") + std::u16string(u"amount > -") +
                    KCString::FromInt(i + 1).str();
        }
        return text;
    };
    const struct {
        std::u16string condition;
    } cases[] = {{longRun(kValues)}, {longRun(kValues + 1)}};
    const std::vector<Outcomes> both = OnBothRoads(cases);
    ASSERT_EQ(both.size(), 2u);
    const IterationOutcome all{{"A1", "A2", "A3", "A4"}, 0, {}};
    EXPECT_EQ(Shown(both[0].overSql), Shown(all));
    EXPECT_EQ(Shown(both[0].overCom), Shown(all));
    EXPECT_NE(both[1].overSql.refusedWith, 0);
    EXPECT_EQ(Shown(both[1].overCom), Shown(both[1].overSql));
    EXPECT_NE(both[1].overSql.words.find(u"A request holds 301 values to compare or to write; the "
                                         u"store takes at most 300 in one request"),
              ZTXString::npos)
        << Shown(both[1].overSql);
}

// A reference given by a condition that finds nothing, or by a word that is
// no condition of the referred class, is refused alike on both roads, the
// condition quoted as the user wrote it: a text stays a text in quotes.  A
// condition longer than the framework's usual text is taken whole, and one
// that does not read is refused in words that quote it.
TEST_F(VantConditionsOverBothRoadsTest, AReferenceByAConditionIsRefusedAlikeInTheUsersWords) {
    std::u16string longRun;
    for (int i = 0; longRun.size() <= 65535; ++i) {
        longRun += (i == 0 ? u"" : u" OR ") + std::u16string(u"code = \"N") +
                   KCString::FromInt(i).str() + u"\"";
    }
    const struct {
        std::u16string owner;
        std::string said;
    } cases[] = {
        {u"code = \"N1039B1\"",
         "3040\n3035: No Owner is found by the condition code = \"N1039B1\""},
        {u"N1039B1", "3040\n3035: Class Owner has no field N1039B1"},
        {u"nothing.Contains(code = \"N1\")", "3040\n3035: Class Owner has no index nothing"},
        {u"code = \"N1\" AND NOT code = \"N2\"",
         "3040\n3035: No Owner is found by the condition code = \"N1\" AND NOT code = \"N2\""},
        {longRun, "3040\n3035: No Owner is found by the condition (the long run)"},
        {u"code = \"N1\" OR",
         "not saved: 3028: The condition \"code = \"N1\" OR\" cannot be parsed.\n"},
    };
    // The long run is named as such in what is said, so that a failure shows
    // the words around it.
    int slot = 0;
    const std::string longText = vanttest::Text(longRun);
    auto commit = [&](const ZTXCollection<ZTXProperty>& properties, const std::u16string& owner) {
        std::string said =
            CommitWithOwner(properties, u"S" + KCString::FromInt(++slot).str(), owner);
        for (std::size_t at = said.find(longText); at != std::string::npos;
             at = said.find(longText, at)) {
            said.replace(at, longText.size(), "(the long run)");
        }
        return said;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(vanttest::Text(c.owner).substr(0, 80));
        EXPECT_EQ(commit(Properties(*standin_), c.owner), c.said);
        EXPECT_EQ(commit(vanttest::ComProperties(), c.owner), c.said);
    }
}

}  // namespace
