// Writing an object's values: the plain fields with the class's one
// prepared UPDATE, fields behind a chain of references with UPDATE texts
// made for the call.
#include <vector>

#include "NXStrArg.h"
#include "condition/NXCExpr.h"
#include "condition/NXConditionServices.h"
#include "condition/NXConditionValues.h"
#include "condition/NXTakenConditions.h"
#include "core/NXStatementParams.h"
#include "cursor/NXCURHDLImpl.h"
#include "errors/NXErrors.h"
#include "object/NXOBJHDLImpl.h"
#include "session/NXSESSIONImpl.h"
#include "transaction/NXTRNHDLImpl.h"

namespace {

// Whether `name` begins with `prefix`, letter case aside.
bool HasPrefix(const KCString& name, const char16_t* prefix) {
    const KCString head(prefix);
    return name.Left(head.length()).Compare(head, KCString::kNoCase) == 0;
}

// The conditions among the values of one write, taken over as the write
// begins, so that what the write finds objects by is what the caller gave,
// whatever another thread releases while the write goes on.  A handle given
// twice finds the same object twice.
class WriteConditions : public NXConditionObjectFinder {
  public:
    template <class Field>
    WriteConditions(NXTRNHDLImpl& transaction, const Field* values, ULONG count)
        : transaction_(transaction) {
        taken_.TakeValues(values, count);
    }

    // Whether every condition given was one someone held: a null or unheld
    // handle finds no object, and would be written as none.
    bool AllHeld() const { return taken_.AllHeld(); }

    LONG FindRecordId(NXCONDITION_HDLS* condition, const KCString& className) override {
        const KCSmartPtr<NXCExpr> expression = taken_.Expression(condition);
        return expression ? transaction_.FindRecordId(expression, className) : 0;
    }

  private:
    NXTRNHDLImpl& transaction_;
    NXTakenConditions taken_;
};

// Whether a text given for a field of `fieldType` becomes a literal of that
// type and nothing else: the value builder copies a number's or a
// reference's text as it stands, so a text that is no number, or a
// reference that is no condition, could carry any SQL into the statement.
bool IsLiteralOf(NXSESSIONImpl& session, const KCString& text, NXFieldType fieldType) {
    switch (fieldType) {
        case NXFT_RECORD_ID:
        case NXFT_OBJECT_REF:
            return static_cast<bool>(session.ParseCondition(text));
        case NXFT_BOOL:
        case NXFT_INT:
        case NXFT_DURATION:
        case NXFT_ENUM:
        case NXFT_UNSIGNED:
        case NXFT_ULONG:
        case NXFT_INT64:
        case NXFT_UINT64: {
            bool isNumber = false;
            text.AsInt64(&isNumber);
            return isNumber;
        }
        case NXFT_DOUBLE:
        case NXFT_MONEY: {
            bool isNumber = false;
            text.AsDouble(&isNumber);
            return isNumber;
        }
        default:
            // Texts, dates and times are written quoted; what has no form
            // is written as nothing.
            return true;
    }
}

}  // namespace

KCSmartPtr<SQLStatementI> NXOBJHDLImpl::ResetUpdate(SQLErrorPtr& error) {
    KCSmartPtr<SQLStatementI> update = Session().PrepareUpdateObjStmtISP(*class_, error);
    if (update == nullptr) {
        return {};
    }
    for (SQLParamI* parameter : update->GetParams()) {
        const KCString& name = parameter->GetName();
        if (name.Compare(u"TrnName", KCString::kNoCase) == 0) {
            parameter->SetValue(SQLValue(transaction_.Name()), error);
        } else if (name.Compare(u"ObjID", KCString::kNoCase) == 0) {
            parameter->SetValue(SQLValue::Of<SQLValueI::LONG>(recordId_), error);
        } else if (HasPrefix(name, u"Val_")) {
            parameter->SetValue(SQLValue(), error);
        } else if (HasPrefix(name, u"Set_")) {
            parameter->SetValue(SQLValue(false), error);
        }
        if (IsFailure(error.get())) {
            return {};
        }
    }
    return update;
}

bool NXOBJHDLImpl::SetField(SQLStatementI& update, const KCString& name, NXFieldType type,
                            const FieldValue& value, ULONG length,
                            NXConditionObjectFinder& conditions, SQLErrorPtr& error) {
    SQLParamI* newValue = update.FindParam(KCString(u"Val_") + name);
    SQLParamI* chosen = update.FindParam(KCString(u"Set_") + name);
    if (newValue == nullptr || chosen == nullptr) {
        return false;
    }
    const NXField* field = Session().FindField(class_, name);
    SQLValue sqlValue;
    NXMemPool::BuildSQLValueFromFieldValue(type, &value, sqlValue, length, &conditions,
                                           field != nullptr ? field->refClassName : KCString());
    if (newValue->SetValue(sqlValue, error) && !IsFailure(error.get())) {
        chosen->SetValue(SQLValue(true), error);
    }
    return true;
}

LONG NXOBJHDLImpl::RunOnObject(SQLStatementI& statement, SQLErrorPtr& error) {
    ULONG changed = 0;
    if (!statement.Execute(&changed, error) || IsFailure(error.get())) {
        return IsFailure(error.get()) ? Fail(error) : NXRC_UNDEFINED_ERROR;
    }
    KCString className;
    if (changed == 0 && !Session().AskObjectClassName(transaction_, recordId_, className, error)) {
        // A count says nothing of why no object changed; when the object is
        // gone from its transaction, the server's answer to the question of
        // its class says so in its words ("No object 2004 is in the
        // transaction T1").  The question dispatched its error.
        return error->GetCode();
    }
    return changed == 1 ? NXRC_OK : NXRC_UNDEFINED_ERROR;
}

LONG NXOBJHDLImpl::BeginWrite(KCSmartPtr<SQLStatementI>& update, SQLErrorPtr& error) {
    if (isStatementRow_ || class_ == nullptr) {
        return NXRC_UNDEFINED_ERROR;
    }
    UnbindFromCursor();
    update = ResetUpdate(error);
    if (update == nullptr) {
        // Without an UPDATE nothing can be written, also when no error says
        // why (a field list that could not be read).
        return IsFailure(error.get()) ? Fail(error) : NXRC_UNDEFINED_ERROR;
    }
    return NXRC_OK;
}

LONG NXOBJHDLImpl::NXSetValue(const KCString& name, const RecordField& value) {
    WriteConditions conditions(transaction_, &value, 1);
    if (!conditions.AllHeld() || !NXValuesCanBeSent(&value, 1)) {
        return NXRC_INVALID_ARGUMENT;
    }
    NXErrorISP error;
    KCSmartPtr<SQLStatementI> update;
    if (const LONG code = BeginWrite(update, error); code != NXRC_OK) {
        return code;
    }
    if (!SetField(*update, name, value.type, value.value, value.length, conditions, error)) {
        return NXRC_UNDEFINED_ERROR;
    }
    if (IsFailure(error.get())) {
        return Fail(error);
    }
    return RunOnObject(*update, error);
}

LONG NXOBJHDLImpl::AppendPathUpdate(const RecordFieldEx& value, KCString& text) {
    NXSESSIONImpl& session = Session();
    const KCString name = NXStrArg(value.name);
    const KCSmartPtr<NXCExpr> chain = session.ParseCondition(name);
    if (!chain || chain->kind != NXCExpr::EXPR_CHAIN) {
        return NXRC_UNDEFINED_ERROR;
    }
    const std::vector<KCString> prefix(chain->chain.begin(), chain->chain.end() - 1);
    NXClass* target = session.FindTargetClass(class_, prefix);
    const NXField* field = session.FindField(class_, chain->chain);
    if (target == nullptr || field == nullptr) {
        return NXRC_UNDEFINED_ERROR;
    }
    const NXFieldType fieldType = field->type ? field->type->fieldType : NXFT_NONE;
    if (value.type == NXFT_STRING && !IsLiteralOf(session, NXStrArg(value.value.text), fieldType)) {
        return NXRC_UNDEFINED_ERROR;
    }
    KCString literal;
    NXMemPool::BuildSQLStrValFromFieldValue(value.type, &value.value, fieldType, class_->name,
                                            &session, literal);
    if (literal.empty()) {
        return NXRC_UNDEFINED_ERROR;
    }
    text += KCString(u"UPDATE ") + target->name + KCString(u" SET ") + chain->chain.back() +
            KCString(u" = ") + literal + KCString(u" WHERE id = (SELECT ") +
            NXCExpr::PrintChainSQL(prefix) + KCString(u".id FROM ") + class_->name +
            KCString(u" WHERE id = ") + KCString::FromInt(recordId_) + KCString(u"); ");
    return NXRC_OK;
}

LONG NXOBJHDLImpl::NXSetValues(NXArray<RecordFieldEx> values) {
    if (values.data == nullptr && values.count != 0) {
        return NXRC_UNDEFINED_ERROR;
    }
    // A refused write uses its conditions up, as one that ran would.
    WriteConditions conditions(transaction_, values.data, values.count);
    if (!conditions.AllHeld() || !NXValuesCanBeSent(values.data, values.count)) {
        return NXRC_INVALID_ARGUMENT;
    }
    NXErrorISP error;
    KCSmartPtr<SQLStatementI> update;
    if (const LONG code = BeginWrite(update, error); code != NXRC_OK) {
        return code;
    }
    bool hasWork = false;
    std::vector<ULONG> paths;
    for (ULONG i = 0; i < values.count; ++i) {
        const RecordFieldEx& value = values.data[i];
        if (!SetField(*update, NXStrArg(value.name), value.type, value.value, value.length,
                      conditions, error)) {
            paths.push_back(i);
        } else if (IsFailure(error.get())) {
            return Fail(error);
        } else {
            hasWork = true;
        }
    }
    if (!paths.empty()) {
        KCString text;
        for (ULONG index : paths) {
            if (const LONG code = AppendPathUpdate(values.data[index], text); code != NXRC_OK) {
                return code;
            }
        }
        ULONG changed = 0;
        Session().Connection().Execute(text, &changed, error);
        if (IsFailure(error.get())) {
            return Fail(error);
        }
        if (changed != paths.size()) {
            return NXRC_UNDEFINED_ERROR;
        }
    }
    return hasWork ? RunOnObject(*update, error) : NXRC_OK;
}

LONG NXOBJHDLImpl::NXDestroyObject() {
    if (isStatementRow_ || class_ == nullptr) {
        return NXRC_UNDEFINED_ERROR;
    }
    NXErrorISP error;
    KCSmartPtr<SQLStatementI> deletion = Session().PrepareDeleteObjStmtISP(*class_, error);
    if (deletion == nullptr) {
        return IsFailure(error.get()) ? Fail(error) : NXRC_UNDEFINED_ERROR;
    }
    if (!NXSetParam(*deletion, KCString(u"TrnName"), SQLValue(transaction_.Name()), error) ||
        !NXSetParam(*deletion, KCString(u"ObjID"), SQLValue::Of<SQLValueI::LONG>(recordId_),
                    error)) {
        return Fail(error);
    }
    const LONG code = RunOnObject(*deletion, error);
    if (code == NXRC_OK) {
        // The object is gone, and with it what its handle stood for.
        Destroy(*this);
    }
    return code;
}
