/*
 * Carries out link changes and mass deletions as SQL statements on the session's connection, under
 * the name of one transaction. Each operation first turns away a transaction that was not begun
 * here, then resolves class and index names through the session's catalogue, and only then runs a
 * statement. A single link goes through the link class's prepared create or delete statement; the
 * mass deletions compose their text and hand it to RunText. A failure that carries an error
 * returns that error's code, and one without an error returns NXRC_UNDEFINED_ERROR. The object
 * holds only references, so the transaction and its session must outlive it.
 */
#include "link/NXLinkOperations.h"

#include <vector>

#include "catalogue/NXClass.h"
#include "condition/NXCONDITIONImpl.h"
#include "core/NXStatementParams.h"
#include "errors/NXErrors.h"
#include "session/NXSESSIONImpl.h"
#include "transaction/NXTRNHDLImpl.h"

namespace {

constexpr char16_t kTrnName[] = u"TrnName";

// The last `n` units of `text`; all of it when it is no longer.
KCString StrRight(const KCString& text, std::size_t n) {
    // The comparison also keeps the unsigned subtraction from wrapping. For "Project_id" and 3 the
    // result starts at unit 7: "_id".
    return n >= text.length() ? text : text.Mid(text.length() - n);
}

}  // namespace

NXLinkOperations::NXLinkOperations(NXTRNHDLImpl& transaction)
    : transaction_(transaction), session_(transaction.Session()) {}

LONG NXLinkOperations::NXCreateNewLink(LONG firstId, const KCString& indexName, LONG secondId) {
    return WriteLink(firstId, indexName, secondId, true);
}

LONG NXLinkOperations::NXDestroyLink(LONG firstId, const KCString& indexName, LONG secondId) {
    return WriteLink(firstId, indexName, secondId, false);
}

LONG NXLinkOperations::WriteLink(LONG firstId, const KCString& indexName, LONG secondId,
                                 bool create) {
    if (transaction_.NotBegunHere()) {
        return NXRC_UNDEFINED_ERROR;
    }
    NXErrorISP error;
    // A server error was dispatched by the lookup.
    NXClass* cls = session_.FindObjectClass(transaction_, firstId, error);
    if (cls == nullptr) {
        // The code is returned without Fail, which would dispatch the same error a second time.
        return IsFailure(error.get()) ? error->GetCode() : NXRC_UNDEFINED_ERROR;
    }
    NXClass* linkClass = LinkClassOf(cls, indexName);
    if (linkClass == nullptr) {
        return NXRC_UNDEFINED_ERROR;
    }
    KCSmartPtr<SQLStatementI> statement =
        create ? session_.PrepareCreateLinkStmtISP(*linkClass, error)
               : session_.PrepareDeleteLinkStmtISP(*linkClass, error);
    if (statement == nullptr) {
        return IsFailure(error.get()) ? Fail(error) : NXRC_UNDEFINED_ERROR;
    }
    // The two ends, in the order of the link class's fields.
    std::vector<SQLParamI*> ends;
    // The transaction's parameter is recognised by its name, so it may stand anywhere in the list.
    for (SQLParamI* param : statement->GetParams()) {
        if (param->GetName().Compare(kTrnName, KCString::kNoCase) != 0) {
            ends.push_back(param);
        }
    }
    // A link class with three references leaves three ends and is refused here, before anything is
    // bound or executed.
    if (ends.size() != 2) {
        return NXRC_UNDEFINED_ERROR;
    }
    const KCString suffix = KCString(u"_") + indexName;
    // With parameters Person_id and Project_id, the index "ID" gives the suffix "_ID", which
    // matches the end of Project_id, so the first object goes there. "projects" gives "_projects",
    // compared with "roject_id": no match, and the first object fills Person_id. Only the second
    // field is tested, so it wins when both names would match.
    const bool firstIsSecondField =
        StrRight(ends[1]->GetName(), suffix.length()).Compare(suffix, KCString::kNoCase) == 0;
    SQLParamI* firstEnd = firstIsSecondField ? ends[1] : ends[0];
    SQLParamI* secondEnd = firstIsSecondField ? ends[0] : ends[1];
    ULONG links = 0;
    // The chain stops at the first failure, so the statement never executes with an end left
    // unbound. The error is checked besides the result of each call; a warning does not stop the
    // chain.
    const bool ran =
        NXSetParam(*statement, KCString(kTrnName), SQLValue(transaction_.Name()), error) &&
        firstEnd->SetValue(SQLValue::Of<SQLValueI::LONG>(firstId), error) &&
        !IsFailure(error.get()) &&
        secondEnd->SetValue(SQLValue::Of<SQLValueI::LONG>(secondId), error) &&
        !IsFailure(error.get()) && statement->Execute(&links, error) && !IsFailure(error.get());
    if (!ran) {
        return IsFailure(error.get()) ? Fail(error) : NXRC_UNDEFINED_ERROR;
    }
    // Deleting a link that is already gone executes without an error but counts 0, and so ends up
    // here as undefined, with nothing dispatched.
    return links == 1 ? NXRC_OK : NXRC_UNDEFINED_ERROR;
}

LONG NXLinkOperations::NXDestroyAllLinks(const KCString& className, const KCString& indexName) {
    if (transaction_.NotBegunHere()) {
        return NXRC_UNDEFINED_ERROR;
    }
    // LinkClassOf accepts a null class, so an unknown class and an unsuitable index share the one
    // check below.
    NXClass* linkClass = LinkClassOf(session_.FindClass(className), indexName);
    if (linkClass == nullptr) {
        return NXRC_UNDEFINED_ERROR;
    }
    return RunText(KCString(u"DELETE FROM {:TrnName}.") + linkClass->name, nullptr, nullptr);
}

LONG NXLinkOperations::NXDestroyAll(const KCString& className, NXCONDITION_HDLS* condition,
                                    UINT* deleted) {
    if (transaction_.NotBegunHere()) {
        return NXRC_UNDEFINED_ERROR;
    }
    // Taken over whatever comes of the deletion.
    const NXCONDITIONImpl::Given given = NXCONDITIONImpl::Take(condition);
    // Has to come before the expression is used: further down, an absent expression means no WHERE
    // clause, and thus the deletion of every object of the class.
    if (given.unheld) {
        return NXRC_INVALID_HANDLE;
    }
    const KCSmartPtr<NXCExpr>& expression = given.expression;
    // The catalogue's name, never the caller's text, goes into the
    // statement.
    NXClass* cls = session_.FindClass(className);
    if (cls == nullptr) {
        return NXRC_UNDEFINED_ERROR;
    }
    KCString text = KCString(u"DELETE FROM {:TrnName}.") + cls->name;
    // Filled while the condition is printed. The constants belong to that text and must be bound
    // to the statement prepared from it.
    NXCExpr::ConstValues constants;
    if (expression) {
        // Kept as the server's refusal of the statement would be.
        NXErrorISP refusal;
        SQLErrorPtr& unknownLink = refusal;
        text += KCString(u" WHERE ") +
                expression->PrintSQL(session_, cls, false, KCString(), &constants, &unknownLink);
        if (unknownLink != nullptr) {
            return Fail(unknownLink);
        }
    }
    ULONG rows = 0;
    const LONG code = RunText(text, &constants, &rows);
    // On a failure the caller's count is not written here.
    if (code == NXRC_OK && deleted != nullptr) {
        *deleted = rows;
    }
    return code;
}

NXClass* NXLinkOperations::LinkClassOf(NXClass* cls, const KCString& indexName) {
    NXIndex* index = cls != nullptr ? session_.FindIndex(cls, indexName) : nullptr;
    // An index with an empty link name is an ordinary one and leads to no link class.
    if (index == nullptr || index->nnLinkName.empty()) {
        return nullptr;
    }
    return session_.FindClassFromNNLinkName(index->nnLinkName);
}

// Both pointers may be null: without constants none are bound, and without `rows` the number of
// rows is not reported.
LONG NXLinkOperations::RunText(const KCString& text, const NXCExpr::ConstValues* constants,
                               ULONG* rows) {
    NXErrorISP error;
    KCSmartPtr<SQLStatementI> statement = session_.Connection().Prepare(text, error);
    if (statement == nullptr || IsFailure(error.get())) {
        return IsFailure(error.get()) ? Fail(error) : NXRC_UNDEFINED_ERROR;
    }
    if (constants != nullptr) {
        // A refusal was dispatched where it happened.
        session_.SetConstValuesInRequest(*statement, *constants, error);
        if (IsFailure(error.get())) {
            return error->GetCode();
        }
    }
    if (!NXSetParam(*statement, KCString(kTrnName), SQLValue(transaction_.Name()), error) ||
        !statement->Execute(rows, error) || IsFailure(error.get())) {
        return IsFailure(error.get()) ? Fail(error) : NXRC_UNDEFINED_ERROR;
    }
    return NXRC_OK;
}

// Yields 0 for a missing error, so callers test IsFailure first; a call that failed without an
// error would otherwise be reported as a success.
LONG NXLinkOperations::Fail(const SQLErrorPtr& error) {
    if (!IsFailure(error.get())) {
        return NXRC_OK;
    }
    session_.DispatchEvent(error);
    return error->GetCode();
}
