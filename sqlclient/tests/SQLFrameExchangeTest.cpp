#include <gtest/gtest.h>

#include "KCSocket.h"
#include "SQLCLIDefinitions.h"
#include "SQLCLIError.h"
#include "SQLWire.h"

namespace {

// What a wait that must end is given: only a hang lasts longer, however
// loaded the machine.
constexpr LONG kPatience = 30000;
constexpr ULONG kVersion = 13;

// A client and a server connected over loopback, each side with its frame.
class SQLFrameExchange : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(listener_.Listen(0), KCSocket::kOk);
        ASSERT_EQ(client_.Connect("127.0.0.1", listener_.Port(), kPatience), KCSocket::kOk);
        ASSERT_EQ(listener_.Accept(server_, kPatience), KCSocket::kOk);
    }

    KCListeningSocket listener_;
    KCSocket client_;
    KCSocket server_;
};

TEST_F(SQLFrameExchange, RequestAndReplyCarryCompositeFields) {
    // The client asks with a parameter row of values with kind.
    SQLSocketBuffer request(1016, kVersion);
    request << 10 << ULONG{42};
    StreamSQLValueWiKind(request, SQLValue(KCString(u"Root")));
    StreamSQLValueWiKind(request, SQLValue::Of<SQLValueI::LONG>(-3));
    ASSERT_EQ(client_.SendFrame(request, kPatience), KCSocket::kOk);

    SQLSocketBuffer received(1016, kVersion);
    ASSERT_EQ(server_.ReceiveFrame(received, kPatience), KCSocket::kOk);
    int code = 0;
    ULONG id = 0;
    SQLValue first, second;
    received >> code >> id;
    UnstreamSQLValueWiKind(received, first);
    UnstreamSQLValueWiKind(received, second);
    ASSERT_TRUE(received.ok());
    EXPECT_EQ(code, 10);
    EXPECT_EQ(id, 42u);
    EXPECT_EQ(first.AsString(nullptr), u"Root");
    EXPECT_EQ(second.GetKind(), SQLValueI::LONG);

    // The server answers with a warning and one column.
    SQLSocketBuffer reply(1016, kVersion);
    SQLCLIColumnDef column(KCString(u"Id"), SQLValueI::LONG, SQLColumnDefI::FLAG_ID);
    reply << SQLErrorPtr(new SQLCLIError(1037, KCString(u"warned"), SQLErrorI::SEV_WARNING))
          << ULONG{1} << &column;
    ASSERT_EQ(server_.SendFrame(reply, kPatience), KCSocket::kOk);

    // The client reuses its request frame for the reply, as a session does.
    ASSERT_EQ(client_.ReceiveFrame(request, kPatience), KCSocket::kOk);
    SQLErrorPtr error;
    KCPointerVector<SQLColumnI*> columns;
    request >> error;
    ASSERT_TRUE(sqlwire::UnstreamList(request, columns, sqlwire::kMinDefinitionBytes));
    ASSERT_FALSE(error.IsNull());
    EXPECT_EQ(error->GetSeverity(), SQLErrorI::SEV_WARNING);
    ASSERT_EQ(columns.size(), 1u);
    EXPECT_TRUE(columns[0]->IsID());
    EXPECT_EQ(request.Remaining(), 0u);
    KCDeleteAll(columns, true);
}

TEST_F(SQLFrameExchange, ReceivePastItsLimitGivesTimeOut) {
    SQLSocketBuffer frame(1016, kVersion);
    EXPECT_EQ(client_.ReceiveFrame(frame, 30), 10060);
    // Nothing of a frame came: the connection stays usable.
    SQLSocketBuffer late(1016, kVersion);
    late << 7;
    ASSERT_EQ(server_.SendFrame(late, kPatience), KCSocket::kOk);
    ASSERT_EQ(client_.ReceiveFrame(frame, kPatience), KCSocket::kOk);
    int code = 0;
    frame >> code;
    EXPECT_EQ(code, 7);
}

}  // namespace
