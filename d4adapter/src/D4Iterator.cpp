/*
 * Walks what the operations return through COM dispatch and gives the framework one object per
 * vGetNext. The end of a walk is itself an error status, 3051, which callers must tell from a real
 * failure. A step that calls the layer first sets its state to a finished one and puts it right
 * only once an object is in hand, all inside D4Guard, which turns exceptions other than a lost
 * connection into a status. The iterators keep references to their class and operation, so both
 * must outlive them.
 */
#include "D4Iterator.h"

#include <utility>

#include "D4Adapter.h"
#include "D4Class.h"
#include "D4Connection.h"
#include "D4Guard.h"
#include "D4Object.h"
#include "D4Operand.h"
#include "D4Operation.h"

namespace {

constexpr char16_t kIteratorSource[] = u"D4Iterator";
constexpr LONG kIteratorEndOfData = 3051;
constexpr LONG kUnexpectedData = 3059;
constexpr LONG kDefaultSetSize = 50;

const char* const kEnumerationMethods[] = {"hasMoreElements", "nextElement", "setFetchSize"};

ZTXStatus EndOfData(unsigned line) {
    return ZTXError(kIteratorSource, line, kIteratorEndOfData);
}

// The net change walk depends on this test: 3051 moves it to the next request, while another error
// goes straight to the caller.
bool IsEndOfData(const ZTXStatus& status) {
    return status.IsError() && status.GetCode() == kIteratorEndOfData;
}

}  // namespace

// ---- D4Enumeration

D4Enumeration::D4Enumeration(IDispatchPtr enumeration) : enumeration_(std::move(enumeration)) {
    if (!enumeration_) {
        return;
    }
    ids_[kHasMoreElements] = GetIDsOfNames(enumeration_.Get(), kEnumerationMethods[0], false);
    ids_[kNextElement] = GetIDsOfNames(enumeration_.Get(), kEnumerationMethods[1], false);
    // The last argument lets this lookup miss. An id of -1 then makes hintNextBufferSize do
    // nothing.
    ids_[kSetFetchSize] = GetIDsOfNames(enumeration_.Get(), kEnumerationMethods[2], true);
}

bool D4Enumeration::hasMoreElements() {
    // The null test comes first, so an operation that returned no enumeration reads as an empty
    // list instead of a call on a null pointer.
    return enumeration_ && DispatchCall(enumeration_.Get(), ids_[kHasMoreElements], bool_tag);
}

IDispatchPtr D4Enumeration::nextElement() {
    // Has no null test of its own: call it only after hasMoreElements has returned true.
    return DispatchCall(enumeration_.Get(), ids_[kNextElement], IDispatchPtr_tag);
}

ZTXObject D4Enumeration::nextElement(D4Class& owner) {
    return owner.NewObject(nextElement().Get(), false, D4Object::kNoDelta);
}

void D4Enumeration::hintNextBufferSize(LONG count) {
    if (count > 0 && enumeration_ && ids_[kSetFetchSize] != -1) {
        DispatchCall(enumeration_.Get(), ids_[kSetFetchSize], void_tag, count);
    }
}

// ---- D4IteratorBase

ZTXData D4IteratorBase::vGetData(unsigned attribute) const {
    return current_.GetData(attribute);
}

// ---- D4EnumerationIterator, D4ListIterator, D4ArrayIterator

D4EnumerationIterator::D4EnumerationIterator(D4Class& target, D4Operation& operation,
                                             LONG fetchSize)
    : D4IteratorBase(&target), operation_(operation), target_(target), fetchSize_(fetchSize) {}

ZTXStatus D4EnumerationIterator::vGetNext() {
    // Cleared before anything can return, so that after the end or a failure vGetObject does not
    // still give the previous object.
    current_ = ZTXObject();
    if (state_ == kExhausted) {
        return EndOfData(__LINE__);
    }
    // Remembered here because the next statement overwrites the state it is taken from.
    const bool call = state_ == kNotCalled;
    // Exhausted until the step has an object, so that a failed step ends
    // the walk.
    state_ = kExhausted;
    const ZTXStatus status = D4Guard(kIteratorSource, target_.GetConnection(), [&] {
        if (call) {
            enumeration_ = D4Enumeration(CallOperation());
            // The hint goes out before the first hasMoreElements, so that it can already apply to
            // the first elements fetched.
            enumeration_.hintNextBufferSize(fetchSize_);
        }
        if (enumeration_.hasMoreElements()) {
            current_ = enumeration_.nextElement(target_);
            state_ = kOnObject;
        }
    });
    if (status.IsError()) {
        return status;
    }
    // Without an error, a state still at kExhausted means that hasMoreElements said no.
    return state_ == kOnObject ? ZTXStatus() : EndOfData(__LINE__);
}

ZTXStatus D4EnumerationIterator::vReset() {
    current_ = ZTXObject();
    // Dropping the enumeration is not enough to start over: kNotCalled is what makes the next step
    // call the operation again, with the same stored values.
    enumeration_ = D4Enumeration();
    state_ = kNotCalled;
    return ZTXStatus();
}

D4ListIterator::D4ListIterator(D4Class& target, D4Operation& operation, std::vector<ZTXData> values,
                               LONG fetchSize)
    : D4EnumerationIterator(target, operation, fetchSize), values_(std::move(values)) {}

IDispatchPtr D4ListIterator::CallOperation() {
    return operation_.Call(values_);
}

D4ArrayIterator::D4ArrayIterator(D4Class& target, D4Operation& operation,
                                 std::vector<std::vector<ZTXData>> tuples, LONG fetchSize)
    : D4EnumerationIterator(target, operation, fetchSize), tuples_(std::move(tuples)) {}

IDispatchPtr D4ArrayIterator::CallOperation() {
    // Hands over the tuples of all keys in one call; the walk then sees a single enumeration, as
    // for a list.
    return operation_.Call(tuples_);
}

// ---- D4ShowIterator

D4ShowIterator::D4ShowIterator(D4Class& target, D4Operation& operation,
                               const std::vector<ZTXData>& values)
    : D4IteratorBase(&target) {
    // The call is made here and not at the first step, so a lost connection, which D4Guard passes
    // on, leaves the constructor as an exception.
    const ZTXStatus status = D4Guard(kIteratorSource, target.GetConnection(), [&] {
        object_ = target.NewObject(operation.Call(values).Get(), false, D4Object::kNoDelta);
    });
    if (status.IsError()) {
        ZTXAdapter::gAddError(status);
    }
    // After a failed call, or one that gave no valid object, the iterator starts out done and its
    // first step returns 3051.
    done_ = !object_.IsValid();
}

ZTXStatus D4ShowIterator::vGetNext() {
    if (done_) {
        current_ = ZTXObject();
        return EndOfData(__LINE__);
    }
    // Set before the object is delivered, so the second step ends the walk. vReset clears it again
    // only if there is an object to repeat.
    done_ = true;
    current_ = object_;
    return ZTXStatus();
}

ZTXStatus D4ShowIterator::vReset() {
    current_ = ZTXObject();
    done_ = !object_.IsValid();
    return ZTXStatus();
}

// ---- D4DllListIterator

D4DllListIterator::D4DllListIterator(D4Class& target, D4Operation& operation,
                                     std::vector<ZTXData> values, LONG setSize)
    : D4IteratorBase(&target),
      target_(target),
      operation_(operation),
      values_(std::move(values)),
      setSize_(setSize),
      setComplete_(D4Operand::setCompleteNo) {
    // The size falls back in two stages. With a setSize of 0 and a connection batch size of 200 it
    // becomes 200; if the batch size is 0 too, or the connection is not a D4Connection, it becomes
    // 50.
    if (setSize_ <= 0) {
        const auto* connection = dynamic_cast<const D4Connection*>(target.GetConnection());
        setSize_ = connection != nullptr ? connection->GetBatchSize() : 0;
    }
    if (setSize_ <= 0) {
        setSize_ = kDefaultSetSize;
    }
    // Each of these may come back null when the operation has no such operand; Store then leaves
    // the values alone.
    setSizeOperand_ = operation.GetInOperand(D4Operand::setSizeName);
    callIdOperand_ = operation.GetInOperand(D4Operand::callIDName);
    setCompleteOperand_ = operation.GetInOperand(D4Operand::setCompleteName);
    resultClass_ = operation.GetReturnType().GetClass();
    if (resultClass_ != nullptr) {
        callIdAttribute_ = resultClass_->GetAttribute(ZTXString(D4Operand::callIDName));
        setCompleteAttribute_ = resultClass_->GetAttribute(ZTXString(D4Operand::setCompleteName));
        // The result's set is recognised by type, not by name: the first attribute that holds an
        // object is taken, and the loop stops there.
        for (unsigned i = 0; i < resultClass_->GetNbAttribute() && setAttribute_ == nullptr; ++i) {
            D4Attribute* attribute = resultClass_->GetAttribute(i);
            if (attribute->GetD4Type().GetType() == ZTX::kObject) {
                setAttribute_ = attribute;
            }
        }
    }
    D4Class* setClass = setAttribute_ != nullptr ? setAttribute_->GetD4Type().GetClass() : nullptr;
    if (setClass != nullptr && setClass->GetNbAttribute() > 0) {
        // The set's first attribute is taken as its elements; Fetch asks it for the size and
        // NextElement for one element at a time.
        elementAttribute_ = setClass->GetAttribute(0u);
    }
    // Stored once, since the size stays the same for every batch. The call identifier and the
    // completion mark change, so Call stores them anew each time.
    Store(setSizeOperand_, ZTXData(setSize_, ZTX::kInteger));
}

// Release may still call the operation, so the operation, the class and its connection must be
// alive when the iterator is destroyed.
D4DllListIterator::~D4DllListIterator() {
    // Nothing may leave a destructor: even a lost connection is only told.
    try {
        const ZTXStatus status =
            D4Guard(kIteratorSource, target_.GetConnection(), [&] { Release(); });
        if (status.IsError()) {
            ZTXAdapter::gAddError(status);
        }
    } catch (const ZTXStatus& status) {
        ZTXAdapter::gAddError(status);
    } catch (...) {
        ZTXAdapter::gAddError(
            ZTXErrorStr(kIteratorSource, __LINE__, kUnexpectedData, operation_.GetName()));
    }
}

void D4DllListIterator::Store(const D4Operand* operand, ZTXData value) {
    // A position beyond the values given is ignored rather than made room for.
    if (operand != nullptr && operand->GetPosition() < values_.size()) {
        values_[operand->GetPosition()] = std::move(value);
    }
}

ZTXStatus D4DllListIterator::vGetNext() {
    current_ = ZTXObject();
    // The default case is kCallDue, the state a failed call or element leaves behind: the walk
    // stays ended until vReset.
    switch (state_) {
        case kNotCalled:
            return Call();
        case kInBatch:
            return NextElement();
        default:
            return EndOfData(__LINE__);
    }
}

ZTXStatus D4DllListIterator::Call() {
    state_ = kCallDue;
    // Reached from NextElement when a batch is used up. Only setCompleteNo promises another batch;
    // any other mark ends the walk without a call.
    if (setComplete_ != D4Operand::setCompleteNo) {
        return EndOfData(__LINE__);
    }
    // The first call carries identifier 0; later ones send back the one the library gave with the
    // previous batch, which is how it knows the set to continue.
    Store(callIdOperand_, ZTXData(callId_, ZTX::kInteger));
    Store(setCompleteOperand_, ZTXData(setComplete_));
    // Fetch sets the count only when it gets a set, so a count left from the previous batch would
    // make NextElement read elements that are not there.
    index_ = 0;
    count_ = 0;
    bool returned = false;
    const ZTXStatus status =
        D4Guard(kIteratorSource, target_.GetConnection(), [&] { Fetch(returned); });
    if (status.IsError()) {
        return status;
    }
    const bool more = setComplete_ == D4Operand::setCompleteNo;
    // While more is to come, the batch needs an identifier and at least one element; otherwise the
    // mark must be setCompleteYes. Identifier 7 with 50 elements and "no" passes, and so does
    // identifier 0 with no elements and "yes", an empty list. Identifier 7 with no elements and
    // "no" is refused, as NextElement and Call could otherwise go on calling each other without
    // delivering anything.
    const bool expected = returned && (callId_ != 0 || !more) && (count_ > 0 || !more) &&
                          (more || setComplete_ == D4Operand::setCompleteYes);
    if (!expected) {
        ZTXStatus unexpected =
            ZTXErrorStr(kIteratorSource, __LINE__, kUnexpectedData,
                        u"List operation \"" + target_.GetName() + u"." + operation_.GetName() +
                            u"\" returned unexpected data.");
        unexpected.SetContext(u"bd", ZTXData(returned));
        unexpected.SetContext(u"callId", ZTXData(callId_, ZTX::kInteger));
        unexpected.SetContext(u"setComplete", ZTXData(setComplete_));
        unexpected.SetContext(u"size", ZTXData(count_, ZTX::kInteger));
        // The next step ends the walk rather than asking again.
        count_ = 0;
        setComplete_ = D4Operand::setCompleteYes;
        return unexpected;
    }
    // For an empty last batch NextElement finds index 0 not below count 0 and comes back to Call,
    // which now returns 3051.
    return NextElement();
}

void D4DllListIterator::Fetch(bool& returned) {
    const IDispatchPtr result = operation_.Call(values_);
    returned = static_cast<bool>(result);
    if (!returned || resultClass_ == nullptr || callIdAttribute_ == nullptr ||
        setCompleteAttribute_ == nullptr || setAttribute_ == nullptr ||
        elementAttribute_ == nullptr) {
        // A result the iterator cannot read is one it did not expect.
        returned = false;
        return;
    }
    // The dispatch information is taken from the result before the first dispatch id is used on
    // it; the set below follows the same order.
    resultClass_->GetDispatchInfo(result.Get());
    callId_ = DispatchCall(result.Get(), callIdAttribute_->GetDispID(D4Attribute::kGet), long_tag);
    setComplete_ =
        DispatchCall(result.Get(), setCompleteAttribute_->GetDispID(D4Attribute::kGet), string_tag);
    set_ =
        DispatchCall(result.Get(), setAttribute_->GetDispID(D4Attribute::kGet), IDispatchPtr_tag);
    // A null set is no failure here: the count stays 0, which Call accepts only with
    // setCompleteYes.
    if (set_) {
        setAttribute_->GetD4Type().GetClass()->GetDispatchInfo(set_.Get());
        count_ =
            DispatchCall(set_.Get(), elementAttribute_->GetDispID(D4Attribute::kSize), long_tag);
    }
}

ZTXStatus D4DllListIterator::NextElement() {
    // With 50 elements the indexes run from 0 to 49; the step that finds index 50 fetches the next
    // batch or ends the walk.
    if (index_ >= count_) {
        return Call();
    }
    // Stands until the object is made, so a failure in reading the element ends the walk.
    state_ = kCallDue;
    const ZTXStatus status = D4Guard(kIteratorSource, target_.GetConnection(), [&] {
        const IDispatchPtr element =
            DispatchCall(set_.Get(), elementAttribute_->GetDispID(D4Attribute::kGetAt),
                         IDispatchPtr_tag, index_);
        ++index_;
        current_ = target_.NewObject(element.Get(), false, D4Object::kNoDelta);
        state_ = kInBatch;
    });
    return status;
}

void D4DllListIterator::Release() {
    // Worked out before the fields below are cleared. The library is told only if the walk stopped
    // inside a batch with more to come; after setCompleteYes no call is made.
    const bool held = state_ == kInBatch && setComplete_ == D4Operand::setCompleteNo;
    current_ = ZTXObject();
    set_ = IDispatchPtr();
    state_ = kNotCalled;
    index_ = 0;
    count_ = 0;
    // Kept aside because the member goes back to 0 before the call that still needs it. All fields
    // are reset first, so even if that call fails the iterator is ready for a new walk.
    const LONG callId = callId_;
    callId_ = 0;
    setComplete_ = D4Operand::setCompleteNo;
    if (held) {
        Store(callIdOperand_, ZTXData(callId, ZTX::kInteger));
        Store(setCompleteOperand_, ZTXData(ZTXString(D4Operand::setCompleteEnd)));
        // Only the message matters, so the result is dropped. The end mark left in the values does
        // no harm: Call overwrites it before the next fetch.
        operation_.Call(values_);
    }
}

ZTXStatus D4DllListIterator::vReset() {
    // A failed release is returned to the caller, although the iterator itself has been reset by
    // then.
    return D4Guard(kIteratorSource, target_.GetConnection(), [&] { Release(); });
}

// ---- D4NetChangeIterator

D4NetChangeIterator::D4NetChangeIterator(D4Class& target, D4Operation& operation,
                                         D4RequestWalk& walk, std::vector<ZTXData> values,
                                         LONG fetchSize)
    : D4IteratorBase(walk.GetDelta().GetDeltaClassP()),
      target_(target),
      operation_(operation),
      walk_(walk),
      values_(std::move(values)),
      fetchSize_(fetchSize) {}

ZTXStatus D4NetChangeIterator::vGetNext() {
    // Checked only before the first call: vReset leaves kCallAgain, not kNeverCalled, so later
    // walks skip it.
    if (state_ == kNeverCalled && walk_.GetRequestNumber() == 0) {
        return ZTXFatalStr(kIteratorSource, __LINE__, -1, D4Adapter::GetMessage(12075));
    }
    // One call can pass over several requests without changes. With the client at 3 and the server
    // at 5, and a number that goes up by one, requests 3, 4 and 5 are walked, and the end is
    // reported only after 5.
    ZTXStatus status = Step();
    while (IsEndOfData(status)) {
        const LONG request = walk_.GetRequestNumber();
        // A request number below 0 names no request: walking up from it
        // would ask for requests that never were, as many as it is far
        // from 0.
        if (request < 0 || request >= walk_.GetServerRequestNumber()) {
            walk_.UpdateFromField();
            return status;
        }
        walk_.IncRequestNumber();
        if (walk_.GetRequestNumber() <= request) {
            // A number that does not move would walk the same request for
            // ever.
            return status;
        }
        // Where the operation takes its request number, not where it
        // usually stands: the metadata does not fix the operands' order.
        const D4Operand* operand = operation_.GetInOperand(D4Operand::requestNumberName);
        if (operand != nullptr && operand->GetPosition() < values_.size()) {
            values_[operand->GetPosition()] = ZTXData(walk_.GetRequestNumber(), ZTX::kInteger);
        }
        // Moves the state from kExhausted to kCallAgain; without it Step would return 3051 at once
        // and the new request would be passed over without a call.
        vReset();
        status = Step();
    }
    return status;
}

ZTXStatus D4NetChangeIterator::Step() {
    current_ = ZTXObject();
    if (state_ == kExhausted) {
        return EndOfData(__LINE__);
    }
    // True both for the first call and for the one after a reset; only an enumeration already on
    // an object is carried on.
    const bool call = state_ != kOnObject;
    state_ = kExhausted;
    const ZTXStatus status = D4Guard(kIteratorSource, target_.GetConnection(), [&] {
        if (call) {
            enumeration_ = D4Enumeration(operation_.Call(values_));
            enumeration_.hintNextBufferSize(fetchSize_);
        }
        if (enumeration_.hasMoreElements()) {
            TakeChange(enumeration_.nextElement().Get());
            // Set after TakeChange, so a change that cannot be turned into a delta object ends
            // this enumeration.
            state_ = kOnObject;
        }
    });
    if (status.IsError()) {
        return status;
    }
    return state_ == kOnObject ? ZTXStatus() : EndOfData(__LINE__);
}

void D4NetChangeIterator::TakeChange(IDispatch* element) {
    ZTXDelta& delta = walk_.GetDelta();
    switch (target_.GetDeltaType(element)) {
        case ZTXDeltaObject::kDeleted: {
            // A deleted object has only a state before, which is read from the element's previous
            // object; the side after stays empty.
            const ZTXObject before = target_.NewObject(target_.GetPrevious(element).Get(), false,
                                                       ZTXDeltaObject::kNoChange);
            current_ = delta.NewObject(ZTXDeltaObject::kDeleted, before, ZTXObject());
            break;
        }
        case ZTXDeltaObject::kInserted: {
            const ZTXObject after = target_.NewObject(element, false, ZTXDeltaObject::kNoChange);
            current_ = delta.NewObject(ZTXDeltaObject::kInserted, ZTXObject(), after);
            break;
        }
        default: {
            // Both sides of an update are made from the same element, so the delta type passed
            // along is all that tells NewObject which of the two is wanted.
            const ZTXObject after = target_.NewObject(element, false, ZTXDeltaObject::kInserted);
            const ZTXObject before = target_.NewObject(element, false, ZTXDeltaObject::kDeleted);
            current_ = delta.NewObject(ZTXDeltaObject::kUpdated, before, after);
            break;
        }
    }
}

ZTXStatus D4NetChangeIterator::vReset() {
    current_ = ZTXObject();
    // Neither the request number nor the stored values are touched, so the next step calls again
    // for the request the walk has reached.
    enumeration_ = D4Enumeration();
    state_ = kCallAgain;
    return ZTXStatus();
}
