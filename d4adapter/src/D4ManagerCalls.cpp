// The life of a manager's COM object: its creation, the calls of its
// methods and operations, its transactions, and the statuses that its
// failures and the integration layer's last exception make.
#include <utility>

#include "ComClasses.h"
#include "D4Adapter.h"
#include "D4Connection.h"
#include "D4Manager.h"
#include "ZTXCommFailureException.h"

namespace {

constexpr char16_t kManagerCallsSource[] = u"D4Manager";
// These "java:" names are handed to BindToObject, which yields the integration layer's access
// objects: one for the kinds of change, one for the metadata of business objects.
constexpr char16_t kActionTypes[] = u"java:com.vorlan.d4.dqx1.dt.AccessForCom";
constexpr char16_t kMetadataAccess[] = u"java:com.vorlan.d4.dqx1.metadata.AccessForCom";
constexpr char16_t kMessageDescription[] = u"MessageDescription";
constexpr char16_t kOperation[] = u"Operation";
constexpr LCID kLocale = 2048;

// The method's DISPID is looked up by name at each call. Unlike the manager's own methods, whose
// DISPIDs are kept in dispids_, these calls go to many different objects: access objects,
// descriptors, exceptions and metadata members.
IDispatchPtr CallObject(IDispatch* object, const char* method) {
    return DispatchCall(object, GetIDsOfNames(object, method, false), IDispatchPtr_tag);
}

IDispatchPtr CallObject(IDispatch* object, const char* method, IDispatch* argument) {
    return DispatchCall(object, GetIDsOfNames(object, method, false), IDispatchPtr_tag, argument);
}

ZTXString CallText(IDispatch* object, const char* method) {
    return DispatchCall(object, GetIDsOfNames(object, method, false), string_tag);
}

// The elements of a one-dimensional array that a method returns, from its
// lower to its upper bound, each as a VARIANT of its own.
std::vector<com::Variant> Elements(IDispatch* object, const char* method) {
    // The VARIANT owns the array, so it has to outlive the loop that reads from `values`. A result
    // that is no array, or an array VARIANT without a SAFEARRAY, counts as an empty list rather
    // than a failure.
    const com::Variant array =
        DispatchCall(object, GetIDsOfNames(object, method, false), variant_tag);
    std::vector<com::Variant> elements;
    if ((array.Type() & VT_ARRAY) == 0 || array.Get().parray == nullptr) {
        return elements;
    }
    SAFEARRAY* values = array.Get().parray;
    const VARTYPE kind = array.Type() & VT_TYPEMASK;
    // These starting bounds describe an empty array: should a bound call fail and leave them
    // untouched, the loop from 0 to -1 runs no step. Both bounds are inclusive, so 0 and 2 give
    // three elements.
    LONG lower = 0;
    LONG upper = -1;
    SafeArrayGetLBound(values, 1, &lower);
    SafeArrayGetUBound(values, 1, &upper);
    for (LONG index = lower; index <= upper; ++index) {
        com::Variant element;
        if (kind == VT_VARIANT) {
            SafeArrayGetElement(values, &index, element.Out());
        } else if (kind == VT_DISPATCH) {
            // SafeArrayGetElement adds a reference to an object and makes a copy of a string, and
            // the element owns either from then on. The type is set only after success: until then
            // the VARIANT stays empty, and its destructor would otherwise release a pointer that
            // was never filled in.
            VARIANT* out = element.Out();
            if (SUCCEEDED(SafeArrayGetElement(values, &index, &out->pdispVal))) {
                out->vt = VT_DISPATCH;
            }
        } else if (kind == VT_BSTR) {
            VARIANT* out = element.Out();
            if (SUCCEEDED(SafeArrayGetElement(values, &index, &out->bstrVal))) {
                out->vt = VT_BSTR;
            }
        }
        // An element that could not be read, or whose kind is none of the three, is still added as
        // an empty VARIANT, so the result has as many entries as the array. Callers therefore test
        // the type of each entry.
        elements.push_back(std::move(element));
    }
    return elements;
}

// The pointer is borrowed: it holds no reference of its own and is valid only as long as `value`
// lives. Anything but an object gives null, which the callers skip.
IDispatch* AsObject(const com::Variant& value) {
    return value.Type() == VT_DISPATCH ? value.Get().pdispVal : nullptr;
}

// COM promises a stable identity only for an object's IUnknown; two IDispatch pointers to the same
// object may differ. Both sides are therefore brought to IUnknown before the comparison. Null
// equals nothing, not even another null, so a missing action type matches no kind of change.
bool SameObject(IDispatch* a, IDispatch* b) {
    if (a == nullptr || b == nullptr) {
        return false;
    }
    const com::Ptr<IUnknown> left{IDispatchPtr(a)};
    const com::Ptr<IUnknown> right{IDispatchPtr(b)};
    return left.Get() == right.Get();
}

// A descriptor's messages, joined with single blanks.
ZTXString Messages(IDispatch* descriptor) {
    ZTXString joined;
    bool first = true;
    for (const com::Variant& message : Elements(descriptor, "getMessage")) {
        if (!first) {
            joined += u' ';
        }
        first = false;
        // The length comes from the BSTR itself, so a text with embedded null characters is kept
        // whole. An element that is no text adds nothing after its blank: "a", an empty element
        // and "b" give "a", two blanks and "b".
        if (message.Type() == VT_BSTR && message.Get().bstrVal != nullptr) {
            joined.append(message.Get().bstrVal, SysStringLen(message.Get().bstrVal));
        }
    }
    return joined;
}

// One context per member of the business object that holds a value.
void AddMembers(ZTXStatus& status, IDispatch* businessObject) {
    IDispatchPtr metadata;
    bool described = true;
    try {
        const IDispatchPtr access = BindToObject(kMetadataAccess);
        metadata =
            CallObject(access.Get(), "metadataUtil_getBusinessObjectMetadata", businessObject);
    } catch (const ZTXCOMExceptionWithStack&) {
        described = false;
    } catch (const ZTXStatus&) {
        // The metadata's access object could not be bound: the members stay
        // untold, as when the layer cannot describe the object, rather than
        // the descriptors' statuses being lost with them.
        described = false;
    }
    if (!described) {
        status.SetContext(D4Adapter::GetMessage(12042), ZTXData(D4Adapter::GetMessage(12077)));
        return;
    }
    // The calls from here on are outside the try block above: a member that fails to give its name
    // or value ends the descriptor's status, and the failure travels up to AddLastException, which
    // adds it to the status being built.
    for (const com::Variant& member : Elements(metadata.Get(), "getMembers")) {
        IDispatch* described = AsObject(member);
        if (described == nullptr) {
            continue;
        }
        const IDispatchPtr value = CallObject(described, "getValue", businessObject);
        if (value) {
            status.SetContext(u"{" + getName(described) + u"}", ZTXData(toString(value.Get())));
        }
    }
}

// Which kind of change a descriptor reports.
struct ActionTypes {
    IDispatchPtr change;
    IDispatchPtr remove;
    IDispatchPtr insert;
};

// The kinds of change are objects of the layer, not numbers, so they are fetched once for each
// exception and later compared with a descriptor's action by identity.
ActionTypes GetActionTypes() {
    const IDispatchPtr access = BindToObject(kActionTypes);
    return {CallObject(access.Get(), "synchronizationActionType_CHANGE"),
            CallObject(access.Get(), "synchronizationActionType_DELETE"),
            CallObject(access.Get(), "synchronizationActionType_INSERT")};
}

// Makes the status of one descriptor: an error or a warning as the descriptor says, with a code
// and an operation name for the kind of change. Contexts then tell the messages, the field, the
// message code, the values of the object's members and its class.
ZTXStatus DescriptorStatus(IDispatch* descriptor, IDispatch* businessObject,
                           const ActionTypes& types) {
    const bool error =
        DispatchCall(descriptor, GetIDsOfNames(descriptor, "isError", false), bool_tag);
    const IDispatchPtr action = CallObject(descriptor, "getActionType");
    // Update is the starting assumption and also the answer for an action that is null or unknown.
    // An action identical to the insert type turns 3064 into 3038, one identical to the delete
    // type into 3037.
    LONG code = 3064;
    const char16_t* operation = u"update";
    if (SameObject(action.Get(), types.insert.Get())) {
        code = 3038;
        operation = u"insert";
    } else if (SameObject(action.Get(), types.remove.Get())) {
        code = 3037;
        operation = u"delete";
    }
    ZTXStatus status = error ? ZTXError(kManagerCallsSource, __LINE__, code) : ZTXWarning(code);
    status.SetContext(kOperation, ZTXData(operation));
    status.SetContext(kMessageDescription, ZTXData(Messages(descriptor)));
    status.SetContext(u"FieldName", ZTXData(CallText(descriptor, "getFieldName")));
    status.SetContext(u"MessageCode", ZTXData(CallText(descriptor, "getMessageCode")));
    AddMembers(status, businessObject);
    status.SetContext(u"VorlanClassName", ZTXData(getName(getClass(businessObject).Get())));
    return status;
}

// A descriptor with a business object gives a status of its own, added to `status`; one without an
// object only lends its messages to `status` as a context.
void HandleLastDQXException(IDispatch* exception, ZTXStatus& status) {
    const std::vector<com::Variant> descriptors = Elements(exception, "getDescriptors");
    const ActionTypes types = GetActionTypes();
    for (const com::Variant& element : descriptors) {
        IDispatch* descriptor = AsObject(element);
        if (descriptor == nullptr) {
            continue;
        }
        // The lookup is an optional one, with -1 for a method that the descriptor lacks. Such a
        // descriptor is treated like one whose business object is null.
        const DISPID getBusinessObject = GetIDsOfNames(descriptor, "getBusinessObject", true);
        const IDispatchPtr businessObject =
            getBusinessObject == -1 ? IDispatchPtr()
                                    : DispatchCall(descriptor, getBusinessObject, IDispatchPtr_tag);
        if (businessObject) {
            status.Add(DescriptorStatus(descriptor, businessObject.Get(), types));
        } else {
            status.SetContext(kMessageDescription, ZTXData(Messages(descriptor)));
        }
    }
}

// The failure of an operation's call as a COM error.  The code stays a
// failing HRESULT: a Java exception's own small code would not read as a
// failure, and the status would lose the error's description and source.
com::Error InvokeError(HRESULT hr, const EXCEPINFO& exception) {
    // Invoke fills in the EXCEPINFO only with DISP_E_EXCEPTION; for any other failure the HRESULT
    // is all there is to tell.
    if (hr != DISP_E_EXCEPTION) {
        return ZTXComError(hr);
    }
    // GetErrorInfo hands over the thread's pending error object and clears it. Attaching it here
    // releases it, so that an older error does not linger beside the one built below.
    IErrorInfo* previous = nullptr;
    GetErrorInfo(0, &previous);
    const auto discarded = com::Ptr<IErrorInfo>::Attach(previous);
    ICreateErrorInfo* raw = nullptr;
    if (FAILED(CreateErrorInfo(&raw))) {
        return com::Error(hr);
    }
    const auto created = com::Ptr<ICreateErrorInfo>::Attach(raw);
    created->SetDescription(exception.bstrDescription);
    created->SetSource(exception.bstrSource);
    created->SetHelpContext(exception.dwHelpContext);
    created->SetHelpFile(exception.bstrHelpFile);
    const com::Ptr<IErrorInfo> info(created);
    // A server's code of 5 has no failure bit, so `hr` is kept and the error carries
    // DISP_E_EXCEPTION; a code of 0x80004005 is a failure and is passed on as it is.
    return com::Error(FAILED(exception.scode) ? exception.scode : hr, info.Get(), true);
}

// The caller of Invoke owns the three strings. They may be freed only after InvokeError has copied
// them into its error object; SysFreeString accepts null, so strings the server left out need no
// test.
void ClearException(EXCEPINFO& exception) {
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
}

}  // namespace

// The order must match the enumeration Method, whose values index both this table and dispids_. A
// method that the COM object may lack belongs after "close", because GetDispatchInfo looks up the
// first kRequiredMethods names as required ones.
const char* const D4Manager::methodNames[kMethodCount] = {
    "getTimeOut",  "setTimeOut",          "initialize",  "add",
    "remove",      "synchronize",         "releaseAll",  "close",
    "getIterator", "setTransactionScope", "getWarnings", "setUserInfo"};

// The cast is not checked at run time: a manager works only with a connection that really is a
// D4Connection.
D4Connection& D4Manager::GetD4Connection() const {
    return static_cast<D4Connection&>(connection_);
}

void D4Manager::RegisterClasses() {
    // The loop changes the map it walks, so it has no step of its own in its head. A selection
    // class stays in ownedClasses_ and is also listed in allClasses_; any other class leaves
    // ownedClasses_. Of three classes with one selection class, ownedClasses_ keeps one and
    // allClasses_ ends with three.
    for (auto entry = ownedClasses_.begin(); entry != ownedClasses_.end();) {
        D4Class* owned = entry->second;
        if (IgnoreSelectionClass(entry->first)) {
            allClasses_[entry->first] = owned;
            owned->Disconnect();
            ++entry;
            continue;
        }
        // The connection holds the class from the moment it lists it.  Its
        // entry moves over rather than being copied: a library may hold a
        // hundred thousand classes.
        GetD4Connection().AddClass(owned);
        // The iterator moves on before its old entry is taken out, since extract invalidates the
        // iterator to the entry it takes. The pointer to the class is the same in both maps.
        allClasses_.insert(ownedClasses_.extract(entry++));
        owned->Register();
    }
    // The operations stay the property of operations_; the classes are given plain pointers to
    // them. An operation without a target class is left with the manager alone, as is one whose
    // kind is none of the four.
    for (auto& [name, operation] : operations_) {
        D4Class* target = operation->GetTargetClass();
        if (target == nullptr) {
            continue;
        }
        // The low four bits are the kind, whether a library is called or not.
        switch (operation->GetOpType() & 0x0F) {
            case D4Operation::kList:
                target->ListOperation(operation.get());
                break;
            case D4Operation::kShow:
                target->ShowOperation(operation.get());
                break;
            case D4Operation::kNetChange:
                target->NetChangeOperation(operation.get());
                break;
            case D4Operation::kOtherLibrary:
                target->ServiceOperation(operation.get());
                break;
            default:
                break;
        }
    }
}

ZTXStatus D4Manager::RemoveAllClasses() {
    ZTXStatus combined;
    for (auto& [name, owned] : ownedClasses_) {
        if (owned != nullptr) {
            combined.Add(owned->Disconnect());
        }
    }
    return combined;
}

void D4Manager::add(IDispatch* businessObject) {
    // The interface is asked for first, in a statement of its own: the DISPIDs are -1 until Init
    // has looked them up, so dispids_ must not be read before it. remove keeps the same order.
    IDispatch* object = GetInterface();
    DispatchCall(object, dispids_[kAdd], void_tag, businessObject);
}

void D4Manager::remove(IDispatch* businessObject) {
    IDispatch* object = GetInterface();
    DispatchCall(object, dispids_[kRemove], void_tag, businessObject);
}

// Needs object_ to be set. For the optional methods, those from "getIterator" on, a missing name
// leaves -1 in dispids_ instead of counting as a failure. The operations look up their own DISPIDs
// on the same object, which is why they have to be known before the object is first used.
void D4Manager::GetDispatchInfo() {
    for (int method = 0; method < kMethodCount; ++method) {
        dispids_[method] =
            GetIDsOfNames(object_.Get(), methodNames[method], method >= kRequiredMethods);
    }
    for (auto& [name, operation] : operations_) {
        operation->GetDispatchInfo(object_.Get());
    }
}

void D4Manager::Init() {
    if (object_) {
        return;
    }
    IDispatch* created = nullptr;
    const HRESULT hr = CoCreateInstance(clsid_, nullptr, CLSCTX_ALL, IDispatch::Iid,
                                        reinterpret_cast<void**>(&created));
    if (FAILED(hr)) {
        // The status names the manager, its library and its COM class in both spellings, so that a
        // missing registration can be traced to the component concerned. Nothing has been stored
        // in object_ yet, and the next use tries again.
        ZTXStatus status =
            ZTXD4MapComStatus(kManagerCallsSource, __LINE__, ZTXComError(hr), &connection_);
        status.SetContext(u"Name", ZTXData(name_));
        status.SetContext(u"Path", ZTXData(libraryPath_));
        status.SetContext(u"ProgID", ZTXData(CLSIDAsProgID(clsid_)));
        status.SetContext(u"CLSID", ZTXData(CLSIDAsString(clsid_)));
        throw ZTXSetComContext(hr, status, &connection_);
    }
    IDispatchPtr object = IDispatchPtr::Attach(created);
    // object_ is set before the setup is done because GetDispatchInfo reads it. The local pointer
    // holds a second reference, which keeps the object alive for the calls below.
    object_ = object;
    try {
        GetDispatchInfo();
        D4Connection& connection = GetD4Connection();
        DispatchCall(object.Get(), dispids_[kSetTimeOut], void_tag, connection.GetTimeout());
        // Without user information the object is neither told of a user nor added to the user
        // session; it then gets only its time-out and the component name.
        if (IDispatch* userInfo = connection.GetUserInfoIPR()) {
            DispatchCall(object.Get(), dispids_[kSetUserInfo], void_tag, userInfo);
            DispatchCall(connection.GetUserSessionIPR(), connection.GetAddManagerDISPID(), void_tag,
                         object.Get());
        }
        DispatchCall(object.Get(), dispids_[kInitialize], void_tag, connection.GetComponentName());
    } catch (...) {
        // A manager that could not be initialised is created again at its
        // next use, rather than used half-ready.
        object_ = nullptr;
        throw;
    }
}

void D4Manager::Exit() {
    if (!object_) {
        return;
    }
    // object_ is emptied before the call, so the manager counts as not started whatever close
    // does. The local pointer keeps the object alive during the call and lets go of it on return;
    // a later use of the manager creates a new object.
    const IDispatchPtr object = std::move(object_);
    object_ = nullptr;
    try {
        DispatchCall(object.Get(), dispids_[kClose], void_tag);
    } catch (...) {
        // The manager ends anyway; its close has nobody left to tell.
    }
}

// The pointer is borrowed from object_ and must not be used after Exit. Init returns at once when
// the object exists, so callers may ask for it each time.
IDispatch* D4Manager::GetInterface() {
    Init();
    return object_.Get();
}

IDispatchPtr D4Manager::invoke(DISPID id, const D4Operation& operation,
                               const std::vector<ZTXData>& values) {
    try {
        IDispatch* object = GetInterface();
        // There is one argument for each value. `at` counts the values and moves on only for
        // operands that are not Out, while `index` counts all operands. With three values, the
        // first goes to arguments[2] and the third to arguments[0].
        std::vector<com::Variant> arguments(values.size());
        std::size_t at = 0;
        for (unsigned index = 0; index < operation.GetNbOperand() && at < values.size(); ++index) {
            const D4Operand& operand = *operation.GetOperand(index);
            if (operand.GetScope() == D4Operand::kOut) {
                continue;
            }
            // Arguments travel last first.
            com::Variant& argument = arguments[values.size() - 1 - at];
            const ZTX::DataType type = operand.GetType().GetNativeType();
            try {
                operand.GetType().AsVariant(argument, values[at], operand.GetName());
            } catch (ZTXStatus& refused) {
                // The operand's name is added to the refusal on its way out, since the conversion
                // alone cannot tell the user which of several values was not accepted.
                refused.SetContext(D4Adapter::GetMessage(12057), ZTXData(operand.GetName()));
                throw;
            }
            // An object operand without a value is not sent empty: the method gets a new, blank
            // instance of the operand's class. E_NOINTERFACE is let through and leaves a null
            // object as the argument; any other failure ends the call.
            if (type == ZTX::kObject && argument.Type() == VT_EMPTY) {
                D4Class* owner = operand.GetType().GetClass();
                IDispatch* fresh = nullptr;
                const HRESULT hr =
                    CoCreateInstance(owner != nullptr ? owner->GetCLSID() : GUID{}, nullptr,
                                     CLSCTX_ALL, IDispatch::Iid, reinterpret_cast<void**>(&fresh));
                if (FAILED(hr) && hr != E_NOINTERFACE) {
                    throw ZTXComException(ZTXComError(hr), u"CoCreateInstance");
                }
                argument = com::Variant(fresh);
                // The VARIANT holds its own reference, so the one that came with the creation is
                // given back here.
                if (fresh != nullptr) {
                    fresh->Release();
                }
            }
            ++at;
        }
        // These are flat copies of the VARIANTs for the call. `arguments` still owns the strings
        // and objects they point to, so it must outlive Invoke, and the copies must not be
        // cleared.
        std::vector<VARIANT> raw;
        raw.reserve(arguments.size());
        for (com::Variant& argument : arguments) {
            raw.push_back(argument.Get());
        }
        DISPPARAMS parameters{raw.data(), nullptr, static_cast<UINT>(raw.size()), 0};
        com::Variant result;
        EXCEPINFO exception{};
        UINT badArgument = 0;
        const HRESULT hr = object->Invoke(id, IID_NULL, kLocale, DISPATCH_METHOD, &parameters,
                                          result.Out(), &exception, &badArgument);
        if (FAILED(hr)) {
            // The error takes its copies of the exception's strings before ClearException frees
            // them. The text of the call lists the values in the caller's order, not in the
            // reversed order of the arguments.
            const com::Error error = InvokeError(hr, exception);
            ClearException(exception);
            ZTXString call = name_ + u"::" + operation.GetName() + u"(";
            for (std::size_t i = 0; i < values.size(); ++i) {
                call += (i == 0 ? u"" : u", ") + values[i].AsString({}, u'"');
            }
            call += u")";
            const ZTXCOMExceptionWithStack raised = ZTXComException(error, call);
            ZTXStatus status = ZTXSetComContext(
                raised, ZTXD4MapComStatus(kManagerCallsSource, __LINE__, raised, &connection_),
                &connection_);
            status.SetContext(u"Path", ZTXData(libraryPath_));
            status.SetContext(u"Call", ZTXData(call));
            status.SetContext(u"Signature", ZTXData(MethodSignature(object, id)));
            throw status;
        }
        if (result.Type() == VT_DISPATCH) {
            // The returned pointer takes a reference of its own, because `result` releases the one
            // it holds when it goes out of scope.
            return IDispatchPtr(result.Get().pdispVal);
        }
        if (result.Type() == VT_UNKNOWN && result.Get().punkVal != nullptr) {
            // QueryInterface already returns a counted reference, so the pointer is attached
            // rather than copied. An object without IDispatch leaves `asked` null, and the caller
            // gets null as it does for a result that is no object.
            IDispatch* asked = nullptr;
            result.Get().punkVal->QueryInterface(IDispatch::Iid, reinterpret_cast<void**>(&asked));
            return IDispatchPtr::Attach(asked);
        }
        return IDispatchPtr();
    } catch (const ZTXCommFailureException&) {
        throw;
    } catch (const com::Error& error) {
        throw ZTXComException(error, name_ + u"::" + operation.GetName());
    }
}

ZTXStatus D4Manager::Commit(ZTXObjectsStatus&) {
    if (!object_) {
        return ZTXStatus();
    }
    // Tells the two halves of the commit apart. A failure of setTimeOut or synchronize finds it
    // false and is reported as a failure; one of releaseAll finds it true and becomes warning
    // 3016.
    bool written = false;
    try {
        // The object still has the time-out it was given by Init or the last commit, so the
        // connection's present one is set before the changes are written.
        DispatchCall(object_.Get(), dispids_[kSetTimeOut], void_tag,
                     GetD4Connection().GetTimeout());
        DispatchCall(object_.Get(), dispids_[kSynchronize], void_tag);
        written = true;
        DispatchCall(object_.Get(), dispids_[kReleaseAll], void_tag);
    } catch (const ZTXCommFailureException&) {
        throw;
    } catch (const ZTXCOMExceptionWithStack& error) {
        // Once synchronized, the changes are in the store: a caller told
        // that the commit failed would make them again.  Letting go of the
        // session's objects is then only worth a warning.
        return GetStatus(error,
                         written ? ZTXWarning(kManagerCallsSource, __LINE__, 3016) : ZTXStatus());
    } catch (const ZTXStatus& status) {
        return status;
    }
    return ZTXStatus();
}

// Nothing is synchronized here: releaseAll alone lets go of the session's objects. Unlike Commit,
// a failure is mapped directly, without asking the layer for its last exception.
ZTXStatus D4Manager::Rollback() {
    if (!object_) {
        return ZTXStatus();
    }
    try {
        DispatchCall(object_.Get(), dispids_[kReleaseAll], void_tag);
    } catch (const ZTXCommFailureException&) {
        throw;
    } catch (const ZTXCOMExceptionWithStack& error) {
        return ZTXSetComContext(
            error, ZTXD4MapComStatus(kManagerCallsSource, __LINE__, error, &connection_),
            &connection_);
    } catch (const ZTXStatus& status) {
        return status;
    }
    return ZTXStatus();
}

ZTXStatus D4Manager::GetStatus(const ZTXCOMExceptionWithStack& error, const ZTXStatus& status) {
    ZTXStatus completed = ZTXSetComContext(error, status, &connection_);
    AddLastException(completed, nullptr);
    return completed;
}

// The layer's own exception comes first, as its descriptors tell of single objects; the last
// throwable is asked for only when there is none. A failure while asking is added to `status`
// instead of being raised, so the error that led here is not lost. Only a lost connection goes on
// to the caller.
void D4Manager::AddLastException(ZTXStatus& status, ZTXObjectsStatus*) {
    try {
        const IDispatchPtr access = getAccessForCom();
        const IDispatchPtr exception = CallObject(access.Get(), "getLastDQXException");
        if (exception) {
            HandleLastDQXException(exception.Get(), status);
            return;
        }
        const IDispatchPtr throwable = CallObject(access.Get(), "getLastThrowable");
        if (throwable) {
            status.SetContext(kMessageDescription,
                              ZTXData(CallText(throwable.Get(), "getMessage")));
        }
    } catch (const ZTXCommFailureException&) {
        throw;
    } catch (const ZTXCOMExceptionWithStack& error) {
        status.Add(ZTXD4MapComStatus(kManagerCallsSource, __LINE__, error, &connection_));
    } catch (const ZTXStatus& failure) {
        status.Add(failure);
    }
}
