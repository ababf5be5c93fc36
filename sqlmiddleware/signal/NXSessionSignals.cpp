// The session's catalogue of signals, and the signal instances it lists and
// creates.
#include <memory>
#include <vector>

#include "NXArgumentRanges.h"
#include "SQLCLIError.h"
#include "core/NXResultColumn.h"
#include "errors/NXErrors.h"
#include "server/NXSERVERImpl.h"
#include "server/NXServerRequest.h"
#include "service/NXServiceCallText.h"
#include "session/NXSESSIONImpl.h"
#include "signal/NXSIGNALImpl.h"
#include "transaction/NXTRNHDLImpl.h"

namespace {

// Older servers know no PublicOnly argument and list every signal as public.
constexpr char16_t kListSignals[] = u"CALL ListSignals( PublicOnly: FALSE )";
constexpr char16_t kListSignalsOfOldServers[] = u"CALL ListSignals()";
constexpr char16_t kListSignalArgs[] = u"CALL ListSignalArgs( SignalName: :SignalName )";
constexpr char16_t kListInstances[] =
    u"SELECT id AS signalID, signalName FROM {'Root'}.SIGInstance "
    u"WHERE userName=:UserName AND trnName='Root'";

// Signal instances live in the root scenario only.
bool OutsideRoot(const NXTRNHDLImpl* transaction) {
    return transaction != nullptr && !NXSIGNALImpl::IsRootScenario(*transaction);
}

// The error kept for an instantiation that failed without a server error.
SQLErrorPtr UndefinedError() {
    return SQLErrorPtr(new SQLCLIError(NXRC_UNDEFINED_ERROR, KCString(), SQLErrorI::SEV_ERROR));
}

}  // namespace

bool NXSESSIONImpl::DownloadSignals() {
    if (!signalsByName_.empty()) {
        return true;
    }
    if (!server_.DownloadTypes()) {
        return false;
    }
    NXServerRequest request(*connection_, *this);
    if (!request.TryQuery(KCString(kListSignals)) &&
        !request.Query(KCString(kListSignalsOfOldServers))) {
        return false;
    }
    const SQLCursorI& cursor = request.Cursor();
    NXResultColumn signalName(cursor, KCString(u"signalName"));
    NXResultColumn isPublic(cursor, KCString(u"isPublic"));
    if (!signalName.Found()) {
        return false;
    }
    SignalMap signals;
    const bool complete = request.ForEachRow([&] {
        const KCString name = signalName.Text();
        signals[name] = new NXSignal(name, !isPublic.Found() || isPublic.Bool());
    });
    // The map's emptiness is what says that the list has been read, so it
    // takes the list only once the list is whole.
    if (!complete) {
        return false;
    }
    signalsByName_.swap(signals);
    return true;
}

bool NXSESSIONImpl::DownloadSignalArgs(const KCString& name) {
    if (!DownloadSignals()) {
        return false;
    }
    auto found = signalsByName_.find(name);
    if (found == signalsByName_.end()) {
        return false;
    }
    NXSignal& signal = *found->second;
    return signal.argsDownloaded || ReadSignalArgs(signal);
}

bool NXSESSIONImpl::ReadSignalArgs(NXSignal& signal) {
    NXServerRequest request(*connection_, *this);
    if (!request.Query(signalArgsStatement_, KCString(kListSignalArgs),
                       {{u"SignalName", SQLValue(signal.name)}})) {
        return false;
    }
    const SQLCursorI& cursor = request.Cursor();
    NXResultColumn argName(cursor, KCString(u"argName"));
    NXResultColumn typeUniqueNo(cursor, KCString(u"typeUniqueNo"));
    NXResultColumn isMandatory(cursor, KCString(u"isMandatory"));
    NXResultColumn isArray(cursor, KCString(u"isArray"));
    if (!NXAllFound({&argName, &typeUniqueNo, &isMandatory, &isArray})) {
        return false;
    }
    std::vector<KCSmartPtr<NXSignalArg>> args;
    const bool complete = request.ForEachRow([&] {
        args.emplace_back(new NXSignalArg(argName.Text(), server_.FindType(typeUniqueNo.Long()),
                                          isMandatory.Bool(), isArray.Bool()));
    });
    // Half a list would be taken for the whole one by every later lookup.
    if (!complete) {
        return false;
    }
    for (const KCSmartPtr<NXSignalArg>& arg : args) {
        signal.args.push_back(arg);
    }
    signal.argsDownloaded = true;
    return true;
}

NXSignal* NXSESSIONImpl::FindSignal(const KCString& name) {
    if (!DownloadSignalArgs(name)) {
        return nullptr;
    }
    return signalsByName_.find(name)->second.get();
}

NXOutArray<const NXChar*> NXSESSIONImpl::NXGetAvailableSignals(NXMemPool& pool) {
    if (!DownloadSignals()) {
        return {};
    }
    auto* names = pool.AllocArray<const NXChar*>(static_cast<ULONG>(signalsByName_.size()));
    ULONG count = 0;
    for (const auto& [key, signal] : signalsByName_) {
        if (signal->isPublic) {
            names[count++] = pool.AllocString(signal->name);
        }
    }
    return {names, count, NXRC_OK};
}

NXOutArray<SvcArgInfo> NXSESSIONImpl::NXGetSignalArgsInfo(NXMemPool& pool, const KCString& name) {
    const NXSignal* signal = FindSignal(name);
    if (signal == nullptr) {
        return {};
    }
    const auto count = static_cast<ULONG>(signal->args.size());
    auto* infos = pool.AllocArray<SvcArgInfo>(count);
    for (ULONG i = 0; i < count; ++i) {
        const NXSignalArg& arg = *signal->args[i];
        infos[i] = {pool.AllocString(arg.name), arg.isMandatory ? 1 : 0,
                    arg.type != nullptr ? arg.type->fieldType : NXFieldType{}, arg.isArray ? 1 : 0};
    }
    return {infos, count, NXRC_OK};
}

NXOutArray<NXSIGNAL_HDLS*> NXSESSIONImpl::NXGetInstanciatedSignals(NXMemPool& pool,
                                                                   NXTRNHDLImpl* restrictTo) {
    if (OutsideRoot(restrictTo)) {
        return {};
    }
    NXServerRequest request(*connection_, *this);
    // Prepared anew at each call.
    KCSmartPtr<SQLStatementI> select;
    ULONG rowCount = 0;
    if (!request.Query(select, KCString(kListInstances), {{u"UserName", SQLValue(userName_)}}) ||
        !request.RowCount(rowCount)) {
        return {};
    }
    NXResultColumn signalId(request.Cursor(), KCString(u"signalID"));
    NXResultColumn signalName(request.Cursor(), KCString(u"signalName"));
    if (!NXAllFound({&signalId, &signalName})) {
        return {};
    }
    auto* handles = pool.AllocArray<NXSIGNAL_HDLS*>(rowCount);
    // Until every row has been read the handles are owned here, so that a
    // failure midway deletes them and the caller never gets half a list.
    std::vector<std::unique_ptr<NXSIGNALImpl>> made;
    // The array was sized by the row count, and a server that sends more
    // rows than it counted must not make us write past its end.
    for (ULONG row = 0; row < rowCount && !request.End(); ++row) {
        const LONG id = signalId.Long();
        NXSignal* signal = FindSignal(signalName.Text());
        if (signal == nullptr) {
            return {};
        }
        if (signal->isPublic) {
            made.push_back(std::make_unique<NXSIGNALImpl>(*this, *signal, id));
        }
        if (!request.Next()) {
            return {};
        }
    }
    const auto count = static_cast<ULONG>(made.size());
    for (ULONG i = 0; i < count; ++i) {
        handles[i] = made[i].release()->AsHandle<NXSIGNAL_HDLS>();
    }
    return {handles, count, NXRC_OK};
}

NXSIGNAL_HDLS* NXSESSIONImpl::NXInstanciateSignal(const KCString& name, NXArray<SvcArgVal> args,
                                                  LONG checkInterval, NXTRNHDLImpl* version) {
    if (OutsideRoot(version)) {
        return nullptr;
    }
    NXSignal* signal = FindSignal(name);
    if (signal == nullptr) {
        NXLastErrors::Set(NXLastErrorSlot::SignalInstantiation, UndefinedError());
        return nullptr;
    }
    const NXArgumentConditions conditions(args.data, args.count);
    const auto refuse = [](LONG code) {
        NXLastErrors::Set(NXLastErrorSlot::SignalInstantiation,
                          SQLErrorPtr(new SQLCLIError(code, KCString(), SQLErrorI::SEV_ERROR)));
        return nullptr;
    };
    if (const LONG refused = NXSIGNALImpl::RefusedArguments(*signal, args, conditions);
        refused != NXRC_OK) {
        return refuse(refused);
    }
    const KCString call =
        NXSIGNALImpl::BuildCallRequest(*signal, args, conditions, checkInterval, 0);
    if (call.empty()) {
        return nullptr;
    }
    if (!nxranges::IsCheckInterval(checkInterval)) {
        return refuse(NXRC_INVALID_ARGUMENT);
    }
    NXServerRequest request(*connection_, *this);
    if (!request.QueryRow(call)) {
        // The server may have made the instance without naming it; with no
        // id to reach it by, the call has failed all the same.
        SQLErrorI* failure = request.FailureError();
        NXLastErrors::Set(NXLastErrorSlot::SignalInstantiation,
                          failure != nullptr ? SQLErrorPtr(failure) : UndefinedError());
        return nullptr;
    }
    NXResultColumn signalId(request.Cursor(), KCString(u"SignalID"));
    if (!signalId.Found()) {
        NXLastErrors::Set(NXLastErrorSlot::SignalInstantiation, UndefinedError());
        return nullptr;
    }
    // A warning that came with the new instance is not the cause of anything.
    NXLastErrors::Set(NXLastErrorSlot::SignalInstantiation, nullptr);
    auto instance = std::make_unique<NXSIGNALImpl>(*this, *signal, signalId.Long());
    // A new instance starts resumed; a refusal there has been reported and
    // leaves the instance, which exists, to its handle.
    instance->NXSuspendSignal(false);
    return instance.release()->AsHandle<NXSIGNAL_HDLS>();
}
