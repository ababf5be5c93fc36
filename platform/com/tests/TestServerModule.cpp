// An in-process server for the tests: it serves the class "Test.Server",
// whose "answer" method returns the text it was built with and the number
// of the argument it was given.  It also registers a message of its own,
// to show that a module sees the process's message numbers.
#include "ComObjectBase.h"
#include "ComThreads.h"
#include "FakeDispatch.h"

namespace {

constexpr CLSID kServerClass{0x5E7E0001, 0x0001, 0x0001, {1, 1, 1, 1, 1, 1, 1, 1}};

IDispatch* NewServerObject() {
    com::FunctionDescription answer;
    answer.name = u"answer";
    answer.memberId = 1;
    answer.returnType = VT_BSTR;
    answer.parameters = {{u"number", VT_I4}};
    std::vector<com::testing::FakeMethod> methods;
    methods.push_back({answer, [](const std::vector<const VARIANT*>& arguments) {
                           com::testing::MethodOutcome outcome;
                           std::u16string text =
                               u"served " + std::u16string(1, u'0' + arguments[0]->lVal);
                           outcome.result = com::Variant(std::u16string_view(text));
                           return outcome;
                       }});
    return new com::testing::FakeDispatch(u"Server", std::move(methods));
}

class Factory final : public com::Implements<IClassFactory> {
  public:
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (outer != nullptr) {
            return CLASS_E_NOAGGREGATION;
        }
        return com::testing::HandOver(NewServerObject(), iid, object);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT ZtxComGetClassObject(REFCLSID clsid,
                                                                               REFIID iid,
                                                                               void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    if (!(clsid == kServerClass)) {
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    return com::testing::HandOver(new Factory(), iid, object);
}

extern "C" __attribute__((visibility("default"))) UINT ZtxComTestRegisterMessage(LPCWSTR name) {
    return RegisterWindowMessageW(name);
}
