/*
 * Runs one fixed session through the adapter and reports it as lines of text, one for each step,
 * up to the first failure. Run walks a table of named steps; a step returns its line or throws
 * StepFailed, and a raised communication failure is caught in the same loop. The steps share
 * connection_, which Connect sets and Close gives back, and their order matters: the delta is
 * started before the commit whose changes it reports. Some adapter calls give no status and leave
 * their errors on a list, which the steps read to learn what went wrong.
 */
#include "AdapterSession.h"

#include <functional>
#include <memory>

#include "KCString.h"
#include "VantConnection.h"
#include "VantDelta.h"
#include "ZTXAttribute.h"
#include "ZTXClass.h"
#include "ZTXCommFailureException.h"
#include "ZTXDelta.h"
#include "ZTXIterator.h"
#include "ZTXKey.h"
#include "ZTXMessage.h"
#include "ZTXService.h"
#include "ZTXStatusHelpers.h"
#include "ZTXTransaction.h"

namespace adapter_sweep {

namespace {

std::string Text(const ZTXString& text) {
    return KCString(text).AsUTF8();
}

ZTXString Wide(const std::string& text) {
    return KCString::FromUTF8(text).str();
}

// A step's failure, carried out of the step to the session's loop.
struct StepFailed {
    ZTXStatus status;
};

// Turns a returned status into an exception, so that a step can be written straight down and still
// stops at its first failure.
void Check(const ZTXStatus& status) {
    if (!status.IsSuccess()) {
        throw StepFailed{status};
    }
}

// What the framework finds on its error list when an operation gave nothing.
[[noreturn]] void FailWithErrors() {
    throw StepFailed{ZTXAdapter::gGetError(true)};
}

// Gives a reference, so callers need no null test: a class that is not found ends the step with
// status 3002.
ZTXClass& ClassOf(VantConnection& connection, const char16_t* name) {
    ZTXClass* found = connection.GetClassP(name, true);
    if (found == nullptr) {
        throw StepFailed{ZTXError(3002)};
    }
    return *found;
}

// Finds the key by its name, "FK_" and the field: "customer" looks for "FK_customer". The result
// is the index that SetForeignKey takes, and it holds for this class alone.
unsigned ForeignKey(ZTXClass& owner, const char16_t* field) {
    const ZTXString name = ZTXString(u"FK_") + field;
    for (unsigned i = 0; i < owner.GetNbForeignKey(); ++i) {
        if (owner.GetForeignKeyP(i)->GetName() == name) {
            return i;
        }
    }
    throw StepFailed{ZTXError(3002)};
}

// CommitOrder's steps, a failed one thrown as StepFailed.
void CommitOrderSteps(VantConnection& connection, const std::string& tag,
                      ZTXObjectsStatus& objects) {
    ZTXTransaction transaction(connection, u"");
    Check(transaction.Begin());
    ZTXObject customer = ClassOf(connection, u"Customer").NewObject();
    Check(customer.SetData(u"code", ZTXData(Wide(tag))));
    Check(customer.SetData(u"name", ZTXData(u"Sweep customer")));
    ZTXClass& orders = ClassOf(connection, u"Order");
    ZTXObject order = orders.NewObject();
    Check(order.SetForeignKey(ForeignKey(orders, u"customer"), customer));
    Check(order.SetData(u"number", ZTXData(1)));
    ZTXClass& lines = ClassOf(connection, u"OrderLine");
    // Looked up once, as the three lines below use the same key.
    const unsigned toOrder = ForeignKey(lines, u"order");
    std::vector<ZTXObject> made;
    for (int i = 1; i <= 3; ++i) {
        ZTXObject line = lines.NewObject();
        Check(line.SetForeignKey(toOrder, order));
        Check(line.SetData(u"product", ZTXData(u"P" + ZTXMessageArgument(i))));
        // The three lines get quantities 10, 20 and 30.
        Check(line.SetData(u"quantity", ZTXData(10 * i)));
        made.push_back(line);
    }
    // Saved in Batch mode, they wait in the transaction's batch.
    for (ZTXObject* object : {&customer, &order, &made[0], &made[1], &made[2]}) {
        // Each object is saved after the one its foreign key names: customer, order, lines. The
        // addresses of the elements of made are taken only after the last push_back, since growth
        // of the vector would move them.
        Check(object->Save());
    }
    Check(transaction.Commit(objects));
}

class Session {
  public:
    Session(VantAdapter& adapter, const std::string& host, const std::string& tag,
            const ZTXString& password)
        : adapter_(adapter), host_(host), tag_(tag), password_(password) {}
    // Gives the connection back when a step failed before Close had done so. Close sets the
    // pointer to null, so it is not released twice.
    ~Session() {
        if (connection_ != nullptr) {
            connection_->Release();
        }
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    SessionOutcome Run() {
        // The names appear in the report and as failedStep. The steps after "connect" use
        // connection_ without a test, and "changes" needs both "delta" and "commit" before it, so
        // a new step has to be placed with care.
        const std::pair<const char*, std::function<std::string()>> steps[] = {
            {"connect", [this] { return Connect(); }},
            {"classes", [this] { return Classes(); }},
            {"services", [this] { return Services(); }},
            {"get", [this] { return Get(); }},
            {"iterate", [this] { return Iterate(); }},
            {"delta", [this] { return StartDelta(); }},
            {"commit", [this] { return Commit(); }},
            {"changes", [this] { return Changes(); }},
            {"rollback", [this] { return RollBack(); }},
            {"service", [this] { return RunService(); }},
            {"close", [this] { return Close(); }},
        };
        SessionOutcome outcome;
        for (const auto& [name, step] : steps) {
            try {
                // The line is added only once the step has returned, so a failed step leaves just
                // its "failed" line. The continue skips the failure handling: what stands below
                // the catches runs only after one of them.
                outcome.lines.push_back(std::string(name) + ": " + step());
                continue;
            } catch (const StepFailed& failed) {
                outcome.status = failed.status;
            } catch (const ZTXCommFailureException& raised) {
                outcome.status = raised.GetStatus();
                outcome.raised = true;
            }
            // The first failure ends the run, as later steps build on earlier ones. With code 3002
            // in "get" the line reads "get failed: 3002".
            outcome.failedStep = name;
            outcome.lines.push_back(std::string(name) + " failed: " +
                                    (outcome.raised ? "communication failure raised, " : "") +
                                    Codes(outcome.status));
            // What the step left on the error list belongs to it.
            ZTXAdapter::gGetError(true);
            break;
        }
        // Copied after the loop, so that a session that failed later still reports its warnings.
        outcome.connectWarnings = connectWarnings_;
        return outcome;
    }

  private:
    std::string Connect() {
        ZTXCollection<ZTXProperty> properties;
        properties.Set(u"Host", ZTXData(Wide(host_)));
        properties.Set(u"Server", ZTXData(u"Vantrel"));
        properties.Set(u"User", ZTXData(u"Admin"));
        properties.Set(u"Password", ZTXData(password_));
        ZTXConnection* made = adapter_.vNewConnection(u"sweep", properties);
        if (made == nullptr) {
            FailWithErrors();
        }
        connection_ = dynamic_cast<VantConnection*>(made);
        // What loading the sample's classes warns of is the same every time.
        const ZTXStatus warned = ZTXAdapter::gGetError(true);
        // Taken off the list here, the warnings are not there for a later step to find, and they
        // go to the outcome apart from the lines.
        for (unsigned i = 0; i < warned.GetNbStatus(); ++i) {
            connectWarnings_.push_back(warned.GetVal(i).text);
        }
        return "connected to " + Text(connection_->GetPropertyText(VantConnection::kDatabase));
    }

    // "3 services A B C".
    static std::string Listed(const std::vector<ZTXString>& names, const char* what) {
        std::string line = std::to_string(names.size()) + " " + what;
        for (const ZTXString& name : names) {
            line += " " + Text(name);
        }
        return line;
    }

    std::string Classes() {
        std::vector<ZTXString> names;
        Check(connection_->vGetClassList(names));
        return Listed(names, "classes");
    }

    std::string Services() {
        std::vector<ZTXString> names;
        Check(connection_->vListService(names));
        return Listed(names, "services");
    }

    ZTXClass& Class(const char16_t* name) { return ClassOf(*connection_, name); }

    std::string Get() {
        const ZTXObject customer =
            Class(u"Customer").GetObject(1, {ZTXData(u"C1001")}, ZTX::SearchScope(3));
        if (!customer.IsValid()) {
            FailWithErrors();
        }
        const ZTXData name = customer.GetData(u"name");
        // A read that fails gives an empty value and says why on the error
        // list.
        const ZTXStatus errors = ZTXAdapter::gGetError(true);
        if (errors.IsError()) {
            throw StepFailed{errors};
        }
        return "C1001 is " + Text(name.AsString());
    }

    // What a read that fails leaves on the error list: a read gives no
    // status of its own.
    static void CheckReads() {
        // Reading the list also clears it, so an error is reported by one step only. Entries that
        // do not amount to an error are dropped without a failure.
        const ZTXStatus errors = ZTXAdapter::gGetError(true);
        if (errors.IsError()) {
            throw StepFailed{errors};
        }
    }

    // The shipped orders of number 8 by customer, every value of each read
    // as it comes: a value that cannot be read fails the step at its object.
    std::string Iterate() {
        ZTXClass& orders = Class(u"Order");
        ZTXIterator iterator = orders.GetIterator(u"status = 2 AND number = 8", u"customer", 0);
        if (!iterator.IsValid()) {
            FailWithErrors();
        }
        int count = 0;
        std::string first;
        std::string last;
        // Status 3051 ends the loop and is tested before Check, which would throw for it if it is
        // not a success. Any other status that is not a success fails the step.
        for (ZTXStatus next = iterator.GetNext(); !next.Is(3051); next = iterator.GetNext()) {
            Check(next);
            const ZTXObject order = iterator.GetObject();
            ReadValues(order);
            last = Text(order.GetData(u"customer").AsString());
            // Only the first order finds count at 0 and sets first; last moves on with each.
            // Customers A, B and C give "A to C"; with no orders the count is 0 and both stay
            // empty.
            first = count++ == 0 ? last : first;
        }
        // Covers the read of the last order's customer, which comes after the check inside
        // ReadValues.
        CheckReads();
        return std::to_string(count) + " shipped orders, customers " + first + " to " + last;
    }

    // Reads every value of `object` that is not a vector; the number that
    // are set.
    static int ReadValues(const ZTXObject& object) {
        const ZTXClass& cls = *object.GetClassP();
        int set = 0;
        for (unsigned i = 0; i < cls.GetNbAttribute(); ++i) {
            const ZTXAttribute& attribute = *cls.GetAttributeP(i);
            // Vectors and attributes that cannot be read are neither fetched nor counted.
            if (attribute.GetType() == ZTX::kVector || !attribute.vIsReadable()) {
                continue;
            }
            const ZTXData value = object.GetData(i);
            // The conditional takes in the whole "or": a value that is null or empty adds 0, any
            // other adds 1.
            set += value.IsNull() || value.IsEmpty() ? 0 : 1;
        }
        // Checked before returning, so that a failed read is thrown at the object it belongs to
        // and not at a later one.
        CheckReads();
        return set;
    }

    // A delta of the customers, named after the session, defined and
    // started before the commit.
    std::unique_ptr<ZTXDelta> Delta() {
        // Starts from the adapter's own set of delta properties and puts this session's name and
        // class into it.
        ZTXCollection<ZTXProperty> properties = *adapter_.vInternalGetDeltaProperties();
        // The name depends on the tag alone, so StartDelta and Changes ask for the same delta: tag
        // "7" gives "Sweep7" both times. Sessions that are to have deltas of their own need
        // different tags.
        properties.Set(u"DeltaName", ZTXData(Wide("Sweep" + tag_)));
        properties.Set(u"DeltaClass", ZTXData(u"Customer"));
        std::unique_ptr<ZTXDelta> delta(connection_->GetDelta(properties));
        if (delta == nullptr) {
            FailWithErrors();
        }
        // The delta keeps what went wrong while it was found or defined.
        Check(dynamic_cast<VantDelta&>(*delta).GetStatus());
        return delta;
    }

    std::string StartDelta() {
        // The object goes at the end of the step; Changes asks for the delta again by its name.
        const std::unique_ptr<ZTXDelta> delta = Delta();
        return "a delta of the customers follows the changes";
    }

    // What the delta saw of the commit, with the values before and after
    // each change.
    std::string Changes() {
        const std::unique_ptr<ZTXDelta> delta = Delta();
        ZTXIterator changes = Class(u"Customer").vGetIterator(*delta, u"", u"", 0);
        if (!changes.IsValid()) {
            FailWithErrors();
        }
        std::string seen;
        for (ZTXStatus next = changes.GetNext(); !next.Is(3051); next = changes.GetNext()) {
            Check(next);
            const ZTXObject change = changes.GetObject();
            const auto& pair = dynamic_cast<const ZTXDeltaObject&>(*change.GetInternalP());
            // Each change adds its type's number, then the side before and the side after. A valid
            // side reads as name and count of set values, such as "Sweep customer/4", and one that
            // is not valid as "-".
            seen += " " + std::to_string(pair.GetDeltaType());
            for (const ZTXObject* side : {&pair.GetBefore(), &pair.GetAfter()}) {
                seen += side->IsValid() ? " " + Text(side->GetData(u"name").AsString()) + "/" +
                                              std::to_string(ReadValues(*side))
                                        : " -";
            }
        }
        CheckReads();
        return "the delta saw" + (seen.empty() ? std::string(" nothing") : seen);
    }

    std::string Commit() {
        ZTXObjectsStatus objects;
        // CommitOrder hands back a status, which Check throws again for the loop in Run. A raised
        // communication failure goes through both untouched.
        Check(CommitOrder(*connection_, tag_, objects));
        return "committed a customer, an order and 3 lines; objects with a status: " +
               std::to_string(objects.GetNbEntry());
    }

    // A transaction given up: a region saved into it, then rolled back.  A
    // rollback that meets a broken connection raises the failure.
    std::string RollBack() {
        ZTXTransaction transaction(*connection_, u"");
        Check(transaction.Begin());
        ZTXObject region = Class(u"Region").NewObject();
        Check(region.SetData(u"code", ZTXData(u"R-SWEEP")));
        Check(region.Save());
        // The region is saved but not committed, so its code can be a fixed one, where the
        // customer's code is the session's tag.
        Check(transaction.Rollback());
        return "rolled back a region";
    }

    std::string RunService() {
        KCSmartPtr<ZTXService> service = connection_->vCreateServiceInstance(u"CloseOrder");
        if (service == nullptr) {
            FailWithErrors();
        }
        ZTXCollection<ZTXParameter> parameters;
        bool background = false;
        // Fills parameters with the service's own, so the order number is set on an entry that
        // already exists and need only be found by name.
        Check(connection_->vGetServiceInfo(u"CloseOrder", background, parameters));
        ZTXParameter* number = parameters.GetP(u"orderNumber");
        if (number == nullptr) {
            throw StepFailed{ZTXError(3002)};
        }
        number->Set(ZTXData(1));
        Check(service->vStart(false, parameters));
        const ZTXService::Progress progress = service->GetProgress();
        // The same collection goes into vStart and is read afterwards: its last parameter is taken
        // as the returned value. The index cannot wrap, because orderNumber was found and so there
        // is at least one element.
        const ZTXParameter& returned = parameters.GetAt(parameters.GetNbElement() - 1);
        const std::string line = "CloseOrder returned " + Text(returned.Value().AsString()) +
                                 " at " + std::to_string(progress.percent) + "% \"" +
                                 Text(progress.text) + "\"";
        // The instance goes with its run, ended or not.
        service = nullptr;
        return line;
    }

    std::string Close() {
        // When closing fails, Check throws before the release; connection_ stays set and the
        // destructor gives it back.
        Check(connection_->vClose());
        connection_->Release();
        connection_ = nullptr;
        return "closed";
    }

    VantAdapter& adapter_;
    const std::string host_;
    const std::string tag_;
    const ZTXString password_;
    // Null before Connect and after Close. In between the session holds it and owes it one
    // Release.
    VantConnection* connection_ = nullptr;
    std::vector<ZTXString> connectWarnings_;
};

}  // namespace

// Only StepFailed becomes a status here. A ZTXCommFailureException passes on to the caller, who
// must be ready for it as Run is.
ZTXStatus CommitOrder(VantConnection& connection, const std::string& tag,
                      ZTXObjectsStatus& objects) {
    try {
        CommitOrderSteps(connection, tag, objects);
    } catch (const StepFailed& failed) {
        return failed.status;
    }
    return ZTXStatus();
}

SessionOutcome RunSession(VantAdapter& adapter, const std::string& host, const std::string& tag,
                          const ZTXString& password) {
    // The session is a temporary, so a connection left open by a failed step is released before
    // this function returns.
    return Session(adapter, host, tag, password).Run();
}

// Joins the codes with single spaces: 3002 and 3051 give "3002 3051". A status without entries
// gives "no status", so a report line never ends in nothing.
std::string Codes(const ZTXStatus& status) {
    std::string codes;
    for (unsigned i = 0; i < status.GetNbStatus(); ++i) {
        codes += (i == 0 ? "" : " ") + std::to_string(status.GetVal(i).code);
    }
    return codes.empty() ? "no status" : codes;
}

}  // namespace adapter_sweep
