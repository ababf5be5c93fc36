/*
 * Runs tests against a server backed by an object store and gives them two views behind the client
 * API. SetUp starts the base fixture first, then opens a session on its server and takes the root
 * transaction. Committed queries the shared store_ directly, without a request to the server,
 * while Received turns the server's request log into short texts.
 */
#include "testing/StoreFixture.h"

#include "SQLCLIProtocol.h"
#include "SQLSocketBuffer.h"
#include "SQLWire.h"
#include "ServerFrames.h"
#include "testing/StoreOptions.h"

namespace sqlmwtest {

// store_ is declared before options_, so it is already constructed when StoreOptions writes the
// opened store into it.
StoreHolder::StoreHolder(const std::string& schemaFile)
    : options_(StoreOptions(schemaFile.c_str(), &store_)) {}

namespace {

standin::StandinOptions Tuned(standin::StandinOptions options, int protocolVersion, bool scripted) {
    options.protocolVersion = protocolVersion;
    options.scripted = scripted;
    return options;
}

}  // namespace

// StoreHolder is the first base, so options_ is complete before ServerTest is built from a tuned
// copy of it.
StoreTest::StoreTest(int protocolVersion, bool scripted, const std::string& schemaFile)
    : StoreHolder(schemaFile), ServerTest(Tuned(options_, protocolVersion, scripted)) {}

void StoreTest::SetUp() {
    ServerTest::SetUp();
    session_ = NewSession();
    ASSERT_NE(session_, nullptr);
    root_ = NXGetRootTrn(session_);
    ASSERT_NE(root_, nullptr);
}

NXSESSION_HDLS* StoreTest::NewSession() {
    return NXCreateSession(server_, Api("Ann"), Api("secret"), Api("Demo"), nullptr, Api(""));
}

std::vector<std::string> StoreTest::Committed(const std::u16string& select) {
    std::vector<std::string> rows;
    const auto program = store_->Prepare(KCString(select));
    const standin::Reply reply = store_->Execute(*program, standin::Call{0, KCString(select), {}});
    if (reply.error.IsSet()) {
        ADD_FAILURE() << reply.error.text.AsUTF8();
        return rows;
    }
    if (!reply.block) {
        return rows;
    }
    SQLSocketBuffer frame(standin::kFrameSize, 0);
    reply.block->WriteRows(frame, 0, reply.block->Count());
    // Moves back to just behind the header, so that the values are read in the order WriteRows put
    // them there: row by row, column by column.
    frame.SetPosition(KCSocketBuffer::kHeaderSize);
    for (DWORD i = 0; i < reply.block->Count(); ++i) {
        std::string row;
        for (std::size_t c = 0; c < program->columns.size(); ++c) {
            SQLValue value(program->columns[c].kind);
            UnstreamSQLValueWoKind(frame, value);
            // A row holding 5 and a null reads "5|NULL"; the first column gets no separator.
            row += (c == 0 ? "" : "|") +
                   (value.IsNull() ? std::string("NULL") : value.AsString(nullptr).AsUTF8());
        }
        rows.push_back(row);
    }
    return rows;
}

// The prefix tells a preparation from a run of the same text; requests with other codes are left
// out.
std::vector<std::string> StoreTest::Received() {
    std::vector<std::string> received;
    for (const standin::Request& request : Standin().Log().Requests()) {
        switch (request.code) {
            case MsgPrepareOnly:
            case MsgPrepare:
                received.push_back("prepare " + request.text.AsUTF8());
                break;
            case MsgExecute:
            case MsgExecStmt:
                received.push_back("run " + request.text.AsUTF8());
                break;
            case MsgCustom:
                received.push_back("custom " + request.text.AsUTF8());
                break;
            default:
                break;
        }
    }
    return received;
}

}  // namespace sqlmwtest
