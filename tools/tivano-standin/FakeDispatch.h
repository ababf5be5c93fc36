// The base of the integration layer's fake objects: an IDispatch whose
// methods are declared with their signatures and bodies.
//
// Names are found without regard to letter case, as the layer's Java
// objects are; member ids count from 1 in the order of declaration.  The
// type information (one dispatch interface) is made from the declared
// signatures.  A body that throws JavaException makes the call fail with
// DISP_E_EXCEPTION and the exception's text as its description, as a Java
// exception reaches a COM caller.
#ifndef TOOLS_TIVANO_STANDIN_FAKEDISPATCH_H_
#define TOOLS_TIVANO_STANDIN_FAKEDISPATCH_H_

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "ComObjectBase.h"
#include "ComSupport.h"

namespace tivano {

// A Java exception thrown out of a method's body.
struct JavaException {
    std::u16string description;  // such as "java.lang.IllegalStateException: ..."
    HRESULT code = DISP_E_EXCEPTION;
    // The exception's own error number, which some servers give in place
    // of an HRESULT; 0 for none.
    WORD wCode = 0;
};

class FakeDispatch : public com::Implements<IDispatch> {
  public:
    // The arguments in call order.  The result is converted by the caller.
    using Body = std::function<com::Variant(std::span<const VARIANT> arguments)>;

    // Declares a method; a later declaration of the same name (letter case
    // aside) replaces the body and the signature, keeping the member id.
    void Declare(std::u16string name, VARTYPE result, std::vector<VARTYPE> parameters, Body body);

    // Takes a method away as an object of another class lacks it: its
    // member id stays taken, but the name is no longer found and a call of
    // the id answers DISP_E_MEMBERNOTFOUND.
    void Withdraw(std::u16string_view name);

    // How often the method of that name has been called.
    int CallCount(std::u16string_view name) const;

    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
    HRESULT GetIDsOfNames(REFIID reserved, LPOLESTR* names, UINT count, LCID locale,
                          DISPID* ids) override;
    HRESULT Invoke(DISPID member, REFIID reserved, LCID locale, WORD flags, DISPPARAMS* arguments,
                   VARIANT* result, EXCEPINFO* exception, UINT* argumentError) override;

  protected:
    // `typeName` names the interface of the type information.
    explicit FakeDispatch(std::u16string typeName);
    ~FakeDispatch() override;

  private:
    struct Method {
        std::u16string name;
        VARTYPE result;
        std::vector<VARTYPE> parameters;
        Body body;
        int calls = 0;
        bool withdrawn = false;
    };
    const Method* Find(std::u16string_view name) const;

    std::u16string typeName_;
    std::vector<Method> methods_;
    com::Ptr<ITypeLib> typeLibrary_;  // made from the methods when first asked
};

// Faults of the layer's late-bound calls, for sweeps.  Every GetIDsOfNames
// and Invoke of a fake object in this process counts as one call, from 1.
struct LateBoundFaults {
    // The one call that fails; 0 for none.  A failing lookup answers
    // `lookupFault`, a failing Invoke throws `fault`.
    long failAt = 0;
    // The first call after the layer's server has gone; 0 for never.  From
    // there every Invoke throws `gone`; names are still found, as the Java
    // objects stay in the local machine.
    long goneFrom = 0;
    HRESULT lookupFault = RPC_E_SERVERFAULT;
    JavaException fault{u"java.lang.IllegalStateException: the call was made to fail"};
    JavaException gone{
        u"java.io.IOException: Error opening socket: "
        u"java.net.ConnectException: Connection refused"};
};

// Arms `faults` and starts the count afresh; the default disarms.
void SetLateBoundFaults(const LateBoundFaults& faults = {});
// The late-bound calls counted since the faults were last set.
long LateBoundCallCount();
// The calls among them that met a fault.
long LateBoundFaultsMet();

// Letter case aside, as the layer compares its names.
bool SameName(std::u16string_view a, std::u16string_view b);

}  // namespace tivano

#endif  // TOOLS_TIVANO_STANDIN_FAKEDISPATCH_H_
