#include "VantTransaction.h"

#include <string_view>
#include <utility>
#include <vector>

#include "NXApi.h"
#include "VantAdapter.h"
#include "VantAttribute.h"
#include "VantClass.h"
#include "VantConnection.h"
#include "VantObject.h"
#include "VantOutOfMemory.h"
#include "ZTXAdapter.h"
#include "ZTXCommFailureException.h"
#include "ZTXNoCase.h"
#include "ZTXStatusHelpers.h"
#include "ZTXTransaction.h"

namespace {

constexpr char16_t kTransactionSource[] = u"VantTransaction";

// The framework's action type of a status that a commit gives an object.
constexpr int kCommitAction = 3;

// Every field of the NN link classes that refers to another class, the rows
// of one link class next to each other.
constexpr char16_t kNNLinkQuery[] =
    u"SELECT   ClassName AS NNClassName,          FieldName,          FK_RefClassName,"
    u"          FK_RefFieldName FROM     (CALL ListFields()) WHERE    ClassName IN (SELECT "
    u"ClassName FROM (CALL ListClasses()) WHERE IsNN) AND          FK_RefFieldName <> '' ORDER "
    u"BY NNClassName ";

constexpr std::size_t kNNLinkRows = 32;

ZTXString TextOf(const RecordField& field) {
    return field.type == NXFT_STRING && field.value.text != nullptr ? ZTXString(field.value.text)
                                                                    : ZTXString();
}

// Reads the server's NN links into `rows`; false when the query cannot run.
bool ReadNNLinks(NXTRNHDL_HDLS* trn, std::vector<VantConnection::NNClassInfo>& rows) {
    NXCURHDL_HDLS* cursor = nullptr;
    NXSQLSTMTHDL_HDLS* statement = NXSQLExecuteRequest(trn, kNNLinkQuery, &cursor, nullptr);
    if (statement == nullptr || cursor == nullptr) {
        if (statement != nullptr) {
            NXSQLReleaseStmt(statement);
        }
        return false;
    }
    rows.reserve(kNNLinkRows);
    RecordInfo record{};
    for (int code = NXGetCurrentValues(cursor, &record); code == 0;
         code = NXGetNextRecord(cursor, &record)) {
        if (record.fieldCount < 4 || record.fields == nullptr) {
            continue;
        }
        rows.push_back({TextOf(record.fields[0]), TextOf(record.fields[1]),
                        TextOf(record.fields[2]), TextOf(record.fields[3])});
    }
    NXReleaseCursor(cursor);
    NXSQLReleaseStmt(statement);
    return true;
}

bool IsNameUnit(char16_t unit) {
    return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z') ||
           (unit >= u'0' && unit <= u'9') || unit == u'_' || unit == u':' || unit >= 0x80;
}

// `text` with each of the names, where it stands as a word of its own,
// replaced by what goes with it.
ZTXString WithNamesReplaced(ZTXString text,
                            const std::vector<std::pair<ZTXString, ZTXString>>& names) {
    for (const auto& [from, to] : names) {
        for (std::size_t at = text.find(from); at != ZTXString::npos; at = text.find(from, at)) {
            const std::size_t end = at + from.size();
            if ((at == 0 || !IsNameUnit(text[at - 1])) &&
                (end == text.size() || !IsNameUnit(text[end]))) {
                text.replace(at, from.size(), to);
                at += to.size();
            } else {
                ++at;
            }
        }
    }
    return text;
}

}  // namespace

VantTransaction::VantTransaction(VantConnection& connection, ZTXTransaction* transaction)
    : ZTXConnection::Transaction(connection, transaction), batch_(*this) {
    NXTRNHDL_HDLS* parent = connection.GetRootTrn();
    ZTXString name = transaction != nullptr ? transaction->GetName() : ZTXString();
    usersName_ = name;
    if (name == u"FromRoot") {
        name.clear();
    } else if (connection.CurrentTransactionP() != nullptr) {
        parent = connection.GetCurrentTrnHandle();
        // The framework may end the transaction around this one first: its
        // names are copied, not looked up when a commit is refused.
        if (const VantTransaction* around = connection.CurrentVantTransactionP()) {
            aroundName_ = around->UsersName();
            aroundNames_ = around->NamesGiven();
        }
    }
    LONG flags = kAdjustIfErrors;
    if (name == u"NoAdjust") {
        flags = 0;
        name.clear();
    }
    if (name == u"NoCommit") {
        flags |= kNoCommit;
        name.clear();
    }
    trn_ = NXStartTransaction(parent, flags, name.c_str());
    if (trn_ == nullptr) {
        ZTXAdapter::gAddError(VantAdapter::AnalyseError(connection, kTransactionSource, __LINE__,
                                                        NXGetStartTransactionError(parent), 3039));
    }
}

VantConnection& VantTransaction::GetVantConnection() const {
    return static_cast<VantConnection&>(GetConnection());
}

VantTransaction::~VantTransaction() {
    ClearSQLStatementCache();
}

ZTXStatus VantTransaction::vCommit(ZTXObjectsStatus& objects) {
    return VantStatusOf(kTransactionSource, __LINE__,
                        [&]() -> ZTXStatus { return End(true, objects); });
}

ZTXStatus VantTransaction::vRollback() {
    return VantStatusOf(kTransactionSource, __LINE__, [&]() -> ZTXStatus {
        ZTXObjectsStatus discarded;
        return End(false, discarded);
    });
}

ZTXStatus VantTransaction::AddObjectToBatch(VantObject& object) {
    return batch_.AddObject(object);
}

ZTXStatus VantTransaction::RemoveObjectFromBatch(const VantObject& object) {
    return batch_.RemoveObject(object);
}

void VantTransaction::FlushBatch(const VantClass*) {}

ZTXStatus VantTransaction::End(bool commit, ZTXObjectsStatus& objects) {
    if (!GetVantConnection().vIsValid()) {
        return ZTXError(kTransactionSource, __LINE__, 3018);
    }
    KCSemLock<KCCriticalSection> lock(GetVantConnection().GetBatchLock());
    // The transaction ends here also when a broken connection makes the
    // rollback throw, so that the framework's rollback of a transaction it
    // could not end finds nothing left to end.
    struct Ending {
        VantTransaction& transaction;
        ~Ending() {
            // Whatever the batch sent, and what a rollback undid, may be
            // in any object read before.
            transaction.GetVantConnection().GetChanges().WroteAny();
            NXReleaseTransaction(transaction.trn_);
            transaction.trn_ = nullptr;
            transaction.batch_.Clear();
            transaction.ClearSQLStatementCache();
        }
    } ending{*this};
    FlushBatch(nullptr);
    const VantConnection::FailureWatch watch(&GetVantConnection());
    ZTXStatus result;
    int code = 0;
    bool lostInCommit = false;
    if (commit) {
        if (GetVantConnection().GetBufferingMode() == VantConnection::kBatch) {
            int sendCode = 0;
            const ZTXStatus sent = batch_.Send(sendCode);
            if (sent.IsError()) {
                return SendFailed(sent, watch, objects);
            }
        }
        const bool standing = watch.Failure().IsSuccess();
        code = NXCommit(trn_, NXCF_COMMIT, 0, nullptr, 0);
        lostInCommit = standing && code != 0 && watch.Failure().IsError();
    } else {
        NXRollback(trn_);
    }
    // Warnings do not stop a commit.
    if (commit && (code == 0 || code == NXRC_COMMIT_WARNINGS)) {
        batch_.Committed();
    }
    if (code != 0) {
        // A lost connection is said as such: the client API answers the
        // calls that met it with its failure value alone.
        ZTXStatus failure = CommitErrors(code, objects);
        failure = VantAdapter::WithCause(failure, watch.Failure());
        // A connection that stood until the commit went out may have carried
        // it to the server before it broke: the server may hold the whole
        // transaction, and the caller must look before repeating it.
        if (lostInCommit) {
            failure.Add(
                VantAdapter::MessageStatus(ZTX::kError, kTransactionSource, __LINE__, 7044));
        }
        result = failure;
    }
    return result;
}

ZTXStatus VantTransaction::SendFailed(const ZTXStatus& sent,
                                      const VantConnection::FailureWatch& watch,
                                      ZTXObjectsStatus& objects) {
    // Nothing of a transaction whose objects did not all reach the server
    // is kept: the commit becomes a rollback, and the framework hears that
    // it failed.
    try {
        NXRollback(trn_);
    } catch (const ZTXCommFailureException&) {
        // The watch has seen the broken connection.
    }
    // The reason is told once: on the object the server refused, or
    // beside the commit's failure when it is no one object's.
    ZTXStatus failure = ZTXError(kTransactionSource, __LINE__, 3040);
    const VantBatch::Refusal& refused = batch_.Refused();
    if (refused.object != nullptr) {
        objects.AddStatusTarget(refused.object->NewObject(), InUsersNames(refused.status),
                                kCommitAction);
    } else {
        failure.Add(InUsersNames(sent));
    }
    return VantAdapter::WithCause(failure, watch.Failure());
}

ZTXStatus VantTransaction::CommitErrors(int code, ZTXObjectsStatus& objects) const {
    UINT count = 0;
    const ErrorInfo* errors = NXGetLastErrors(trn_, &count);
    if (errors == nullptr) {
        count = 0;
    }
    // A warning only when the server kept nothing but warnings: a commit
    // that failed without a word from the server (its connection lost) is
    // no success.
    ZTX::StatusType type = count != 0 ? ZTX::kWarning : ZTX::kError;
    for (UINT i = 0; i < count; ++i) {
        if (errors[i].severity > 0) {
            type = ZTX::kError;
            break;
        }
    }
    ZTXStatus result = InUsersNames(VantAdapter::AnalyseError(
        GetVantConnection(), kTransactionSource, __LINE__, code, 3040, type));
    for (UINT i = 0; i < count; ++i) {
        const ErrorInfo& error = errors[i];
        const ZTXStatus status =
            InUsersNames(VantAdapter::AnalyseError(GetVantConnection(), error, 3035));
        VantObject* object =
            error.id != -1 ? batch_.FindObjectP(nullptr, 0, {ZTXData(static_cast<int>(error.id))})
                           : nullptr;
        if (object != nullptr) {
            objects.AddStatusTarget(object->NewObject(), status, kCommitAction);
        } else {
            result.Add(status);
        }
    }
    return result;
}

ZTXString VantTransaction::UsersName() const {
    if (!usersName_.empty()) {
        return usersName_;
    }
    return aroundName_.empty() ? ZTXString(u"the unnamed transaction")
                               : u"the unnamed transaction in " + aroundName_;
}

std::vector<std::pair<ZTXString, ZTXString>> VantTransaction::NamesGiven() const {
    std::vector<std::pair<ZTXString, ZTXString>> names;
    const NXChar* given = trn_ != nullptr ? NXGetTransactionName(trn_) : nullptr;
    if (given != nullptr && given[0] != 0 && UsersName() != given) {
        names.emplace_back(given, UsersName());
    }
    names.insert(names.end(), aroundNames_.begin(), aroundNames_.end());
    return names;
}

ZTXString VantTransaction::InUsersWords(const ZTXString& text) const {
    return WithNamesReplaced(text, NamesGiven());
}

ZTXStatus VantTransaction::InUsersNames(const ZTXStatus& status) const {
    const std::vector<std::pair<ZTXString, ZTXString>> names = NamesGiven();
    if (names.empty() || status.IsSuccess()) {
        return status;
    }
    ZTXStatus renamed;
    for (unsigned i = 0; i < status.GetNbStatus(); ++i) {
        const ZTXStatus::Condition& condition = status.GetVal(i);
        ZTXStatus one = ZTXErrorCondition(condition.type, condition.code,
                                          condition.file.empty() ? nullptr : condition.file.c_str(),
                                          condition.line, WithNamesReplaced(condition.text, names));
        for (const ZTXStatus::Context& context : condition.contexts) {
            const ZTX::DataType type = context.value.GetType();
            one.SetContext(context.name, type == ZTX::kString || type == ZTX::kWideString
                                             ? ZTXData(std::u16string_view(WithNamesReplaced(
                                                   context.value.AsString(), names)))
                                             : context.value);
        }
        renamed.Add(one);
    }
    return renamed;
}

NXSQLSTMTHDL_HDLS* VantTransaction::Statement(const ZTXString& text) {
    auto cached = statements_.find(text);
    if (cached == statements_.end()) {
        cached = statements_.emplace(text, NXSQLPrepare(trn_, text.c_str())).first;
    }
    return cached->second;
}

int VantTransaction::ExecuteWithParent(const ZTXString& text, LONG parentId) {
    NXSQLSTMTHDL_HDLS* statement = Statement(text);
    RecordFieldEx parent{};
    parent.name = u"parentID";
    parent.type = NXFT_RECORD_ID;
    parent.value.recordId = parentId;
    NXSQLBind(statement, &parent, 1);
    return NXSQLExecute(statement, nullptr, nullptr);
}

int VantTransaction::DeleteChildObjects(LONG parentId, const VantAttribute& vector) {
    const FieldInfo& field = vector.GetFieldInfo();
    const ZTXString table = field.refTable != nullptr ? field.refTable : u"";
    const ZTXString column = field.refField != nullptr ? field.refField : u"";
    return ExecuteWithParent(u"DELETE FROM " + table + u" WHERE " + column + u" = :parentID",
                             parentId);
}

int VantTransaction::DeleteNNLinks(const VantObject& object, const ZTXString& linkName) {
    std::vector<VantConnection::NNClassInfo>& rows = GetVantConnection().GetNNClassInfo();
    if (rows.empty() && !ReadNNLinks(trn_, rows)) {
        return -2;
    }
    const ZTXString& className = object.GetClassP()->GetName();
    std::size_t found = rows.size();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (ZTXNoCase::IsEqual(rows[i].refFieldName, linkName) &&
            NXIsDescendentOf(GetVantConnection().GetSession(), className.c_str(),
                             rows[i].refClassName.c_str()) != 0) {
            found = i;
            break;
        }
    }
    if (found == rows.size()) {
        return -2;
    }
    const auto sameClass = [&](std::size_t other) {
        return ZTXNoCase::IsEqual(rows[other].nnClassName, rows[found].nnClassName);
    };
    const std::size_t partner = found > 0 && sameClass(found - 1) ? found - 1 : found + 1;
    if (partner >= rows.size()) {
        return -2;
    }
    return ExecuteWithParent(u"DELETE FROM " + rows[found].nnClassName + u" WHERE " +
                                 rows[found].fieldName + u" = :parentID AND " +
                                 rows[partner].fieldName + u".id <> 0",
                             object.GetRecordID());
}

void VantTransaction::ClearSQLStatementCache() {
    for (const auto& [text, statement] : statements_) {
        if (statement != nullptr) {
            NXSQLReleaseStmt(statement);
        }
    }
    statements_.clear();
}
