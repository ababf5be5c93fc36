// The class's requests that reach business objects: new objects, one
// object by key, iterators chosen from a condition, the wrapping of a
// business object into a framework object and what a business object says
// of its change.
#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <ostream>

#include "D4Adapter.h"
#include "D4Class.h"
#include "D4Delta.h"
#include "D4Guard.h"
#include "D4Iterator.h"
#include "D4Manager.h"
#include "D4Object.h"
#include "D4Operation.h"
#include "KCString.h"
#include "ZTXAdapter.h"
#include "ZTXKey.h"
#include "ZTXStatusHelpers.h"

namespace {

constexpr char16_t kClassObjectsSource[] = u"D4Class";
constexpr char16_t kMethodName[] = u"methodName";
constexpr char16_t kNetListName[] = u"NetList";
constexpr char16_t kNetChangeName[] = u"NetChange";
constexpr LONG kConditionRefused = 3028;
constexpr LONG kNoSuchKey = 3024;
constexpr LONG kNotSupported = 3011;
constexpr LONG kSeveralObjects = 3068;
constexpr LONG kEndOfData = 3051;
// Every server context: in-process server and handler, local and remote
// server.
constexpr DWORD kAnyContext = 0x17;

// What the adapter cannot do yet: a request whose iterator it does not
// build says so on the global error list.
void ReportNotBuilt(unsigned line, const ZTXString& what) {
    ZTXStatus status = ZTXError(kClassObjectsSource, line, kNotSupported);
    status.SetContext(u"Request", ZTXData(what));
    ZTXAdapter::gAddError(status);
}

void Refuse(unsigned line, LONG message, const ZTXString& first, const ZTXString& second = {}) {
    ZTXAdapter::gAddError(ZTXErrorStr(kClassObjectsSource, line, kConditionRefused,
                                      D4Adapter::GetMessage(message, first, second)));
}

int Kind(D4Operation& operation) {
    return operation.GetOpType() & 0x0F;
}

}  // namespace

struct D4Class::Choice {
    D4Operation* operation = nullptr;
    bool netList = false;
};

void D4Class::GetDispatchInfo(IDispatch* businessObject) {
    if (dispatchInfo_) {
        return;
    }
    try {
        for (const std::unique_ptr<D4Attribute>& attribute : attributes_) {
            attribute->GetDispatchInfo(businessObject);
        }
        getActionTypeId_ = GetIDsOfNames(businessObject, "getActionType", true);
        if (getActionTypeId_ == -1) {
            getAttributeId_ = GetIDsOfNames(businessObject, "getAttribute", true);
        }
        getPreviousId_ = GetIDsOfNames(businessObject, u"get" + GetBaseName(), true);
        dispatchInfo_ = true;
    } catch (ZTXStatus& status) {
        status.SetContext(u"ClassName", ZTXData(GetName()));
        status.SetContext(D4Adapter::GetMessage(12052), ZTXData(D4Adapter::GetMessage(12006)));
        throw;
    }
}

ZTXObject D4Class::NewObject(IDispatch* businessObject, bool isNew, DeltaType kind) {
    if (businessObject == nullptr) {
        return ZTXObject();
    }
    // The framework owns the object from its first handle on.
    return (new D4Object(*this, businessObject, isNew, kind))->NewObject();
}

D4Class::DeltaType D4Class::GetDeltaType(IDispatch* businessObject) {
    if (businessObject == nullptr) {
        return ZTXDeltaObject::kNoChange;
    }
    GetDispatchInfo(businessObject);
    const ZTXString action =
        getActionTypeId_ != -1
            ? DispatchCall(businessObject, getActionTypeId_, string_tag)
            : DispatchCall(businessObject, getAttributeId_, string_tag, ZTXD4::actionTypeName);
    switch (action.empty() ? u'\0' : action.front()) {
        case u'D':
            return ZTXDeltaObject::kDeleted;
        case u'I':
            return ZTXDeltaObject::kInserted;
        case u'U':
            return ZTXDeltaObject::kUpdated;
        default:
            return ZTXDeltaObject::kNoChange;
    }
}

IDispatchPtr D4Class::GetPrevious(IDispatch* businessObject) {
    if (GetDeltaType(businessObject) == ZTXDeltaObject::kNoChange) {
        return IDispatchPtr(businessObject);
    }
    return DispatchCall(businessObject, getPreviousId_, IDispatchPtr_tag);
}

bool D4Class::IsCandidate(IDispatch* businessObject, DeltaType kind) {
    if (businessObject == nullptr) {
        return false;
    }
    switch (kind) {
        case ZTXDeltaObject::kInserted:
            return GetDeltaType(businessObject) != ZTXDeltaObject::kDeleted;
        case ZTXDeltaObject::kDeleted:
            return GetDeltaType(businessObject) != ZTXDeltaObject::kInserted;
        default:
            return true;
    }
}

ZTXObject D4Class::vNewObject() {
    ZTXObject made;
    const ZTXStatus status = D4Guard(kClassObjectsSource, GetConnection(), [&] {
        IDispatch* created = nullptr;
        const HRESULT hr = CoCreateInstance(clsid_, nullptr, kAnyContext, IDispatch::Iid,
                                            reinterpret_cast<void**>(&created));
        if (FAILED(hr) && hr != E_NOINTERFACE) {
            throw ZTXComError(hr);
        }
        const IDispatchPtr object = IDispatchPtr::Attach(created);
        made = NewObject(object.Get(), true, D4Object::kNoDelta);
    });
    if (!status.IsSuccess()) {
        ZTXAdapter::gAddError(status);
        return ZTXObject();
    }
    return made;
}

D4Operation* D4Class::GetOperation(const ZTXKey& key) {
    if (key.GetName().empty()) {
        return nullptr;
    }
    D4ParsedCondition condition = ParseCondition(key.GetName());
    Choice choice;
    ChooseOperation(condition, false, choice);
    return choice.operation;
}

D4Operation* D4Class::KeyOperation(unsigned keyNo) {
    if (D4Operation* operation = GetKeyOperation(keyNo)) {
        return operation;
    }
    const ZTXKey* key = GetKeyP(keyNo);
    return key == nullptr ? nullptr : GetOperation(*key);
}

bool D4Class::ChooseOperation(D4ParsedCondition& condition, bool netListAllowed, Choice& choice) {
    choice = Choice();
    if (condition.pairs.empty() || !eq_nocase(condition.pairs.front().first, kMethodName)) {
        return false;
    }
    const ZTXString named = condition.pairs.front().second;
    if (D4Operation* operation = manager_.GetOperation(named)) {
        operation->GetOpType();
        if (operation->GetTargetClass() == this) {
            choice.operation = operation;
            condition.pairs.erase(condition.pairs.begin());
        } else {
            Refuse(__LINE__, 12008, operation->GetName(), GetName());
        }
    } else if (netListAllowed && eq_nocase(named, kNetListName)) {
        if (GetNbKey() > 0) {
            choice.netList = true;
            condition.pairs.erase(condition.pairs.begin());
        } else {
            Refuse(__LINE__, 12070, GetName(), named);
        }
    } else {
        Refuse(__LINE__, 12007, named, GetName());
    }
    return true;
}

ZTXIterator D4Class::vGetIterator(const ZTXString& condition, const ZTXString&,
                                  unsigned fetchSize) {
    D4ParsedCondition parsed = ParseCondition(condition);
    Choice choice;
    D4Operation* operation = nullptr;
    if (ChooseOperation(parsed, true, choice)) {
        if (choice.netList) {
            const ZTXData open(LONG{0}, ZTX::kNull);
            return NetList(open, open, parsed.pairs);
        }
        if (choice.operation == nullptr) {
            return ZTXIterator();
        }
        operation = choice.operation;
    } else if (listOperation_ != nullptr && listOperation_->MatchCondition(parsed)) {
        operation = listOperation_;
    } else if (showOperation_ != nullptr && showOperation_->MatchCondition(parsed)) {
        operation = showOperation_;
    } else {
        Refuse(__LINE__, 12011, condition);
        return ZTXIterator();
    }
    const D4Operation::Arguments arguments = operation->ParseCondition(parsed, true);
    if (!arguments.valid) {
        Refuse(__LINE__, 12010, condition);
        return ZTXIterator();
    }
    return operation->GetIterator(arguments.values, static_cast<LONG>(fetchSize));
}

ZTXIterator D4Class::vGetIterator(unsigned keyNo,
                                  const std::vector<std::vector<ZTXData>>& keyValueSets,
                                  unsigned fetchSize) {
    D4Operation* operation = KeyOperation(keyNo);
    if (operation == nullptr) {
        return ZTXIterator();
    }
    // Whether the manager takes several calls at once is known only once
    // it is running: a manager that fails to start is told here, like any
    // failed request for an iterator.
    bool multipleCall = false;
    const ZTXStatus status = D4Guard(kClassObjectsSource, GetConnection(),
                                     [&] { multipleCall = operation->MultipleCallImplemented(); });
    if (!status.IsSuccess()) {
        ZTXAdapter::gAddError(status);
        return ZTXIterator();
    }
    if (multipleCall) {
        return (new D4ArrayIterator(*this, *operation, keyValueSets, static_cast<LONG>(fetchSize)))
            ->NewIterator();
    }
    return ZTXClass::vGetIterator(keyNo, keyValueSets, fetchSize);
}

ZTXIterator D4Class::vGetIterator(ZTXDelta& delta, const ZTXString& condition, const ZTXString&,
                                  unsigned fetchSize) {
    D4Operation* const operation = netChangeOperation_;
    if (operation == nullptr) {
        Refuse(__LINE__, 12007, kNetChangeName, GetName());
        return ZTXIterator();
    }
    operation->GetOpType();
    if (operation->GetTargetClass() != this) {
        Refuse(__LINE__, 12008, operation->GetName(), GetName());
        return ZTXIterator();
    }
    // Only a subscription of this adapter knows the requests to walk.
    auto* subscription = dynamic_cast<D4Delta*>(&delta);
    if (subscription == nullptr) {
        ReportNotBuilt(__LINE__, kNetChangeName);
        return ZTXIterator();
    }
    if (const ZTXStatus valid = subscription->Validate(); !valid.IsSuccess()) {
        ZTXAdapter::gAddError(valid);
        return ZTXIterator();
    }
    // The values are the call's arguments: only an operand that takes one
    // has a place among them.  The metadata reader refuses a net-change
    // operation whose operands here are Out.
    const D4Operand* subscriptionId = operation->GetInOperand(D4Operand::subscriptionIDName);
    const D4Operand* storeId = operation->GetInOperand(D4Operand::storeIDName);
    const D4Operand* requestNumber = operation->GetInOperand(D4Operand::requestNumberName);
    if (subscriptionId == nullptr || storeId == nullptr || requestNumber == nullptr) {
        return ZTXIterator();
    }
    D4ParsedCondition parsed = ParseCondition(condition);
    Choice choice;
    if (ChooseOperation(parsed, false, choice)) {
        if (choice.operation == nullptr) {
            return ZTXIterator();
        }
        // The layer keeps the changes of a class for the stores of its
        // lists; any other operation would name a store that selects
        // nothing, and every change would be read as if it did.
        if (Kind(*choice.operation) != D4Operation::kList) {
            Refuse(__LINE__, 12104, choice.operation->GetName(), GetName());
            return ZTXIterator();
        }
        parsed.pairs.insert(
            parsed.pairs.begin(),
            {storeId->GetName(), GetBaseName() + u"." + choice.operation->GetName()});
    }
    // A request number the condition gives is where the walk starts, which
    // the delta judges against the requests the server knows: read here as
    // a number, a text would be refused as no value of a data type, with
    // neither the operand nor the requests named.
    std::optional<ZTXData> requested;
    std::erase_if(parsed.pairs, [&](const auto& pair) {
        if (operation->GetInOperand(pair.first) != requestNumber) {
            return false;
        }
        requested.emplace(std::u16string_view(pair.second));
        return true;
    });
    // A name the net-change call takes no value for would be passed over,
    // and the walk would read and use up the changes it was to leave out.
    D4Operation::Arguments arguments = operation->ParseCondition(parsed, true);
    if (!arguments.valid) {
        Refuse(__LINE__, 12010, condition);
        return ZTXIterator();
    }
    std::vector<ZTXData>& values = arguments.values;
    if (values[storeId->GetPosition()].AsString().empty()) {
        Refuse(__LINE__, 12037, storeId->GetName());
        return ZTXIterator();
    }
    const ZTXData& own = subscription->GetSubscriptionID();
    if (ZTXData& value = values[subscriptionId->GetPosition()]; value.AsString().empty()) {
        if (own.IsEmpty() || own.AsString().empty()) {
            Refuse(__LINE__, 12037, subscriptionId->GetName());
            return ZTXIterator();
        }
        value = own;
    } else if (value.AsString() != own.AsString()) {
        // The delta closes a request of its own subscription: the walk of
        // another's would list none of the changes it closed, and the
        // delta's next run would list them again.
        ZTXStatus refused =
            ZTXErrorStr(kClassObjectsSource, __LINE__, 3028,
                        D4Adapter::GetMessage(12142, value.AsString(), own.AsString()));
        refused.SetContext(D4Adapter::GetMessage(12128), ZTXData(condition));
        ZTXAdapter::gAddError(refused);
        return ZTXIterator();
    }
    // The delta checks the start, and closes the request the walk ends at,
    // only now that the whole condition is known to be usable: a closed
    // request cannot be opened again.
    ZTXStatus started;
    try {
        started = subscription->Start(requested ? &*requested : nullptr, condition);
    } catch (const std::bad_alloc&) {
        started = D4OutOfMemory(kClassObjectsSource, __LINE__);
    }
    if (!started.IsSuccess()) {
        ZTXAdapter::gAddError(started);
        return ZTXIterator();
    }
    const ZTXData& walked = subscription->GetRequestNumberData();
    values[requestNumber->GetPosition()] = walked.IsEmpty() ? ZTXData(0, ZTX::kInteger) : walked;
    return operation->GetIterator(delta, values, static_cast<LONG>(fetchSize));
}

ZTXObject D4Class::vGetObject(unsigned keyNo, const std::vector<ZTXData>& keyValues) {
    const ZTXKey* key = GetKeyP(keyNo);
    if (key == nullptr || keyValues.size() != key->GetNbAttribute()) {
        ZTXAdapter::gAddError(ZTXError(kClassObjectsSource, __LINE__, kNoSuchKey));
        return ZTXObject();
    }
    D4Operation* operation = KeyOperation(keyNo);
    if (operation == nullptr) {
        ZTXAdapter::gAddError(ZTXError(kClassObjectsSource, __LINE__, kNoSuchKey));
        return ZTXObject();
    }
    switch (Kind(*operation)) {
        case D4Operation::kShow:
            return ShowOfKey(*operation, *key, keyValues);
        case D4Operation::kList:
            return OnlyObjectOfKey(*operation, *key, keyValues);
        default:
            return ZTXObject();
    }
}

bool D4Class::KeyArguments(const D4Operation& operation, const ZTXKey& key,
                           const std::vector<ZTXData>& keyValues, std::vector<ZTXData>& values) {
    operation.Order(key, keyValues, values);
    // A key value that is no value of its operand's type finds nothing:
    // the conversion says why on the global error list.
    const unsigned errors = ZTXAdapter::gGetErrorCount();
    for (unsigned i = 0; i < values.size(); ++i) {
        values[i] = values[i].As(operation.GetOperand(i)->GetType().GetType());
    }
    return ZTXAdapter::gGetErrorCount() == errors;
}

ZTXObject D4Class::OnlyObjectOfKey(D4Operation& operation, const ZTXKey& key,
                                   const std::vector<ZTXData>& keyValues) {
    std::vector<ZTXData> values;
    if (!KeyArguments(operation, key, keyValues, values)) {
        return ZTXObject();
    }
    // Two objects are enough to know that the key is not unique.
    ZTXIterator list = operation.GetIterator(values, 2);
    ZTXObject first;
    unsigned found = 0;
    while (found < 2) {
        const ZTXStatus step = list.GetNext();
        if (step.Is(kEndOfData)) {
            break;
        }
        if (step.GetSeverity() != ZTX::kSuccess) {
            ZTXAdapter::gAddError(step);
            break;
        }
        if (found++ == 0) {
            first = list.GetObject();
        }
    }
    if (found > 1) {
        ZTXAdapter::gAddError(ZTXError(kClassObjectsSource, __LINE__, kSeveralObjects));
        return ZTXObject();
    }
    return first;
}

ZTXObject D4Class::ShowOfKey(D4Operation& operation, const ZTXKey& key,
                             const std::vector<ZTXData>& keyValues) {
    std::vector<ZTXData> values;
    if (!KeyArguments(operation, key, keyValues, values)) {
        return ZTXObject();
    }
    ZTXObject found;
    const ZTXStatus status = D4Guard(kClassObjectsSource, GetConnection(), [&] {
        const IDispatchPtr object = operation.Call(values);
        found = NewObject(object.Get(), false, D4Object::kNoDelta);
    });
    if (!status.IsSuccess()) {
        ZTXAdapter::gAddError(status);
        return ZTXObject();
    }
    return found;
}

void D4Class::vDump(std::ostream& out, bool deep) const {
    out << KCString(GetName()).AsUTF8();
    if (!nativeName_.empty()) {
        out << " (" << KCString(nativeName_).AsUTF8() << ")";
    }
    out << " has " << attributes_.size() << " attributes(s)" << std::endl;
    if (deep) {
        for (const std::unique_ptr<D4Attribute>& attribute : attributes_) {
            attribute->vDump(out);
            out << std::endl;
        }
    }
    const auto line = [&](const D4Operation* operation, const char* text) {
        out << text << std::endl;
        if (deep) {
            operation->Dump(out, true);
        }
    };
    if (showOperation_ != nullptr) {
        line(showOperation_, "and has a default \"show\" operation");
    }
    for (const D4Operation* operation : keyOperations_) {
        if (operation != showOperation_) {
            line(operation, "and has a \"show\" operation");
        }
    }
    // The manager's other operations of a kind, for this class.
    const auto others = [&](const D4Operation* chosen, int kind, const char* text) {
        for (const auto& [name, operation] : manager_.GetOperations()) {
            if (operation.get() != chosen && operation->GetTargetClass() == this &&
                Kind(*operation) == kind) {
                line(operation.get(), text);
            }
        }
    };
    if (listOperation_ != nullptr) {
        line(listOperation_, "and has a default \"list\" operation");
        others(listOperation_, D4Operation::kList, "and has a \"list\" operation");
    }
    if (netChangeOperation_ != nullptr) {
        line(netChangeOperation_, "and has a default \"NetChange\" operation");
        others(netChangeOperation_, D4Operation::kNetChange, "and has a \"NetChange\" operation");
    }
}
