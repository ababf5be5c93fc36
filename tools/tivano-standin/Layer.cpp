/*
 * Serves a set of Java objects by name through COM. Layer keeps, under one mutex, a map from
 * upper-case class names to factories, a count of binds and the current answers. A bind arrives
 * either straight from the display-name prefix registered in process, or through the parser's
 * class object, whose moniker calls Layer::Bind later. Both ways end in a factory that builds an
 * access object out of lambdas. Those lambdas mostly read the answers when they are called, so a
 * change made with SetAnswers also reaches objects that were bound before it.
 */
#include "Layer.h"

#include <cwctype>

#include "ComClasses.h"
#include "ComObjectBase.h"
#include "JavaObjects.h"

namespace tivano {

const CLSID kJavaMonikerParserClsid = {
    0xD47E0D02, 0x7A1E, 0x4C0A, {0x9B, 0x31, 0x5E, 0x0D, 0xA7, 0xE0, 0x00, 0x02}};

namespace {

// Gives the key form of a class name, which every access to the two maps must use, or a name
// stored in one spelling would be missed in another. Each UTF-16 unit is converted by itself under
// the C locale, so the length stays the same.
std::u16string Upper(std::u16string_view name) {
    std::u16string upper(name);
    for (char16_t& unit : upper) {
        unit = static_cast<char16_t>(std::towupper(unit));
    }
    return upper;
}

com::Variant Dispatch(IDispatch* object) {
    return com::Variant(object);
}

template <class T>
com::Ptr<IDispatch> AsDispatchPtr(T* object) {
    return com::Ptr<IDispatch>::Attach(static_cast<IDispatch*>(object));
}

com::Ptr<PlainJavaObject> NewJava(std::u16string javaClassName) {
    return com::Ptr<PlainJavaObject>::Attach(new PlainJavaObject(std::move(javaClassName)));
}

com::Variant Text(const std::u16string& text) {
    return com::Variant(std::u16string_view(text));
}

// Writes one call to the recorder, if the answers have one, for example "setUserName(anna)". The
// recorder runs from a copy of the answers, after the layer's mutex is released, so it may itself
// call back into the layer.
void RecordArgument(const char16_t* name, const VARIANT& argument) {
    const LayerAnswers answers = Layer::Instance().Answers();
    if (!answers.record) {
        return;
    }
    std::u16string text = u"object";
    if (argument.vt == VT_BSTR) {
        // SysStringLen gives 0 for a null BSTR, so a null string is recorded as empty text and not
        // as "null". Taking the stored length also keeps any null characters inside the string.
        text.assign(argument.bstrVal == nullptr ? u"" : argument.bstrVal,
                    SysStringLen(argument.bstrVal));
    } else if (argument.vt != VT_DISPATCH || argument.pdispVal == nullptr) {
        // Reached by a null object and by every type other than string and object, so a number
        // would be recorded as "null" too.
        text = u"null";
    }
    answers.record(std::u16string(name) + u"(" + text + u")");
}

// Builds the main access object. Its methods capture nothing and ask the layer at each call, which
// lets a test change an answer, or make the back end's query fail, while a client keeps the same
// object.
com::Ptr<IDispatch> NewAccessForCom() {
    auto access = NewJava(u"com.vorlan.d4.AccessForCom");
    access->Declare(u"info_getDefaultBackendId", VT_BSTR, {}, [](std::span<const VARIANT>) {
        const LayerAnswers answers = Layer::Instance().Answers();
        if (answers.defaultBackEndFailure) {
            throw *answers.defaultBackEndFailure;
        }
        return Text(answers.defaultBackEnd);
    });
    access->Declare(u"info_getDirectoryAddress", VT_BSTR, {}, [](std::span<const VARIANT>) {
        return Text(Layer::Instance().Answers().directoryAddress);
    });
    access->Declare(u"getLastDQXException", VT_DISPATCH, {}, [](std::span<const VARIANT>) {
        const LayerAnswers answers = Layer::Instance().Answers();
        // The function is taken from the copied answers and called without the mutex held, at each
        // call of the method, so it decides whether repeated calls give the same object or new
        // ones.
        return answers.lastException ? Dispatch(answers.lastException().Get()) : Dispatch(nullptr);
    });
    access->Declare(u"getLastThrowable", VT_DISPATCH, {}, [](std::span<const VARIANT>) {
        // The message is read once, here, and then captured by the throwable. A later SetAnswers
        // changes what the next call gives, not the text of a throwable already handed out.
        const std::optional<std::u16string> message = Layer::Instance().Answers().lastThrowable;
        if (!message) {
            return Dispatch(nullptr);
        }
        auto throwable = NewJava(u"java.lang.Throwable");
        throwable->Declare(u"getMessage", VT_BSTR, {},
                           [text = *message](std::span<const VARIANT>) { return Text(text); });
        return Dispatch(throwable.Get());
    });
    return AsDispatchPtr(access.Detach());
}

// Each level declares the method that makes the next one: access object, toolkit, bus component.
// Toolkits and components are made anew at each call, so they must not be compared by identity.
com::Ptr<IDispatch> NewLegacyDirectoryAccess() {
    auto access = NewJava(u"com.vorlan.d4.legacydirectory.AccessForCom");
    access->Declare(
        u"directoryToolkit_getDefaultToolkit", VT_DISPATCH, {}, [](std::span<const VARIANT>) {
            auto toolkit = NewJava(u"com.vorlan.d4.legacydirectory.DirectoryToolkit");
            toolkit->Declare(
                u"getBusComponent", VT_DISPATCH, {VT_BSTR}, [](std::span<const VARIANT> arguments) {
                    auto component = NewJava(u"com.vorlan.d4.legacydirectory.BusComponent");
                    // The name is copied out of the argument because "getName" can be called long
                    // after this call and its arguments are gone. The company number, in contrast,
                    // is read from the layer when it is asked for.
                    const std::u16string name(arguments[0].bstrVal,
                                              SysStringLen(arguments[0].bstrVal));
                    component->Declare(u"getName", VT_BSTR, {},
                                       [name](std::span<const VARIANT>) { return Text(name); });
                    component->Declare(
                        u"getCompanyNumber", VT_I4, {}, [](std::span<const VARIANT>) {
                            return com::Variant(Layer::Instance().Answers().companyNumber);
                        });
                    return Dispatch(component.Get());
                });
            return Dispatch(toolkit.Get());
        });
    return AsDispatchPtr(access.Detach());
}

// Builds the chain from toolkit to user information and user session. These objects store nothing
// of what they are given: the setters and "AddManager" pass their argument to RecordArgument and
// answer with an empty variant, so the recorder is the one place where a test sees the values.
com::Ptr<IDispatch> NewDqxAccess() {
    auto access = NewJava(u"com.vorlan.d4.dqx1.AccessForCom");
    access->Declare(u"dqxToolkit_getDefaultToolkit", VT_DISPATCH, {}, [](std::span<const VARIANT>) {
        auto toolkit = NewJava(u"com.vorlan.d4.dqx1.DqxToolkit");
        toolkit->Declare(u"CreateUserInfo", VT_DISPATCH, {}, [](std::span<const VARIANT>) {
            auto info = NewJava(u"com.vorlan.d4.dqx1.UserInfo");
            // The lambda captures the pointer by value, not the loop variable. It points to a
            // string literal, which lives as long as the program, so it stays valid after the
            // loop.
            for (const char16_t* setter : {u"setUserName", u"setPassword"}) {
                info->Declare(setter, VT_VOID, {VT_BSTR},
                              [setter](std::span<const VARIANT> arguments) {
                                  RecordArgument(setter, arguments[0]);
                                  return com::Variant();
                              });
            }
            return Dispatch(info.Get());
        });
        toolkit->Declare(u"CreateUserSession", VT_DISPATCH, {VT_DISPATCH},
                         [](std::span<const VARIANT>) {
                             auto session = NewJava(u"com.vorlan.d4.dqx1.UserSession");
                             session->Declare(u"AddManager", VT_VOID, {VT_DISPATCH},
                                              [](std::span<const VARIANT> arguments) {
                                                  RecordArgument(u"AddManager", arguments[0]);
                                                  return com::Variant();
                                              });
                             return Dispatch(session.Get());
                         });
        return Dispatch(toolkit.Get());
    });
    return AsDispatchPtr(access.Detach());
}

// The action types are compared by identity: every call gives the same
// object.
com::Ptr<IDispatch> NewActionTypeAccess() {
    // The three objects share one class name, so identity is all that tells them apart. They are
    // made at the first call and kept by this static array, and Layer::Reset does not renew them.
    static const com::Ptr<PlainJavaObject> types[] = {
        NewJava(u"com.vorlan.d4.dqx1.dt.SynchronizationActionType"),
        NewJava(u"com.vorlan.d4.dqx1.dt.SynchronizationActionType"),
        NewJava(u"com.vorlan.d4.dqx1.dt.SynchronizationActionType")};
    auto access = NewJava(u"com.vorlan.d4.dqx1.dt.AccessForCom");
    // Names and objects are paired by index, so both arrays must keep the same order and length as
    // the loop's bound. The lambdas below hold plain pointers, which the static array keeps valid.
    const char16_t* names[] = {u"synchronizationActionType_INSERT",
                               u"synchronizationActionType_DELETE",
                               u"synchronizationActionType_CHANGE"};
    for (int i = 0; i < 3; ++i) {
        IDispatch* type = types[i].Get();
        access->Declare(names[i], VT_DISPATCH, {},
                        [type](std::span<const VARIANT>) { return Dispatch(type); });
    }
    return AsDispatchPtr(access.Detach());
}

// Answers the metadata of any business object with an array that has no members; the object passed
// in is not looked at.
com::Ptr<IDispatch> NewMetadataAccess() {
    auto access = NewJava(u"com.vorlan.d4.dqx1.metadata.AccessForCom");
    access->Declare(
        u"metadataUtil_getBusinessObjectMetadata", VT_DISPATCH, {VT_DISPATCH},
        [](std::span<const VARIANT>) {
            auto metadata = NewJava(u"com.vorlan.d4.dqx1.metadata.BusinessObjectMetadata");
            metadata->Declare(
                u"getMembers", VT_ARRAY | VT_DISPATCH, {}, [](std::span<const VARIANT>) {
                    com::Variant members;
                    members.Out()->vt = VT_ARRAY | VT_DISPATCH;
                    // A vector of zero elements is still an array of objects, so a caller can ask
                    // for its bounds: the lower one is 0 and the upper one is -1.
                    members.GetAddress()->parray = SafeArrayCreateVector(VT_DISPATCH, 0, 0);
                    return members;
                });
            return Dispatch(metadata.Get());
        });
    return AsDispatchPtr(access.Detach());
}

// Holds a parsed display name until someone binds it. The class is looked up at BindToObject, not
// at parsing, so a name of an undefined class parses well and fails with MK_E_NOOBJECT at the
// bind.
class JavaMoniker final : public com::Implements<IMoniker> {
  public:
    JavaMoniker(std::u16string displayName, std::size_t restAt)
        : displayName_(std::move(displayName)), restAt_(restAt) {}

    HRESULT BindToObject(IBindCtx* /*context*/, IMoniker* /*left*/, REFIID iid,
                         void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        *object = nullptr;
        // The offset is at most the name's length, which substr accepts. For "java:" it equals the
        // length 5, and the layer is asked for an empty class name.
        return Layer::Instance().Bind(std::u16string_view(displayName_).substr(restAt_), iid,
                                      object);
    }

    HRESULT GetDisplayName(IBindCtx* /*context*/, IMoniker* /*left*/, LPOLESTR* name) override {
        if (name == nullptr) {
            return E_POINTER;
        }
        // The extra unit is the terminating null, which the copy below includes: "java:a" has 6
        // units and takes 7 * 2 = 14 bytes. The memory comes from the COM task allocator because
        // the caller frees it with CoTaskMemFree.
        const std::size_t bytes = (displayName_.size() + 1) * sizeof(OLECHAR);
        *name = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
        if (*name == nullptr) {
            return E_OUTOFMEMORY;
        }
        std::copy(displayName_.c_str(), displayName_.c_str() + displayName_.size() + 1, *name);
        return S_OK;
    }

  private:
    std::u16string displayName_;
    std::size_t restAt_;
};

class JavaMonikerParser final : public com::Implements<IParseDisplayName> {
  public:
    HRESULT ParseDisplayName(IBindCtx* /*context*/, LPOLESTR displayName, ULONG* eaten,
                             IMoniker** moniker) override {
        if (displayName == nullptr || eaten == nullptr || moniker == nullptr) {
            return E_POINTER;
        }
        *moniker = nullptr;
        const std::u16string name(displayName);
        // The first colon ends the prefix, and later ones stay in the class name. In
        // "java:com.vorlan.d4.AccessForCom" it is at 4, so the class name starts at 5, while the
        // whole text is reported as eaten.
        const std::size_t colon = name.find(u':');
        if (colon == std::u16string::npos) {
            return MK_E_SYNTAX;
        }
        *eaten = static_cast<ULONG>(name.size());
        *moniker = new JavaMoniker(name, colon + 1);
        return S_OK;
    }
};

// Makes one object of a class the layer serves. The local pointer gives up its reference at the
// end, so the object lives on through the one that QueryInterface hands out, and is destroyed if
// the interface is refused. The caller must pass a valid `object`.
HRESULT CreateLayerObject(REFCLSID clsid, REFIID iid, void** object) {
    com::Ptr<IUnknown> made;
    if (clsid == kDateConverterClsid) {
        made = com::Ptr<IUnknown>::Attach(static_cast<IDispatch*>(new DateConverter()));
    } else if (clsid == kJavaMonikerParserClsid) {
        made = com::Ptr<IUnknown>::Attach(new JavaMonikerParser());
    } else {
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    return made->QueryInterface(iid, object);
}

// Adapts a function to a COM class object. It checks and clears the out pointer and refuses
// aggregation before calling the function, which therefore just has to make the object and answer
// for the interface.
class FunctionClassFactory final : public com::Implements<IClassFactory> {
  public:
    explicit FunctionClassFactory(std::function<HRESULT(REFIID, void**)> create)
        : create_(std::move(create)) {}

    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        *object = nullptr;
        if (outer != nullptr) {
            return CLASS_E_NOAGGREGATION;
        }
        return create_(iid, object);
    }
    HRESULT LockServer(BOOL /*lock*/) override { return S_OK; }

  private:
    std::function<HRESULT(REFIID, void**)> create_;
};

}  // namespace

Layer& Layer::Instance() {
    static Layer layer;
    return layer;
}

Layer::Layer() {
    Reset();
}

// Also run by the constructor, so the first use of the layer finds it installed. The map gets the
// factories and not finished objects, which gives each bind its own access object. Classes that a
// test defined are dropped along with the counts.
void Layer::Reset() {
    std::lock_guard lock(mutex_);
    classes_.clear();
    binds_.clear();
    answers_ = LayerAnswers();
    classes_[Upper(u"com.vorlan.d4.AccessForCom")] = NewAccessForCom;
    classes_[Upper(u"com.vorlan.d4.legacydirectory.AccessForCom")] = NewLegacyDirectoryAccess;
    classes_[Upper(u"com.vorlan.d4.dqx1.AccessForCom")] = NewDqxAccess;
    classes_[Upper(u"com.vorlan.d4.dqx1.dt.AccessForCom")] = NewActionTypeAccess;
    classes_[Upper(u"com.vorlan.d4.dqx1.metadata.AccessForCom")] = NewMetadataAccess;
}

void Layer::DefineJavaClass(std::u16string name, JavaFactory factory) {
    std::lock_guard lock(mutex_);
    classes_[Upper(name)] = std::move(factory);
}

void Layer::RemoveJavaClass(std::u16string_view name) {
    std::lock_guard lock(mutex_);
    classes_.erase(Upper(name));
}

// Counts the bind, finds the factory and asks the made object for the interface. The count is
// raised before the lookup, so binds of unknown classes are counted as well.
HRESULT Layer::Bind(std::u16string_view name, REFIID iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    // The factory is copied under the lock but called after it is released. A factory may use the
    // layer itself, for example through Answers, and the mutex is not recursive, so calling it
    // inside the block could hang.
    JavaFactory factory;
    {
        std::lock_guard lock(mutex_);
        ++binds_[Upper(name)];
        const auto found = classes_.find(Upper(name));
        if (found == classes_.end()) {
            return MK_E_NOOBJECT;
        }
        factory = found->second;
    }
    const com::Ptr<IDispatch> made = factory();
    if (!made) {
        return MK_E_NOOBJECT;
    }
    return made->QueryInterface(iid, object);
}

int Layer::BindCount(std::u16string_view name) const {
    std::lock_guard lock(mutex_);
    const auto found = binds_.find(Upper(name));
    return found == binds_.end() ? 0 : found->second;
}

LayerAnswers Layer::Answers() const {
    std::lock_guard lock(mutex_);
    return answers_;
}

// Replaces the answers as a whole. To change one field and keep the others, take Answers, change
// the copy and set it.
void Layer::SetAnswers(LayerAnswers answers) {
    std::lock_guard lock(mutex_);
    answers_ = std::move(answers);
}

HRESULT GetLayerClassObject(REFCLSID clsid, REFIID iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    // Tested here already, so that an unknown class fails when its class object is asked for and
    // not at the first CreateInstance. The lambda below copies the identifier, since the class
    // object can outlive the caller's reference.
    if (clsid != kDateConverterClsid && clsid != kJavaMonikerParserClsid) {
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    return NewClassObject(
               [clsid](REFIID asked, void** made) { return CreateLayerObject(clsid, asked, made); })
        ->QueryInterface(iid, object);
}

com::Ptr<IClassFactory> NewClassObject(std::function<HRESULT(REFIID iid, void** object)> create) {
    return com::Ptr<IClassFactory>::Attach(new FunctionClassFactory(std::move(create)));
}

// The prefix goes straight to Layer::Bind, so no parser or moniker takes part and the parser's
// class needs no registration here. Unregistering leaves the layer's classes, counts and answers
// as they are; Reset is what restores those.
void RegisterInProcess() {
    com::RegisterDisplayNamePrefix(u"java",
                                   [](std::u16string_view rest, REFIID iid, void** object) {
                                       return Layer::Instance().Bind(rest, iid, object);
                                   });
    com::RegisterClass({kDateConverterClsid, u"Tivano.DateConverter", CLSCTX_INPROC_SERVER,
                        [](IUnknown* outer, REFIID iid, void** object) -> HRESULT {
                            if (outer != nullptr) {
                                return CLASS_E_NOAGGREGATION;
                            }
                            return CreateLayerObject(kDateConverterClsid, iid, object);
                        }});
}

void UnregisterInProcess() {
    com::UnregisterDisplayNamePrefix(u"java");
    com::UnregisterClass(kDateConverterClsid);
}

}  // namespace tivano
