// D4Operation: one operation of a business-object manager, a method of
// the manager's COM object that takes the operands' values and returns a
// Java object.
//
// The operands are kept in order with the Out operands always last, so
// that the i-th argument value belongs to the i-th operand.  The manager
// owns its operations, an operation its operands.
#ifndef D4ADAPTER_SRC_D4OPERATION_H_
#define D4ADAPTER_SRC_D4OPERATION_H_

#include <iosfwd>
#include <map>
#include <memory>
#include <vector>

#include "D4Operand.h"
#include "D4Type.h"
#include "D4Util.h"
#include "ZTXNoCase.h"
#include "ZTXTypes.h"

class D4Manager;

class D4Operation {
  public:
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
    D4Operand* GetOperand(unsigned index) const { return operands_[index].get(); }
    unsigned GetNbOperand() const { return static_cast<unsigned>(operands_.size()); }
    // The operands that are not Out.
    unsigned GetNbInOperand() const;

    // Looks up, on the manager's COM object, the method named like the
    // operation and, when there is one, "add" followed by the name (which
    // calls the operation once per key tuple).  A method the object lacks
    // keeps -1.
    void GetDispatchInfo(IDispatch* object);
    DISPID GetDispatchId() const { return dispid_; }
    DISPID GetAddDispatchId() const { return addDispid_; }

    // Verbose: the signature, one operand a line; otherwise the count of
    // operands.
    void Dump(std::ostream& out, bool verbose) const;

  private:
    D4Manager& manager_;
    ZTXString name_;
    D4Type returnType_;
    bool libraryCall_ = false;
    DISPID dispid_ = -1;
    DISPID addDispid_ = -1;
    std::vector<std::unique_ptr<D4Operand>> operands_;
    std::map<ZTXString, unsigned, ZTXNoCase> positions_;
};

#endif  // D4ADAPTER_SRC_D4OPERATION_H_
