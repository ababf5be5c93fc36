// The business-object integration layer's stand-in: the Java objects that
// "java:" display names bind, with the layer's access objects defined, and
// what the layer answers.
//
// Tests register the layer in their own process (RegisterInProcess); a host
// reaches it through the server library that a registry file names
// (samples/tivano-standin.reg), whose "java" key names the class that
// parses "java:" display names.
#ifndef TOOLS_TIVANO_STANDIN_LAYER_H_
#define TOOLS_TIVANO_STANDIN_LAYER_H_

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "FakeDispatch.h"

namespace tivano {

// What the access objects answer; tests change it between calls.
struct LayerAnswers {
    std::u16string defaultBackEnd = u"TivanoBackEnd";
    std::u16string directoryAddress = u"ldap://directory.tivano.test:389";
    // Thrown by "info_getDefaultBackendId" instead of answering.
    std::optional<JavaException> defaultBackEndFailure;
    // The message of the last Throwable; none: "getLastThrowable" gives null.
    std::optional<std::u16string> lastThrowable;
    // The company number of every bus component.
    LONG companyNumber = 1;
    // Makes the object that "getLastDQXException" gives; none: null.
    std::function<com::Ptr<IDispatch>()> lastException;
    // Told of each call of the user information's setters and the user
    // session's "AddManager", as "name(argument)".
    std::function<void(const std::u16string& call)> record;
};

class Layer {
  public:
    using JavaFactory = std::function<com::Ptr<IDispatch>()>;

    static Layer& Instance();

    // The Java class that "java:<name>" binds (letter case aside); a later
    // definition replaces an earlier one.
    void DefineJavaClass(std::u16string name, JavaFactory factory);
    void RemoveJavaClass(std::u16string_view name);
    // Binds "java:<name>": MK_E_NOOBJECT for a class the layer lacks.
    HRESULT Bind(std::u16string_view name, REFIID iid, void** object);
    // How often a name was bound.
    int BindCount(std::u16string_view name) const;

    // The access objects' answers (a copy is taken at each call).
    LayerAnswers Answers() const;
    void SetAnswers(LayerAnswers answers);

    // The layer's access objects and answers as installed, nothing bound.
    void Reset();

  private:
    Layer();

    mutable std::mutex mutex_;
    std::map<std::u16string, JavaFactory> classes_;  // by upper-case name
    std::map<std::u16string, int> binds_;
    LayerAnswers answers_;
};

// The class identifier of the objects that parse "java:" display names.
extern const CLSID kJavaMonikerParserClsid;

// A class object whose CreateInstance makes its objects with `create`
// (without aggregation).
com::Ptr<IClassFactory> NewClassObject(std::function<HRESULT(REFIID iid, void** object)> create);

// The class object of a class the layer serves (the date converter, the
// parser of "java:" display names), as the server library's export gives it.
HRESULT GetLayerClassObject(REFCLSID clsid, REFIID iid, void** object);

// Registers the layer in this process: the "java" display-name prefix and
// the date converter's class.  UnregisterInProcess takes both away.
void RegisterInProcess();
void UnregisterInProcess();

}  // namespace tivano

#endif  // TOOLS_TIVANO_STANDIN_LAYER_H_
