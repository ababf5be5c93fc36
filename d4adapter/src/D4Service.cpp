/*
 * Runs one D4Operation as a framework service: the inputs are checked against the operation's
 * operands, and only a set that fits them reaches the call. vStart does both steps in turn, with a
 * guard object holding the running state around the second. Failures raised by the call come back
 * as a ZTXStatus, except a communication failure, which leaves vStart as an exception.
 */
#include "D4Service.h"

#include "D4Adapter.h"
#include "D4Operation.h"
#include "ZTXCommFailureException.h"
#include "ZTXStatusHelpers.h"

namespace {

constexpr char16_t kServiceSource[] = u"D4Service";
constexpr LONG kStopRefused = 3066;
constexpr LONG kAsynchronousRefused = 3067;
constexpr LONG kBadArguments = 3028;

// Sets the finished state however the call it guards ends.
class D4ServiceState {
  public:
    explicit D4ServiceState(ZTXService& service) : service_(service) {
        service_.SetState(ZTX::kServiceRunning);
    }
    ~D4ServiceState() { service_.SetState(ZTX::kServiceFinished); }
    D4ServiceState(const D4ServiceState&) = delete;
    D4ServiceState& operator=(const D4ServiceState&) = delete;

  private:
    ZTXService& service_;
};

// `line` is the __LINE__ of the check that failed, so that the status points there and not into
// this helper.
ZTXStatus Refused(unsigned line, LONG message, const ZTXString& name) {
    ZTXStatus status =
        ZTXErrorStr(kServiceSource, line, kBadArguments, D4Adapter::GetMessage(message, name));
    status.SetContext(D4Adapter::GetMessage(12057), ZTXData(name));
    return status;
}

}  // namespace

D4Service::D4Service(const ZTXString& name, ZTXConnection* connection, D4Operation& operation)
    : ZTXService(name, connection), operation_(operation) {}

ZTXStatus D4Service::vStart(bool asynchronous, ZTXCollection<ZTXParameter>& parameters) {
    if (asynchronous) {
        return ZTXError(kServiceSource, __LINE__, kAsynchronousRefused);
    }
    // Arguments the manager cannot take are refused here: a missing one
    // would shift the others onto the wrong operands, and a text where a
    // number belongs would reach the manager as an arbitrary number.
    ZTXStatus checked = CheckInputs(parameters);
    if (!checked.IsSuccess()) {
        return checked;
    }
    // Made only after the checks, so a refused run never shows as running.
    D4ServiceState running(*this);
    return Run(parameters);
}

ZTXStatus D4Service::vStop() {
    return ZTXError(kServiceSource, __LINE__, kStopRefused);
}

// Pairs inputs with operands by position and then compares the names. `next` moves past Out
// operands and never goes back: for operands A (In), R (Out) and B (InOut), the inputs A and B
// meet operands 0 and 2.
ZTXStatus D4Service::CheckInputs(const ZTXCollection<ZTXParameter>& parameters) const {
    unsigned next = 0;
    for (const ZTXParameter& parameter : parameters) {
        if ((parameter.GetFlags() & ZTXParameter::kInput) == 0) {
            continue;
        }
        const D4Operand* operand = nullptr;
        while (next < operation_.GetNbOperand() && operand == nullptr) {
            const D4Operand* candidate = operation_.GetOperand(next++);
            if (candidate->GetScope() != D4Operand::kOut) {
                operand = candidate;
            }
        }
        if (operand == nullptr) {
            return Refused(__LINE__, 12036, parameter.Name());
        }
        const ZTXData& value = parameter.Value();
        // A null stands for no value: a mandatory input that is null would
        // reach the manager as some number or text that nobody gave.
        const bool missing = value.IsEmpty() || (value.IsNull() && operand->IsMandatory());
        // The operand's name is reported, not the parameter's: with operands A, B, C and inputs A,
        // C, the second input meets B, and B is named.
        if (!eq_nocase(parameter.Name(), operand->GetName()) || missing) {
            return Refused(__LINE__, 12037, operand->GetName());
        }
        // The conversion is only tried; the parameter keeps its value. A null here belongs to an
        // optional input.
        if (!value.IsNull() && value.TryAs(operand->GetType().GetType()).IsNull()) {
            ZTXStatus status = Refused(__LINE__, 12034, operand->GetName());
            status.SetContext(D4Adapter::GetMessage(12059), value);
            return status;
        }
    }
    // Operands left over had no parameter. An optional input fails here too: it may be null but
    // not left out.
    for (; next < operation_.GetNbOperand(); ++next) {
        const D4Operand* operand = operation_.GetOperand(next);
        if (operand->GetScope() != D4Operand::kOut) {
            return Refused(__LINE__, 12037, operand->GetName());
        }
    }
    return ZTXStatus();
}

ZTXStatus D4Service::Run(ZTXCollection<ZTXParameter>& parameters) {
    try {
        operation_.Call(parameters);
        return ZTXStatus();
    } catch (const ZTXCommFailureException&) {
        // Caught ahead of the other handlers so that none of them can turn it into a status.
        throw;
    } catch (const com::Error& error) {
        const ZTXCOMExceptionWithStack wrapped = ZTXComException(error, GetName());
        const KCSmartPtr<ZTXConnection> connection = GetConnection();
        return operation_.GetStatus(
            wrapped, ZTXD4MapComStatus(kServiceSource, __LINE__, wrapped, connection.get()));
    } catch (const ZTXCOMExceptionWithStack& error) {
        const KCSmartPtr<ZTXConnection> connection = GetConnection();
        return operation_.GetStatus(
            error, ZTXD4MapComStatus(kServiceSource, __LINE__, error, connection.get()));
    } catch (const ZTXStatus& status) {
        return status;
    }
}
