// D4Operation: one operation of a business-object manager, a method of
// the manager's COM object that takes the operands' values and returns a
// Java object.
//
// The operands are kept in order with the Out operands always last, so
// that the i-th argument value belongs to the i-th operand.  The manager
// owns its operations, an operation its operands.
//
// An operation knows what kind it is from its return type (a list, one
// object, the changes of a subscription, a call into a library of the back
// end), turns a parsed condition or the values of a key into its argument
// values, and calls itself through its manager.
#ifndef D4ADAPTER_SRC_D4OPERATION_H_
#define D4ADAPTER_SRC_D4OPERATION_H_

#include <iosfwd>
#include <map>
#include <memory>
#include <vector>

#include "D4Operand.h"
#include "D4Type.h"
#include "D4Util.h"
#include "ZTXIterator.h"
#include "ZTXNoCase.h"
#include "ZTXParameter.h"
#include "ZTXTypes.h"

class D4Class;
class D4Manager;
class ZTXDelta;
class ZTXKey;
template <class T>
class ZTXCollection;

class D4Operation {
  public:
    // The low four bits are the kind; kLibrary marks a call into a library
    // of the back end.
    enum OperationType : int {
        kUnknown = 0,  // not computed yet
        kList = 1,
        kShow = 2,
        kNetChange = 3,
        kOtherLibrary = 4,
        kOther = 5,
        kLibrary = 0x10,
        kLibraryList = kLibrary | kList,
        kLibraryShow = kLibrary | kShow,
    };

    // The argument values of a call, one per operand that is not Out, and
    // whether they are fit for it.
    struct Arguments {
        bool valid = true;
        std::vector<ZTXData> values;
    };

    // Made by D4Manager::NewOperation only.
    D4Operation(D4Manager& manager, const ZTXString& name);
    virtual ~D4Operation();
    D4Operation(const D4Operation&) = delete;
    D4Operation& operator=(const D4Operation&) = delete;

    D4Manager& GetManager() const { return manager_; }
    const ZTXString& GetName() const { return name_; }
    const D4Type& GetReturnType() const { return returnType_; }
    D4Type& GetReturnType() { return returnType_; }
    // The operation calls a library of the back end rather than the
    // integration layer's own query language.
    bool IsLibraryCall() const { return libraryCall_; }
    void SetLibraryCall(bool libraryCall) { libraryCall_ = libraryCall; }

    // Inserts an operand: an In or InOut operand before the Out operands,
    // an Out operand at the end.  A name given twice finds the later one.
    D4Operand* NewOperand(const ZTXString& name, D4Operand::Scope scope);
    // Letter case aside; null when the operation has no such operand.
    D4Operand* GetOperand(const ZTXString& name) const;
    // The operand of that name that takes an argument value (In or InOut),
    // whose position is its place among the call's arguments; null when
    // the operation has none such.
    const D4Operand* GetInOperand(const ZTXString& name) const;
    D4Operand* GetOperand(unsigned index) const { return operands_[index].get(); }
    unsigned GetNbOperand() const { return static_cast<unsigned>(operands_.size()); }
    // The operands that are not Out.
    unsigned GetNbInOperand() const;

    // Looks up, as optional, the method of the operation's name on the
    // manager's object and, when it exists, "add" followed by that name.
    void GetDispatchInfo(IDispatch* managerObject);
    // -1 until looked up, and when the manager's object lacks the method.
    DISPID GetDispatchId() const { return dispid_; }
    DISPID GetAddDispatchId() const { return addDispid_; }

    // The kind, computed from the return type on first use.
    OperationType GetOpType();
    // Whether the operation, by its return type and operands, walks the
    // net changes of a subscription.
    bool IsNetChange() const;
    // Of a net-change operation, the first of the operands that its walk
    // gives values (SubscriptionID, StoreID, RequestNumber) that takes none,
    // being Out; null when there is none such.
    const D4Operand* NetChangeOperandOut() const;
    // The class of the business objects the operation yields; null for an
    // operation that yields none.
    D4Class* GetTargetClass();

    // Describes the operands (and the return value, if any) as service
    // parameters.  A mandatory input is described without a value, so that
    // a run the caller gave none is refused; the others are optional, with
    // the value they take when left alone.
    void AsParameters(ZTXCollection<ZTXParameter>& parameters) const;
    // The value an operand takes when the caller gives it none: the
    // connection's company for the company operand, else the operand's
    // default.
    ZTXData DefaultArgument(const D4Operand& operand) const;

    // Whether every name of the condition is an operand that takes a value.
    bool MatchCondition(const D4ParsedCondition& condition) const;
    // The argument values the condition gives, the others at their
    // defaults.  A name that is no operand taking a value, when `report`
    // is set, and an operand left without a value put error 3028 on the
    // global error list and make the result not valid; so does a value
    // that does not convert to its operand's type.
    Arguments ParseCondition(const D4ParsedCondition& condition, bool report);
    // The argument values from the values of `key`, in the key's order;
    // operands that range over no attribute of the key take their
    // defaults.
    void Order(const ZTXKey& key, const std::vector<ZTXData>& keyValues,
               std::vector<ZTXData>& values) const;

    // Calls the operation with its argument values; the object it returns,
    // or null.  A failure raises a ZTXStatus (ZTXCommFailureException when
    // the connection is lost).
    IDispatchPtr Call(const std::vector<ZTXData>& values);
    // Calls "add" followed by the operation's name once per tuple of
    // argument values, then the manager's getIterator, whose result it
    // returns.
    IDispatchPtr Call(const std::vector<std::vector<ZTXData>>& tuples);
    // Calls the operation as a service: the values of the input parameters,
    // in their order, are the arguments, an optional input given as null
    // at its default argument; the output parameters then take
    // the values of the result's attributes of their names, and the return
    // value a framework object over the result.  Without a result every
    // parameter that is no input becomes null.  The result, or null.
    IDispatchPtr Call(ZTXCollection<ZTXParameter>& parameters);
    // Whether the manager can take several calls at once: it has
    // getIterator and the operation its "add" method.
    bool MultipleCallImplemented();

    // The objects the operation yields for the values, by its kind; an
    // empty iterator for an operation that yields no business objects.
    // The fetch size of a library list is its set size.
    ZTXIterator GetIterator(const std::vector<ZTXData>& values, LONG fetchSize);
    // The changes of a subscription that the delta names; an empty
    // iterator, said on the global error list, for a delta that cannot
    // walk its requests.
    ZTXIterator GetIterator(ZTXDelta& delta, const std::vector<ZTXData>& values, LONG fetchSize);

    // `status` completed by the manager with the COM contexts of `error`
    // and the integration layer's last exception.
    ZTXStatus GetStatus(const ZTXCOMExceptionWithStack& error, const ZTXStatus& status);

    // Verbose: the signature, one operand a line; otherwise the count of
    // operands.
    void Dump(std::ostream& out, bool verbose) const;

  private:
    IDispatchPtr CallDllShow(const std::vector<ZTXData>& values);
    // No iterator can be made: says so on the global error list.
    void ReportNoIterator(unsigned line) const;

    D4Manager& manager_;
    ZTXString name_;
    D4Type returnType_;
    bool libraryCall_ = false;
    OperationType type_ = kUnknown;
    D4Class* target_ = nullptr;
    DISPID dispid_ = -1;
    DISPID addDispid_ = -1;
    std::vector<std::unique_ptr<D4Operand>> operands_;
    std::map<ZTXString, D4Operand*, ZTXNoCase> byName_;
};

#endif  // D4ADAPTER_SRC_D4OPERATION_H_
