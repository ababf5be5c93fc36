/*
 * Reads a prepared statement's definitions from the server's reply, indexes them by name for
 * lookup, and sends the server a release notice on destruction.
 */
#include "SQLCLIPrepStatement.h"

#include "SQLCLIProtocol.h"
#include "SQLCLISession.h"
#include "SQLWire.h"

SQLCLIPrepStatement::SQLCLIPrepStatement(SQLCLISession* session, ULONG id, SQLSocketBuffer& reply)
    : session_(session), id_(id) {
    reply >> hasResult_;
    sqlwire::UnstreamList(reply, paramDefs_, sqlwire::kMinDefinitionBytes);
    sqlwire::UnstreamList(reply, columnDefs_, sqlwire::kMinDefinitionBytes);
    // Built only after both lists are read, since the indexes are made from their entries.
    paramDefsByName_.Build(paramDefs_);
    columnDefsByName_.Build(columnDefs_);
}

SQLCLIPrepStatement::~SQLCLIPrepStatement() {
    // Members outlive this body, so session_ still holds the session.
    SQLSocketBuffer frame(sqlprotocol::kRequestFrameSize, session_->GetPeerVersion());
    frame << static_cast<int>(MsgReleasePrep) << id_;
    session_->SendNotice(frame);
}

SQLParamDefI* SQLCLIPrepStatement::FindParamDef(const KCString& name) const {
    return paramDefsByName_.Find(name);
}

SQLColumnDefI* SQLCLIPrepStatement::FindColDef(const KCString& name) const {
    return columnDefsByName_.Find(name);
}
