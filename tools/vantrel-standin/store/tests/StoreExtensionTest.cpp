// Where later parts of the store plug in: procedures for bracketed CALLs
// (signals and services), custom messages, and observers that hear every
// change with its before- and after-images.
#include <gtest/gtest.h>

#include "ObjectStore.h"
#include "SQLSocketBuffer.h"
#include "StandinErrors.h"
#include "StoreTesting.h"

namespace {

using standin::store::Argument;
using standin::store::ChangeKind;
using standin::store::ObjectStore;
using standin::store::Procedure;
using standin::store::ProcedureCall;
using standin::store::RowChange;
using standin::store::Transaction;
using Rows = std::vector<std::string>;

// Drives the store directly, without a server or a client connection. GoogleTest builds a new
// fixture for each test, so procedures, custom messages and observers added in one do not reach
// another.
class StoreExtensionTest : public ::testing::Test {
  protected:
    std::shared_ptr<ObjectStore> store_ = storetest::StoreOf(storetest::kSmallSchema);
};

TEST_F(StoreExtensionTest, ABracketedCallReachesTheProcedureFoundForItsName) {
    std::vector<std::string> heard;
    // The call's positional arguments are read by index, as "0" and "1", and its options by name.
    // The lookup below hands out a pointer to this local, so it must stay alive while the store
    // may call it.
    const Procedure instantiate{
        u"", {u"*"}, {{u"SignalID", SQLValueI::LONG, 0}}, [&heard](ProcedureCall& call) {
            heard.push_back(call.Text(u"0").AsUTF8() + "," + call.Text(u"1").AsUTF8());
            for (const Argument& option : call.Options()) {
                heard.push_back(option.name.AsUTF8() + "=" +
                                option.values.at(0).AsString(nullptr).AsUTF8());
            }
            // The row has one value because one result column, SignalID, is declared above; the
            // query returns it as "77".
            call.AddRow({SQLValue::Of<SQLValueI::LONG>(77)});
        }};
    // A null result means the name is unknown, which is how the call to Nothing ends in
    // kErrorUnknownName.
    store_->Procedures().SetBracketed(
        [&](const KCString& name) { return name == u"LowCredit" ? &instantiate : nullptr; });

    EXPECT_EQ(
        storetest::Query(*store_, 1, u"CALL [LowCredit](1001, 500) OPTIONS SignalCheckInterval:60"),
        Rows{"77"});
    EXPECT_EQ(heard, (std::vector<std::string>{"1001,500", "SignalCheckInterval=60"}));
    EXPECT_EQ(storetest::Send(*store_, 1, u"CALL [Nothing](1)").error.code,
              standin::kErrorUnknownName);
}

TEST_F(StoreExtensionTest, ACustomMessageRunsForItsSession) {
    store_->AddCustom(u"Echo", [](standin::store::StoreContext&, standin::store::SessionState& s,
                                  SQLSocketBuffer& request, SQLSocketBuffer& reply) {
        KCString text;
        request >> text;
        reply << (text + u"@" + KCString::FromInt(s.info.id));
        return standin::Error{};
    });
    standin::store::StoreEngine engine(store_);
    standin::SessionInfo session;
    session.id = 4;
    // The session is given here, when the handler is looked up; the handler itself takes just the
    // two buffers. An unknown name gives an empty handler.
    const auto handler = engine.FindCustom(u"Echo", session);
    ASSERT_TRUE(handler);
    EXPECT_FALSE(engine.FindCustom(u"Nothing", session));
    SQLSocketBuffer request(1016, 13);
    request << KCString(u"hi");
    // Writing moved the position past the text. It goes back to just after the header, where the
    // handler starts to read; the reply is rewound below for the same reason.
    request.SetPosition(KCSocketBuffer::kHeaderSize);
    SQLSocketBuffer reply(1016, 13);
    EXPECT_FALSE(handler(request, reply).IsSet());
    reply.SetPosition(KCSocketBuffer::kHeaderSize);
    KCString answer;
    reply >> answer;
    // The request's "hi", the separator and the session id 4, joined by the handler.
    EXPECT_EQ(answer, u"hi@4");
}

// Every change that lands in a transaction is heard once, with its images:
// a request's own, and a subtransaction's again when it commits into its
// parent.
TEST_F(StoreExtensionTest, ObserversHearChangesWithTheirImages) {
    // Holds copies of the values under test, so no RowChange pointer is kept after the observer
    // returns.
    struct Heard {
        std::string where;
        ChangeKind kind;
        std::int64_t id;
        std::size_t before;
        std::size_t after;
    };
    std::vector<Heard> heard;
    store_->AddObserver([&](const Transaction& where, const std::vector<const RowChange*>& list) {
        for (const RowChange* change : list) {
            heard.push_back({where.name.AsUTF8(), change->kind, change->id, change->before.size(),
                             change->after.size()});
        }
    });
    storetest::Send(*store_, 1, u"UPDATE {'Root'}.Person SET age = 37 WHERE id = 1");
    storetest::Send(*store_, 1, u"BEGIN TRANSACTION 'T' UNDER 'Root'");
    storetest::Send(*store_, 1, u"DELETE FROM {'T'}.Task WHERE id = 24");
    storetest::Send(*store_, 1, u"COMMIT TRANSACTION 'T'");
    // The update in Root, the delete in T, and that delete again in Root at the commit. Beginning
    // T adds no entry.
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[0].where, "Root");
    EXPECT_EQ(heard[0].kind, ChangeKind::kUpdate);
    EXPECT_EQ(heard[0].id, 1);
    // A Person row: id, class id and every field of its hierarchy.
    EXPECT_EQ(heard[0].before, 6u);
    EXPECT_EQ(heard[0].after, 6u);
    EXPECT_EQ(heard[1].where, "T");
    EXPECT_EQ(heard[1].kind, ChangeKind::kDelete);
    // A deleted row has no after-image, so its size is 0.
    EXPECT_EQ(heard[1].after, 0u);
    EXPECT_EQ(heard[2].where, "Root");
    EXPECT_EQ(heard[2].id, 24);
    // The before-image is still there when the delete is reported a second time, for the parent.
    EXPECT_GT(heard[2].before, 0u);
}

}  // namespace
