/*
 * Carries the calls on a signal to the server's IKvsSignalInstance and maps the results to NXRC
 * codes. A proxy comes about in two ways: Instantiate creates a new instance on the server, and
 * LoadInstanciatedSignals wraps those the server already has. Each later call fetches the
 * interface first and, without one, answers NXRC_INVALID_HANDLE, false or nothing, as its return
 * type allows. Attributes and startup arguments are read when first asked for and then kept; a
 * change of arguments drops the kept ones.
 */
#include "signal/APISignal_COM.h"

#include <algorithm>

#include "NXArgumentRanges.h"
#include "object/ComValueConversion.h"
#include "object/RegisteredConditions.h"
#include "registry/APIManager.h"
#include "server/ComErrors.h"
#include "service/ComServiceArguments.h"

namespace {

// The arguments as the server takes them, in *vector; the values live in
// `pool` and `values`, their conditions in `conditions`.  0;
// NXRC_UNDEFINED_ERROR for a count without an array; NXRC_INVALID_ARGUMENT
// for a value that cannot be sent, and for an array, for which the server's
// signal interface has no place: sending its record's scalar part would
// store a value the caller never gave.
int ValuesOf(const SvcArgVal* arguments, UINT count, std::vector<_VS_FieldValue>& values,
             ComConditionList& conditions, TempMemoryPool& pool, VS_FieldValueVector* vector) {
    // A null array with a count of 0 passes and gives an empty vector with NXRC_OK.
    if (count > 0 && arguments == nullptr) {
        return NXRC_UNDEFINED_ERROR;
    }
    // The vector handed out points into this storage, so the caller must keep `values` unchanged
    // until its server call has returned.
    values.resize(count);
    bool sendable = true;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The &= does not stop at the first refusal. With an array as the second of three
        // arguments, the first and third are still converted, the second is skipped, and the whole
        // answers NXRC_INVALID_ARGUMENT.
        sendable &= arguments[i].isArray == 0 &&
                    ConvertScalarArgIntoCOM(values[i], arguments[i], conditions, pool);
    }
    *vector = {static_cast<ULONG>(values.size()), values.empty() ? nullptr : values.data()};
    return sendable ? NXRC_OK : NXRC_INVALID_ARGUMENT;
}

}  // namespace

// Null when the signal could not be made; the reason is then in GetLastErrorCode. The constructor
// does the work and reports failure only by leaving the handle null.
NXSIGNAL_HDLS* APISignal_COM::Instantiate(NXSESSION_HDLS* sessionH, IKvsSession* session,
                                          const KCString& name, const SvcArgVal* arguments,
                                          UINT count, LONG interval,
                                          NXTRNHDL_HDLS* rootTransactionH,
                                          IKvsTransaction* transaction) {
    KCSmartPtr<APISignal_COM> signal(new APISignal_COM(sessionH, session, name, arguments, count,
                                                       interval, rootTransactionH, transaction));
    APIManager_COM::Instance().SetApiMgrP(*signal);
    return signal->GetHandle();
}

APISignal_COM::APISignal_COM(NXSESSION_HDLS* sessionH, IKvsSession* session, const KCString& name,
                             const SvcArgVal* arguments, UINT count, LONG interval,
                             NXTRNHDL_HDLS* rootTransactionH, IKvsTransaction* transaction)
    : APISignal(sessionH, name, interval, rootTransactionH) {
    // The pool, the conditions and the values are declared out here because the vector refers to
    // them until CreateSignalInstance has returned.
    TempMemoryPool pool;
    // A condition given twice is sent twice and released once, after the
    // call.
    ComConditionList conditions(RegisteredConditions::Instance(),
                                ComConditionList::Release::AfterCall);
    std::vector<_VS_FieldValue> values;
    VS_FieldValueVector vector{};
    com::Ptr<IKvsSignalInstance> made;
    // The first failure wins: a missing session hides bad arguments, and bad arguments hide an
    // interval out of range. The server is asked only when all three pass.
    int code = session == nullptr ? NXRC_INVALID_HANDLE
                                  : ValuesOf(arguments, count, values, conditions, pool, &vector);
    if (code == NXRC_OK && !nxranges::IsCheckInterval(interval)) {
        code = NXRC_INVALID_ARGUMENT;
    }
    if (code == NXRC_OK) {
        // The result is judged together with the returned object, because the code below uses
        // `made` without a null check once the code is NXRC_OK.
        code = MapResult(ObjectResult(
            session->CreateSignalInstance(name.c_str(), &vector, transaction, interval, made.Out()),
            made));
    }
    // Replaces the 0 that the base constructor stored. After a failure the object stays without
    // instance, id and handle.
    SetLastErrorCode(code);
    if (code != NXRC_OK) {
        return;
    }
    instance_ = made.Get();
    // The id is set before MarkAsValid, because from registration on Search can compare it from
    // other threads.
    LONG id = -1;
    MapResult(made->GetId(&id));
    SetSignalId(id);
    MarkAsValid();
    // A new instance starts resumed, as over SQL; a refusal there has been
    // reported and leaves the instance, which exists, to its handle.
    MapResult(made->Resume());
}

// Wraps an instance that already exists, so it is not resumed here: it keeps the state it has on
// the server. Without an instance the object stays unregistered. The attributes wait for the first
// getter, which uses transactionOf to find the root transaction's handle.
APISignal_COM::APISignal_COM(IKvsSignalInstance* instance, LONG signalId, NXSESSION_HDLS* sessionH,
                             TransactionOf transactionOf)
    : APISignal(sessionH, signalId), transactionOf_(std::move(transactionOf)) {
    if (instance != nullptr) {
        instance_ = instance;
        MarkAsValid();
    }
}

APISignal_COM::~APISignal_COM() {
    instance_.Unlink();
}

// Brings the session's handles in line with the server's list. If the server lists 4 and 7 while
// the session holds 4 and 5, then 4 keeps its handle, 7 gets a new one and the handle of 5 is
// freed.
int APISignal_COM::LoadInstanciatedSignals(NXSESSION_HDLS* sessionH, IKvsSession* session,
                                           const TransactionOf& transactionOf) {
    ComInterfaceArray<IKvsSignalInstance> instances;
    const int code = MapResult(session->GetSignalInstances(instances.Count(), instances.Out()));
    std::vector<LONG> ids;
    for (ULONG i = 0; i < instances.size(); ++i) {
        if (instances[i] == nullptr) {
            continue;
        }
        LONG id = -1;
        MapResult(instances[i]->GetId(&id));
        // Noted for signals already known as well, since the sweep below frees every signal whose
        // id is not in this list.
        ids.push_back(id);
        // A second proxy for the same id would give the caller two handles for one signal.
        if (!Search(id, sessionH)) {
            KCSmartPtr<APISignal_COM> made(
                new APISignal_COM(instances[i], id, sessionH, transactionOf));
            APIManager_COM::Instance().SetApiMgrP(*made);
        }
    }
    // A listing that failed tells nothing of what the server no longer has:
    // the caller's handles stay.
    if (code != NXRC_OK) {
        return code;
    }
    for (NXSIGNAL_HDLS* handle : HandlesOf(sessionH)) {
        // The handles were copied out of the registry, so another thread may have released one
        // since; the lookup then gives null.
        KCSmartPtr<APISignal> signal = GetAPIObject(handle);
        if (signal && std::find(ids.begin(), ids.end(), signal->GetSignalId()) == ids.end()) {
            signal->FreeHandle();
        }
    }
    return code;
}

void APISignal_COM::LoadAttributes() {
    com::Ptr<IKvsSignalInstance> instance = Interface();
    // Without an interface the attributes stay unknown, and a later getter tries again.
    if (AttributesKnown() || !instance) {
        return;
    }
    ComStringRetVal name;
    MapResult(instance->GetName(name.Out()));
    LONG interval = 0;
    MapResult(instance->GetCheckInterval(&interval));
    com::Ptr<IKvsTransaction> transaction;
    ComStringRetVal transactionName;
    MapResult(instance->GetTransaction(transaction.Out(), transactionName.Out()));
    // Calling an empty std::function would throw, so a proxy without one gets a null root
    // transaction.
    NXTRNHDL_HDLS* root = transactionOf_
                              ? transactionOf_(transaction.Get(), KCString(transactionName.Get()))
                              : nullptr;
    SetAttributes(KCString(name.Get()), interval, root);
}

// The returned array belongs to the signal and lasts only until the next ChangeSignalArguments,
// which clears it. Null with a count of 0 when there are no arguments.
const RecordField* APISignal_COM::GetStartupArgV(UINT& count) {
    com::Ptr<IKvsSignalInstance> instance = Interface();
    std::lock_guard<std::mutex> hold(lock_);
    if (!argumentsRead_ && instance) {
        // Set before the call, so a read that fails is not repeated on each request; only
        // ChangeSignalArguments makes the next request read again.
        argumentsRead_ = true;
        ComRetVal<VS_FieldValueVector> read;
        if (SUCCEEDED(instance->GetArguments(read.Out())) && read.Get().data != nullptr) {
            arguments_.resize(read.Get().count);
            for (ULONG i = 0; i < read.Get().count; ++i) {
                ConvertCOMValueToAPI(arguments_[i], read.Get().data[i], argumentsPool_);
            }
        }
    }
    count = static_cast<UINT>(arguments_.size());
    return arguments_.empty() ? nullptr : arguments_.data();
}

// Arguments refused before the server call leave the kept ones as they are. Once the server was
// asked, they are dropped whatever it answered, and the next GetStartupArgV reads what the server
// really holds.
int APISignal_COM::ChangeSignalArguments(const SvcArgVal* arguments, UINT count) {
    com::Ptr<IKvsSignalInstance> instance = Interface();
    if (!instance) {
        return NXRC_INVALID_HANDLE;
    }
    TempMemoryPool pool;
    ComConditionList conditions(RegisteredConditions::Instance(),
                                ComConditionList::Release::AfterCall);
    std::vector<_VS_FieldValue> values;
    VS_FieldValueVector vector{};
    if (const int refused = ValuesOf(arguments, count, values, conditions, pool, &vector);
        refused != NXRC_OK) {
        return refused;
    }
    const int code = MapResult(instance->SetArguments(&vector));
    // Taken only after the server has answered, so that readers of the arguments do not wait on
    // this call.
    std::lock_guard<std::mutex> hold(lock_);
    argumentsRead_ = false;
    // Cleared before the pool is freed, because the records were converted with memory from that
    // pool.
    arguments_.clear();
    argumentsPool_.FreeAll();
    return code;
}

// Shared by the operations without parameters, so that the check for a missing interface and the
// mapping of the result stand in one place.
int APISignal_COM::Run(HRESULT (IKvsSignalInstance::*operation)()) {
    com::Ptr<IKvsSignalInstance> instance = Interface();
    return instance ? MapResult((instance.Get()->*operation)()) : NXRC_INVALID_HANDLE;
}

bool APISignal_COM::Ask(HRESULT (IKvsSignalInstance::*query)()) {
    com::Ptr<IKvsSignalInstance> instance = Interface();
    // Compared with S_OK itself: S_FALSE is also a success code, and SUCCEEDED would turn that
    // "no" into true. A failed call reads as false too.
    return instance && (instance.Get()->*query)() == S_OK;
}

int APISignal_COM::DeleteSignal() {
    return Run(&IKvsSignalInstance::Delete);
}

int APISignal_COM::Suspend() {
    return Run(&IKvsSignalInstance::Suspend);
}

int APISignal_COM::Resume() {
    return Run(&IKvsSignalInstance::Resume);
}

bool APISignal_COM::IsSuspended() {
    return Ask(&IKvsSignalInstance::IsSuspended);
}

bool APISignal_COM::HasRaised() {
    return Ask(&IKvsSignalInstance::HasRaised);
}

void APISignal_COM::EvaluateNow() {
    Run(&IKvsSignalInstance::EvaluateNow);
}

int APISignal_COM::SetSignalSendEvent(bool sendEvent) {
    com::Ptr<IKvsSignalInstance> instance = Interface();
    return instance ? MapResult(instance->SetSendEvent(sendEvent ? 1 : 0)) : NXRC_INVALID_HANDLE;
}

bool APISignal_COM::GetSignalSendEvent() {
    com::Ptr<IKvsSignalInstance> instance = Interface();
    // Starts at 0 so that a missing interface answers false.
    BYTE sendEvent = 0;
    if (instance) {
        MapResult(instance->GetSendEvent(&sendEvent));
    }
    return sendEvent != 0;
}

int APISignal_COM::SetCheckInterval(LONG interval) {
    com::Ptr<IKvsSignalInstance> instance = Interface();
    // Checked before the range, so a signal without an interface answers NXRC_INVALID_HANDLE even
    // for a bad interval.
    if (!instance) {
        return NXRC_INVALID_HANDLE;
    }
    if (!nxranges::IsCheckInterval(interval)) {
        return NXRC_INVALID_ARGUMENT;
    }
    // Kept only once the server took it, so that the proxy never tells an
    // interval its server refused.
    const int code = MapResult(instance->SetCheckInterval(interval));
    if (code == NXRC_OK) {
        StoreCheckInterval(interval);
    }
    return code;
}
