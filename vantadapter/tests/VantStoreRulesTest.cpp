// The store's rules as a user of the framework meets them, over either road
// to one store: the SQL stand-in and the DCOM face serve the same store, the
// same operation runs through a connection of each, and what the store
// holds afterwards is read through a connection of its own.
//
// - A unique key taken: the refusal names the class, the field and the
//   value; a commit in Batch mode hands it to the object it concerns, and
//   says it once.
// - A delete of an object that a required reference leads to is refused,
//   naming the referring class, and deletes nothing.
// - An object whose key holds no value is found by that key.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "AdapterStandin.h"
#include "ComFaceStandin.h"
#include "ObjectStandin.h"
#include "VantConnection.h"
#include "VantObject.h"
#include "ZTXClass.h"
#include "ZTXIterator.h"
#include "ZTXTransaction.h"

namespace {

using vanttest::ContextsOf;
using vanttest::Describe;
using vanttest::Text;

// Tickets of the object tests' holders: each names its holder, which it
// must; the label, its key, may be missing.
const char kTickets[] = R"(
class 50 Ticket primary TicketKey
    field label Text length 20
    field holder Ref required ref Holder
    index TicketKey primary unique label
end
objects Ticket label holder
60 NULL 10
61 T-1 10
end
)";

// All the texts of a status, its contexts included.
std::string AllTexts(const ZTXStatus& status) {
    std::string text;
    for (unsigned i = 0; i < status.GetNbStatus(); ++i) {
        text += Text(status.GetVal(i).text) + "\n";
        for (const ZTXStatus::Context& context : status.GetVal(i).contexts) {
            text += Text(context.name) + "=" + Text(context.value.AsString()) + "\n";
        }
    }
    return text;
}

class VantStoreRulesTest : public vanttest::BothRoadsTest {
  protected:
    std::string Schema() const override { return std::string(vanttest::kValuesSchema) + kTickets; }

    // Runs `work` through a connection of each road in turn (a process
    // holds servers of one road at a time), in buffering mode `mode`.
    void OnEachRoad(const char16_t* mode,
                    const std::function<void(VantConnection&, const char* road)>& work) {
        for (const bool com : {false, true}) {
            const char* road = com ? "COM" : "SQL";
            VantConnection* connection =
                Open(com ? vanttest::ComProperties() : Properties(*standin_));
            ASSERT_NE(connection, nullptr) << road << ": " << Describe(TakeErrors());
            TakeErrors();
            connection->SetConnectionProperty(u"BufferingMode", ZTXData(mode));
            connection->UpdateProperties();
            work(*connection, road);
            TakeErrors();
            Release(connection);
        }
    }

    // How many objects of the class the condition selects, as a connection
    // of its own over SQL reads the store.
    int CountInStore(const char16_t* cls, const char16_t* condition) {
        VantConnection* reader = Open(Properties(*standin_));
        if (reader == nullptr) {
            ADD_FAILURE() << Describe(TakeErrors());
            return -1;
        }
        TakeErrors();
        ZTXClass* found = reader->GetClassP(cls, true);
        const int count = found != nullptr ? found->vGetCount(condition) : -1;
        Release(reader);
        return count;
    }

    static VantClass& ClassOf(VantConnection& connection, const char16_t* name) {
        auto* found = dynamic_cast<VantClass*>(connection.GetClassP(name, true));
        if (found == nullptr) {
            ADD_FAILURE() << "no class " << KCString(name).AsUTF8();
            throw std::runtime_error("no such class");
        }
        return *found;
    }
};

// A new holder whose code another holder has: the commit fails, the holder
// hears why (the class, the field and the value, and who holds it), the
// commit's own status does not say it again, and nothing is written.
TEST_F(VantStoreRulesTest, ACommitRefusedForAKeyTakenTellsTheObjectOnce) {
    OnEachRoad(u"Batch", [&](VantConnection& connection, const char* road) {
        ZTXTransaction transaction(connection, u"");
        ASSERT_TRUE(transaction.Begin().IsSuccess()) << road;
        ZTXObject fresh = ClassOf(connection, u"Holder").vNewObject();
        ASSERT_TRUE(fresh.SetData(u"code", ZTXData(u"H-9")).IsSuccess()) << road;
        ZTXObject twin = ClassOf(connection, u"Holder").vNewObject();
        ASSERT_TRUE(twin.SetData(u"code", ZTXData(u"H-2")).IsSuccess()) << road;
        ASSERT_TRUE(fresh.Save().IsSuccess()) << road;
        ASSERT_TRUE(twin.Save().IsSuccess()) << road;

        ZTXObjectsStatus objects;
        const ZTXStatus status = transaction.Commit(objects);
        EXPECT_TRUE(status.IsError() && status.Is(3040)) << road << Describe(status);
        ASSERT_EQ(objects.GetNbEntry(), 1u) << road << AllTexts(status);
        const ZTXObjectsStatus::Entry& entry = objects.GetEntry(0);
        EXPECT_EQ(entry.object.GetInternalP(), twin.GetInternalP()) << road;
        EXPECT_TRUE(entry.status.IsError() && entry.status.Is(3035)) << road;
        EXPECT_EQ(ContextsOf(entry.status)[u"ErrorCode"], u"9016") << road;
        const std::string why = Text(ContextsOf(entry.status)[u"ErrorMessage"]);
        for (const char* named : {"Holder", "code", "\"H-2\"", "Holder 11"}) {
            EXPECT_NE(why.find(named), std::string::npos) << road << ": " << named << " in " << why;
        }
        EXPECT_EQ(AllTexts(status).find(why), std::string::npos) << road << AllTexts(status);
    });
    EXPECT_EQ(CountInStore(u"Holder", u"code = \"H-9\""), 0);
    EXPECT_EQ(CountInStore(u"Holder", u"code = \"H-2\""), 1);
}

// Written at once, the object's save is refused with the same words.
TEST_F(VantStoreRulesTest, ASaveRefusedForAKeyTakenNamesClassFieldAndValue) {
    OnEachRoad(u"ByRecord", [&](VantConnection& connection, const char* road) {
        ZTXTransaction transaction(connection, u"");
        ASSERT_TRUE(transaction.Begin().IsSuccess()) << road;
        ZTXObject holder =
            ClassOf(connection, u"Holder").GetObject(1, {ZTXData(u"H-1")}, ZTX::SearchScope(3));
        ASSERT_TRUE(holder.IsValid()) << road << Describe(TakeErrors());
        ASSERT_TRUE(holder.SetData(u"code", ZTXData(u"H-2")).IsSuccess()) << road;
        const ZTXStatus saved = holder.Save();
        EXPECT_TRUE(saved.IsError()) << road;
        EXPECT_EQ(ContextsOf(saved)[u"ErrorCode"], u"9016") << road << AllTexts(saved);
        const std::string why = Text(ContextsOf(saved)[u"ErrorMessage"]);
        for (const char* named : {"Holder 10", "code", "\"H-2\"", "Holder 11"}) {
            EXPECT_NE(why.find(named), std::string::npos) << road << ": " << named << " in " << why;
        }
        EXPECT_TRUE(transaction.Rollback().IsSuccess()) << road;
    });
    EXPECT_EQ(CountInStore(u"Holder", u"code = \"H-1\""), 1);
}

// Tickets must name a holder: the holder of tickets stays, by key or by
// condition, and the refusal names the tickets' class; a holder without
// tickets goes.
TEST_F(VantStoreRulesTest, AHolderThatTicketsReferToIsNotDeleted) {
    struct Case {
        const char* what;
        std::function<ZTXStatus(VantClass&)> remove;
    };
    const Case cases[] = {
        {"by key", [](VantClass& holders) { return holders.vDeleteObject(1, {ZTXData(u"H-1")}); }},
        {"by condition",
         [](VantClass& holders) { return holders.vDeleteObjects(u"code = \"H-1\""); }},
    };
    OnEachRoad(u"ByRecord", [&](VantConnection& connection, const char* road) {
        for (const Case& c : cases) {
            ZTXTransaction transaction(connection, u"");
            ASSERT_TRUE(transaction.Begin().IsSuccess()) << road << " " << c.what;
            const ZTXStatus status = c.remove(ClassOf(connection, u"Holder"));
            EXPECT_TRUE(status.IsError() && status.Is(3037)) << road << " " << c.what;
            EXPECT_EQ(ContextsOf(status)[u"ErrorCode"], u"9016") << road << " " << c.what;
            const std::string why = Text(ContextsOf(status)[u"ErrorMessage"]);
            EXPECT_NE(why.find("Ticket"), std::string::npos)
                << road << " " << c.what << ": " << why;
            ZTXObjectsStatus objects;
            EXPECT_TRUE(transaction.Commit(objects).IsSuccess()) << road << " " << c.what;
        }
        ZTXTransaction transaction(connection, u"");
        ASSERT_TRUE(transaction.Begin().IsSuccess()) << road;
        const ZTXStatus free = ClassOf(connection, u"Holder").vDeleteObject(1, {ZTXData(u"S-1")});
        EXPECT_TRUE(free.IsSuccess()) << road << Describe(free);
        EXPECT_TRUE(transaction.Rollback().IsSuccess()) << road;
    });
    EXPECT_EQ(CountInStore(u"Holder", u"code = \"H-1\""), 1);
    EXPECT_EQ(CountInStore(u"Ticket", u"holder = 10"), 2);
}

// The ticket without a label is found by its key, as a lookup, as an
// iterator over a list of keys and as the object that a new one written
// over it in a batch turns out to be, whether the missing value is given as
// null or as empty (which a write stores as null).
TEST_F(VantStoreRulesTest, AnObjectWhoseKeyHoldsNoValueIsFoundByIt) {
    const struct {
        const char* what;
        ZTXData none;
    } cases[] = {
        {"null", ZTXData(0, ZTX::kNull)},
        {"empty", ZTXData()},
    };
    for (const auto& c : cases) {
        OnEachRoad(u"Batch", [&](VantConnection& connection, const char* road) {
            VantClass& tickets = ClassOf(connection, u"Ticket");
            const ZTXObject found = tickets.GetObject(1, {c.none}, ZTX::SearchScope(3));
            ASSERT_TRUE(found.IsValid()) << road << " " << c.what << Describe(TakeErrors());
            EXPECT_EQ(dynamic_cast<VantObject*>(found.GetInternalP())->GetRecordID(), 60)
                << road << " " << c.what;

            ZTXIterator each = tickets.vGetIterator(1, {{ZTXData(u"T-1")}, {c.none}}, 0);
            ASSERT_TRUE(each.IsValid()) << road << " " << c.what << Describe(TakeErrors());
            std::vector<LONG> ids;
            while (each.GetNext().IsSuccess()) {
                ids.push_back(
                    dynamic_cast<VantObject*>(each.GetObject().GetInternalP())->GetRecordID());
            }
            std::sort(ids.begin(), ids.end());
            EXPECT_EQ(ids, (std::vector<LONG>{60, 61})) << road << " " << c.what;

            ZTXTransaction transaction(connection, u"");
            ASSERT_TRUE(transaction.Begin().IsSuccess()) << road << " " << c.what;
            ZTXObject over = tickets.vNewObject();
            ASSERT_TRUE(over.SetData(u"label", c.none).IsSuccess()) << road << " " << c.what;
            ASSERT_TRUE(over.SetData(u"batchUpdateIfExists", ZTXData(1)).IsSuccess())
                << road << " " << c.what;
            ASSERT_TRUE(over.Save().IsSuccess()) << road << " " << c.what;
            ZTXObjectsStatus objects;
            const ZTXStatus committed = transaction.Commit(objects);
            EXPECT_TRUE(committed.IsSuccess()) << road << " " << c.what << Describe(committed);
            EXPECT_EQ(dynamic_cast<VantObject*>(over.GetInternalP())->GetRecordID(), 60)
                << road << " " << c.what;
        });
    }
    EXPECT_EQ(CountInStore(u"Ticket", u"label is Null"), 1);
}

}  // namespace
