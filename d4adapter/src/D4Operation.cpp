/*
 * Classifies a manager's method by its return type and operands, builds its argument values and
 * calls it over COM. GetOpType settles the kind and the target class once and caches both, so the
 * return type, the library flag and the operands must be complete before anything asks for the
 * kind. Argument values come from a condition, a key or service parameters, and in each case
 * follow the order of the operands that are not Out. GetIterator picks an iterator by kind, while
 * a call with one set of values goes through the manager and turns COM errors into a ZTXStatus.
 */
#include "D4Operation.h"

#include <algorithm>
#include <ostream>

#include "D4Adapter.h"
#include "D4Class.h"
#include "D4Connection.h"
#include "D4Iterator.h"
#include "D4Manager.h"
#include "D4Object.h"
#include "KCString.h"
#include "ZTXAdapter.h"
#include "ZTXCollection.h"
#include "ZTXCommFailureException.h"
#include "ZTXKey.h"

namespace {

constexpr char16_t kOperationSource[] = u"D4Operation";
// The attributes of what a library list returns: the call's id, whether
// the set is complete, and the batch of objects.
constexpr char16_t kCallIdAttribute[] = u"CallID";
constexpr char16_t kSetCompleteAttribute[] = u"SetComplete";
constexpr char16_t kReturnValue[] = u"ReturnValue";
// The flag of a parameter that the call gives a value.
constexpr ULONG kOutput = 2;

// The class of the batch of objects that a library list's result holds,
// when its attributes are a call id, a completion flag and the batch (an
// object whose only attribute is a vector), in whatever order; null when
// they are not.
D4Class* LibraryListBatch(D4Class* result) {
    if (result == nullptr || result->GetNbAttribute() == 0) {
        return nullptr;
    }
    // Each attribute fills one of three slots, and a filled slot takes no second one: another
    // CallID falls through to the batch test, and an attribute that comes after all three are
    // filled returns null. A match therefore means exactly three attributes.
    bool callId = false;
    bool setComplete = false;
    D4Class* batch = nullptr;
    for (unsigned index = 0; index < result->GetNbAttribute(); ++index) {
        D4Attribute& attribute = *result->GetAttribute(index);
        const ZTX::DataType type = attribute.GetD4Type().GetType();
        if (!callId && eq_nocase(attribute.GetName(), kCallIdAttribute)) {
            if (type != ZTX::kInteger) {
                return nullptr;
            }
            callId = true;
        } else if (!setComplete && eq_nocase(attribute.GetName(), kSetCompleteAttribute)) {
            // The flag has to be a string of length 1, which fits the one-letter values "N", "Y"
            // and "T" that D4Operand defines for it.
            if (type != ZTX::kString || attribute.GetLength() != 1) {
                return nullptr;
            }
            setComplete = true;
        } else if (batch == nullptr) {
            D4Class* holder = attribute.GetD4Type().GetClass();
            if (type != ZTX::kObject || holder == nullptr || holder->GetNbAttribute() != 1) {
                return nullptr;
            }
            D4Attribute& elements = *holder->GetAttribute(0u);
            if (elements.GetD4Type().GetType() != ZTX::kVector ||
                elements.GetD4Type().GetClass() == nullptr) {
                return nullptr;
            }
            batch = elements.GetD4Type().GetClass();
        } else {
            return nullptr;
        }
    }
    // With the batch attribute absent, `batch` is still null here, so all three parts are needed
    // for a result that is not null.
    return callId && setComplete ? batch : nullptr;
}

// The only attribute of `owner` when it is a single object; else null.
D4Attribute* OnlyObjectAttribute(D4Class* owner) {
    if (owner == nullptr || owner->GetNbAttribute() != 1) {
        return nullptr;
    }
    D4Attribute* only = owner->GetAttribute(0u);
    return only->GetD4Type().GetType() == ZTX::kObject ? only : nullptr;
}

// The innermost class of a library show's result: an object that holds
// one object that holds one object.
D4Class* LibraryShowClass(D4Class* result) {
    D4Attribute* outer = OnlyObjectAttribute(result);
    // Each level must have exactly one attribute and that an object; a level that does not fit
    // gives null, which the next step passes on.
    D4Attribute* inner =
        outer != nullptr ? OnlyObjectAttribute(outer->GetD4Type().GetClass()) : nullptr;
    return inner != nullptr ? inner->GetD4Type().GetClass() : nullptr;
}

// The object that the only attribute of `owner` holds on `object`.  Only
// its getter is looked up: the objects on the way down are read, never
// written, and need offer no setter.
IDispatchPtr ReadOnlyAttribute(D4Class* owner, IDispatch* object) {
    D4Attribute* only = OnlyObjectAttribute(owner);
    if (only == nullptr) {
        return IDispatchPtr();
    }
    DISPID getter = only->GetDispID(D4Attribute::kGet);
    // Without a known id the getter is sought by name on this very object, here as not optional.
    // The id found serves this call alone and is not stored in the attribute.
    if (getter == -1) {
        getter = GetIDsOfNames(object, only->AccessorName(D4Attribute::kGet), false);
    }
    return DispatchCall(object, getter, IDispatchPtr_tag);
}

ULONG ParameterFlags(D4Operand::Scope scope) {
    switch (scope) {
        case D4Operand::kInOut:
            return ZTXParameter::kInput | kOutput;
        case D4Operand::kOut:
            return kOutput;
        default:
            return ZTXParameter::kInput;
    }
}

}  // namespace

D4Operation::D4Operation(D4Manager& manager, const ZTXString& name)
    : manager_(manager), name_(name) {}

D4Operation::~D4Operation() = default;

D4Operand* D4Operation::NewOperand(const ZTXString& name, D4Operand::Scope scope) {
    // The count of operands that are not Out is also the index of the first Out operand. With In A
    // and Out R present, a new In B gets position 1, goes in before R, and the loop below moves R
    // to 2.
    const unsigned position = scope == D4Operand::kOut ? GetNbOperand() : GetNbInOperand();
    auto operand = std::make_unique<D4Operand>(position, name, scope);
    D4Operand* made = operand.get();
    operands_.insert(operands_.begin() + position, std::move(operand));
    // The Out operands after it move on: a position that went stale would
    // address another operand's argument, or none.
    for (unsigned after = position + 1; after < GetNbOperand(); ++after) {
        operands_[after]->SetPosition(after);
    }
    // The map holds plain pointers into operands owned by operands_. They stay good when the
    // vector grows, since only the unique_ptrs move. A repeated name redirects the map to the new
    // operand, while the earlier one stays in operands_ and keeps its argument.
    byName_[name] = made;
    return made;
}

D4Operand* D4Operation::GetOperand(const ZTXString& name) const {
    auto found = byName_.find(name);
    return found != byName_.end() ? found->second : nullptr;
}

const D4Operand* D4Operation::GetInOperand(const ZTXString& name) const {
    const D4Operand* operand = GetOperand(name);
    return operand != nullptr && operand->GetScope() != D4Operand::kOut ? operand : nullptr;
}

unsigned D4Operation::GetNbInOperand() const {
    return static_cast<unsigned>(
        std::count_if(operands_.begin(), operands_.end(),
                      [](const auto& operand) { return operand->GetScope() != D4Operand::kOut; }));
}

void D4Operation::GetDispatchInfo(IDispatch* managerObject) {
    dispid_ = GetIDsOfNames(managerObject, name_, true);
    // Without the method itself no "add" method is sought, and addDispid_ keeps the value it had,
    // -1 on a first lookup.
    if (dispid_ == -1) {
        return;
    }
    // Looked up whole: a name cut short could find another operation's
    // "add" method.
    addDispid_ = GetIDsOfNames(managerObject, u"add" + name_, true);
}

D4Operation::OperationType D4Operation::GetOpType() {
    // No branch below leaves kUnknown behind, so the work is done once. A later change to the
    // return type, the library flag or the operands no longer alters the kind or target_.
    if (type_ != kUnknown) {
        return type_;
    }
    D4Class* returned = returnType_.GetClass();
    switch (returnType_.GetType()) {
        case ZTX::kVector:
            // The vector's element class is the target for both kinds; the operands alone tell a
            // net change from a plain list.
            type_ = IsNetChange() ? kNetChange : kList;
            target_ = returned;
            break;
        case ZTX::kObject:
            type_ = kShow;
            target_ = returned;
            if (!libraryCall_) {
                break;
            }
            // This kind stands unless one of the two shapes below fits, and target_ then remains
            // the whole returned class.
            type_ = kOtherLibrary;
            // A library list needs both the three operands and the matching result. When the
            // operands are there but the result has another shape, control goes on to the library
            // show test.
            if (GetOperand(D4Operand::callIDName) != nullptr &&
                GetOperand(D4Operand::setCompleteName) != nullptr &&
                GetOperand(D4Operand::setSizeName) != nullptr) {
                if (D4Class* batch = LibraryListBatch(returned)) {
                    type_ = kLibraryList;
                    target_ = batch;
                    break;
                }
            }
            if (D4Class* inner = LibraryShowClass(returned)) {
                type_ = kLibraryShow;
                target_ = inner;
            }
            break;
        default:
            type_ = kOther;
            target_ = nullptr;
            break;
    }
    return type_;
}

bool D4Operation::IsNetChange() const {
    // Operands of any scope count, Out ones included; otherwise NetChangeOperandOut could never
    // find one that takes no value.
    return returnType_.GetType() == ZTX::kVector &&
           GetOperand(D4Operand::subscriptionIDName) != nullptr &&
           GetOperand(D4Operand::requestNumberName) != nullptr &&
           GetOperand(D4Operand::storeIDName) != nullptr &&
           GetOperand(D4Operand::selectionCriteriaName) != nullptr;
}

const D4Operand* D4Operation::NetChangeOperandOut() const {
    if (!IsNetChange()) {
        return nullptr;
    }
    // The order of this list decides which operand is returned when several are Out. GetOperand
    // cannot give null here, as IsNetChange has just found all three names.
    for (const char16_t* name :
         {D4Operand::subscriptionIDName, D4Operand::storeIDName, D4Operand::requestNumberName}) {
        if (GetInOperand(name) == nullptr) {
            return GetOperand(name);
        }
    }
    return nullptr;
}

D4Class* D4Operation::GetTargetClass() {
    // Called for its side effect: target_ is null until the kind has been computed.
    GetOpType();
    return target_;
}

ZTXData D4Operation::DefaultArgument(const D4Operand& operand) const {
    if (operand.GetRole() == D4Operand::kCompany) {
        // The company number is known only to a D4Connection. With another kind of connection, or
        // one without a number, the company operand falls back on its own default.
        const auto* connection = dynamic_cast<const D4Connection*>(&manager_.GetConnection());
        const ZTXData* company = connection != nullptr ? connection->GetCompanyNumber() : nullptr;
        if (company != nullptr) {
            return *company;
        }
    }
    return operand.DefaultValue();
}

void D4Operation::AsParameters(ZTXCollection<ZTXParameter>& parameters) const {
    // Parameters are added in operand order, and Call with service parameters relies on that order
    // to pair each input with its operand.
    for (const auto& operand : operands_) {
        ULONG flags = ParameterFlags(operand->GetScope());
        // A mandatory input has no value until the caller gives it one: a
        // default in its place would run the call with a value that nobody
        // gave, such as order 0.
        ZTXData value;
        if (!operand->IsMandatory()) {
            value = DefaultArgument(*operand);
            // An Out operand is never mandatory, so it gets a default value too, but it is no
            // input and is not marked optional.
            if (operand->GetScope() != D4Operand::kOut) {
                flags |= ZTXParameter::kOptional;
            }
        }
        parameters.Add(
            ZTXParameter(operand->GetName(), flags, operand->GetType().GetType(), value));
    }
    // The return value comes after the operands' parameters and starts as null; an operation with
    // an empty return type describes none.
    if (returnType_.GetType() != ZTX::kEmpty) {
        parameters.Add(ZTXParameter(kReturnValue, ZTXParameter::kReturnValue, returnType_.GetType(),
                                    ZTXData(LONG{0}, ZTX::kNull)));
    }
}

bool D4Operation::MatchCondition(const D4ParsedCondition& condition) const {
    // A condition without pairs matches. Names must be those of the operands themselves: a bare
    // "OrderDate" that ParseCondition would spread over "fromOrderDate" and "toOrderDate" does not
    // match here.
    return std::all_of(condition.pairs.begin(), condition.pairs.end(),
                       [this](const auto& pair) { return GetInOperand(pair.first) != nullptr; });
}

D4Operation::Arguments D4Operation::ParseCondition(const D4ParsedCondition& condition,
                                                   bool report) {
    // Conversions below may report errors on the global list without returning a failure, so the
    // count before them is kept for the comparison at the end.
    const unsigned errorsBefore = ZTXAdapter::gGetErrorCount();

    Arguments arguments;
    arguments.valid = condition.valid;
    // Every argument starts at its default and the pairs then overwrite some of them. As the Out
    // operands come last, the index in `values` equals the operand's position, which the
    // assignments below depend on.
    for (const auto& operand : operands_) {
        if (operand->GetScope() == D4Operand::kOut) {
            continue;
        }
        arguments.values.push_back(DefaultArgument(*operand));
    }

    const OperationType type = GetOpType();
    const bool list = type == kList || type == kLibraryList;
    for (const auto& [name, text] : condition.pairs) {
        const ZTXData given(text);
        // An Out operand has no argument value to take the text: it is
        // refused like a name the operation does not know.
        if (const D4Operand* operand = GetInOperand(name)) {
            arguments.values[operand->GetPosition()] = given.As(operand->GetType().GetType());
            continue;
        }
        // For a list, a name that is no operand may stand for a range: "OrderDate" sets both
        // "fromOrderDate" and "toOrderDate" to the same value, which narrows the range to it. Both
        // ends must exist, and they are sought by prefix only.
        const D4Operand* from = list ? GetInOperand(D4Operand::fromPrefix + name) : nullptr;
        const D4Operand* to = list ? GetInOperand(D4Operand::toPrefix + name) : nullptr;
        if (from != nullptr && to != nullptr) {
            // Read once: a value that is none is told once, not once for
            // each end of the range.
            const ZTXData bound = given.As(from->GetType().GetType());
            arguments.values[from->GetPosition()] = bound;
            // A null bound is copied as it is; any other is converted again, since the two ends
            // may differ in type.
            arguments.values[to->GetPosition()] =
                bound.IsNull() ? bound : bound.TryAs(to->GetType().GetType());
            continue;
        }
        // Without `report`, an unknown name is passed over and the result can still be valid.
        if (report) {
            ZTXAdapter::gAddError(
                ZTXErrorStr(kOperationSource, __LINE__, 3028, D4Adapter::GetMessage(12036, name)));
            arguments.valid = false;
        }
    }

    // Checked after all pairs, so that only operands that neither a default nor the condition
    // filled are reported, each by its name.
    for (std::size_t index = 0; index < arguments.values.size(); ++index) {
        if (arguments.values[index].IsEmpty()) {
            ZTXAdapter::gAddError(
                ZTXErrorStr(kOperationSource, __LINE__, 3028,
                            D4Adapter::GetMessage(12037, operands_[index]->GetName())));
            arguments.valid = false;
        }
    }
    // Catches an error that was put on the list without clearing `valid`, such as one from a
    // conversion.
    if (ZTXAdapter::gGetErrorCount() != errorsBefore) {
        arguments.valid = false;
    }
    return arguments;
}

void D4Operation::Order(const ZTXKey& key, const std::vector<ZTXData>& keyValues,
                        std::vector<ZTXData>& values) const {
    values.clear();
    for (const auto& operand : operands_) {
        if (operand->GetScope() == D4Operand::kOut) {
            continue;
        }
        // A key value the caller did not give counts as absent rather
        // than being read past the end of the values.
        const unsigned order = operand->GetKeyOrder(key);
        values.push_back(order < keyValues.size() ? keyValues[order] : operand->DefaultValue());
    }
}

IDispatchPtr D4Operation::Call(const std::vector<ZTXData>& values) {
    ZTXConnection& connection = manager_.GetConnection();
    try {
        // A manager that fails to start is reported as a failed call, with
        // the layer's last exception, like the call itself.
        IDispatch* object = manager_.GetInterface();
        const auto* d4Connection = dynamic_cast<const D4Connection*>(&connection);
        // The time-out is sent again ahead of each call made here, so a changed value on the
        // connection takes effect with the next call.
        if (d4Connection != nullptr) {
            DispatchCall(object, manager_.GetDispatchId(D4Manager::kSetTimeOut), void_tag,
                         d4Connection->GetTimeout());
        }
        const OperationType type = GetOpType();
        if (type == kLibraryList) {
            return manager_.invoke(dispid_, *this, values);
        }
        if (type == kLibraryShow) {
            return CallDllShow(values);
        }
        // Every other library call is a service, called like any operation.
        return manager_.invoke(dispid_, *this, values);
    } catch (const ZTXCommFailureException&) {
        throw;
    } catch (const com::Error& error) {
        // A raw COM error is first wrapped together with the operation's name, after which both
        // kinds of COM error take the same path: mapped to a status, then completed by the
        // manager.
        const ZTXCOMExceptionWithStack wrapped = ZTXComException(error, name_);
        throw GetStatus(wrapped,
                        ZTXD4MapComStatus(kOperationSource, __LINE__, wrapped, &connection));
    } catch (const ZTXCOMExceptionWithStack& error) {
        throw GetStatus(error, ZTXD4MapComStatus(kOperationSource, __LINE__, error, &connection));
    }
}

IDispatchPtr D4Operation::Call(ZTXCollection<ZTXParameter>& parameters) {
    std::vector<ZTXData> values;
    // Walks the operands in step with the input parameters; parameters that are no input are
    // skipped without moving it on.
    auto operand = operands_.begin();
    for (const ZTXParameter& parameter : parameters) {
        if ((parameter.GetFlags() & ZTXParameter::kInput) == 0) {
            continue;
        }
        while (operand != operands_.end() && (*operand)->GetScope() == D4Operand::kOut) {
            ++operand;
        }
        // An optional input given as null is left to the adapter, as the
        // service describes it: the call takes its default.
        const bool defaulted =
            operand != operands_.end() && !(*operand)->IsMandatory() && parameter.Value().IsNull();
        values.push_back(defaulted ? DefaultArgument(**operand) : parameter.Value());
        if (operand != operands_.end()) {
            ++operand;
        }
    }
    IDispatchPtr result = Call(values);
    const ZTXData null(LONG{0}, ZTX::kNull);
    D4Class* returned = returnType_.GetClass();
    // An InOut parameter has the input flag and so keeps the caller's value here; pure outputs and
    // the return value become null.
    if (!result || returned == nullptr) {
        for (unsigned index = 0; index < parameters.GetNbElement(); ++index) {
            ZTXParameter& parameter = parameters.GetAt(index);
            if ((parameter.GetFlags() & ZTXParameter::kInput) == 0) {
                parameter.Set(null);
            }
        }
        return result;
    }
    // The class looks up its dispatch ids on the result before the loop reads attributes from it.
    returned->GetDispatchInfo(result.Get());
    for (unsigned index = 0; index < parameters.GetNbElement(); ++index) {
        ZTXParameter& parameter = parameters.GetAt(index);
        if ((parameter.GetFlags() & kOutput) != 0) {
            // An output whose name matches no attribute of the result keeps the value it had.
            if (D4Attribute* attribute = returned->GetAttribute(parameter.Name())) {
                parameter.Set(D4Object::GetDataS(result.Get(), *attribute));
            }
        }
        if ((parameter.GetFlags() & ZTXParameter::kReturnValue) != 0) {
            parameter.Set(ZTXData(returned->NewObject(result.Get(), false, D4Object::kNoDelta)));
        }
    }
    return result;
}

IDispatchPtr D4Operation::CallDllShow(const std::vector<ZTXData>& values) {
    // Goes down the levels that LibraryShowClass describes: from the result to the object it
    // holds, then to the object inside that one. A null at any level ends the descent with null.
    const IDispatchPtr result = manager_.invoke(dispid_, *this, values);
    if (!result) {
        return IDispatchPtr();
    }
    D4Class* outer = returnType_.GetClass();
    const IDispatchPtr middle = ReadOnlyAttribute(outer, result.Get());
    if (!middle) {
        return IDispatchPtr();
    }
    // The attribute cannot be null here: ReadOnlyAttribute gave `middle` only because `outer` has
    // a single object attribute.
    return ReadOnlyAttribute(OnlyObjectAttribute(outer)->GetD4Type().GetClass(), middle.Get());
}

IDispatchPtr D4Operation::Call(const std::vector<std::vector<ZTXData>>& tuples) {
    IDispatch* object = manager_.GetInterface();
    // The "add" calls gather the tuples in the manager and their own results are dropped;
    // getIterator has to come last to cover them all. Both methods must exist, which
    // MultipleCallImplemented tells beforehand.
    for (const std::vector<ZTXData>& tuple : tuples) {
        manager_.invoke(addDispid_, *this, tuple);
    }
    return DispatchCall(object, manager_.GetDispatchId(D4Manager::kGetIterator), IDispatchPtr_tag);
}

bool D4Operation::MultipleCallImplemented() {
    // Init has to come first, because the ids compared below are -1 until they have been looked
    // up.
    manager_.Init();
    return manager_.GetDispatchId(D4Manager::kGetIterator) != -1 && addDispid_ != -1;
}

ZTXIterator D4Operation::GetIterator(const std::vector<ZTXData>& values, LONG fetchSize) {
    // Also computes the kind for the switch below. An operation of kind kOther has no target and
    // ends here.
    D4Class* target = GetTargetClass();
    if (target == nullptr) {
        return ZTXIterator();
    }
    switch (GetOpType()) {
        case kList:
            return (new D4ListIterator(*target, *this, values, fetchSize))->NewIterator();
        case kShow:
        case kLibraryShow:
            return (new D4ShowIterator(*target, *this, values))->NewIterator();
        case kLibraryList:
            return (new D4DllListIterator(*target, *this, values, fetchSize))->NewIterator();
        // Reached by net changes, which need the overload that takes a delta, and by other library
        // calls, which have a target class but no iterator.
        default:
            return ZTXIterator();
    }
}

ZTXIterator D4Operation::GetIterator(ZTXDelta& delta, const std::vector<ZTXData>& values,
                                     LONG fetchSize) {
    D4Class* target = GetTargetClass();
    // The iterator draws on the delta's walk through its requests, so a delta that does not also
    // implement D4RequestWalk is refused, as is an operation without a target class.
    auto* walk = dynamic_cast<D4RequestWalk*>(&delta);
    if (target == nullptr || walk == nullptr) {
        ReportNoIterator(__LINE__);
        return ZTXIterator();
    }
    return (new D4NetChangeIterator(*target, *this, *walk, values, fetchSize))->NewIterator();
}

void D4Operation::ReportNoIterator(unsigned line) const {
    // The line comes from the caller, so the status points to the place that gave up rather than
    // to this helper.
    ZTXStatus status = ZTXError(kOperationSource, line, 3011);
    status.SetContext(u"Operation", ZTXData(name_));
    ZTXAdapter::gAddError(status);
}

ZTXStatus D4Operation::GetStatus(const ZTXCOMExceptionWithStack& error, const ZTXStatus& status) {
    return manager_.GetStatus(error, status);
}

void D4Operation::Dump(std::ostream& out, bool verbose) const {
    if (!verbose) {
        out << KCString(name_).AsUTF8() << " has " << operands_.size() << " operand(s)"
            << std::endl;
        return;
    }
    returnType_.Dump(out);
    out << " " << KCString(name_).AsUTF8() << "(";
    for (std::size_t i = 0; i < operands_.size(); ++i) {
        // Commas lead each line after the first, and an operation without operands prints its
        // brackets with nothing between them but a line break.
        out << (i == 0 ? "\n      " : "\n    , ");
        operands_[i]->Dump(out);
    }
    out << "\n)" << std::endl;
}
