// A fake automation object for the tests and the benchmark: its type
// information is synthetic, its methods are lambdas over the arguments in
// call order, and a method may raise an exception through EXCEPINFO.
#ifndef PLATFORM_COM_TESTS_FAKEDISPATCH_H_
#define PLATFORM_COM_TESTS_FAKEDISPATCH_H_

#include <functional>
#include <string>
#include <vector>

#include "ComObjectBase.h"
#include "ComSupport.h"
#include "ComTypeLib.h"

namespace com::testing {

// What a method answers: a result, or an exception for the caller.
struct MethodOutcome {
    com::Variant result;
    bool raise = false;
    std::u16string description;
    std::u16string source;
    WORD wCode = 0;
    SCODE scode = 0;
};

using Method = std::function<MethodOutcome(const std::vector<const VARIANT*>& arguments)>;

struct FakeMethod {
    com::FunctionDescription description;
    Method body;
};

class FakeDispatch final : public com::Implements<IDispatch> {
  public:
    // The object's interface "I" + `name`, described in a library of its own.
    FakeDispatch(std::u16string name, std::vector<FakeMethod> methods)
        : methods_(std::move(methods)) {
        com::LibraryDescription library;
        library.name = name + u"Library";
        com::TypeDescription type;
        type.name = u"I" + name;
        type.kind = TKIND_DISPATCH;
        for (const FakeMethod& method : methods_) {
            type.functions.push_back(method.description);
        }
        library.types.push_back(std::move(type));
        com::Ptr<ITypeLib> typeLib =
            com::Ptr<ITypeLib>::Attach(com::NewTypeLib(std::move(library)));
        typeLib->GetTypeInfo(0, info_.Out());
    }

    HRESULT GetTypeInfoCount(UINT* count) override {
        if (count == nullptr) {
            return E_POINTER;
        }
        *count = 1;
        return S_OK;
    }

    HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
        if (info == nullptr) {
            return E_POINTER;
        }
        *info = nullptr;
        if (index != 0) {
            return DISP_E_BADINDEX;
        }
        info_->AddRef();
        *info = info_.Get();
        return S_OK;
    }

    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override {
        lookups_.push_back(locale);
        return info_->GetIDsOfNames(names, count, ids);
    }

    HRESULT Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* parameters, VARIANT* result,
                   EXCEPINFO* exception, UINT*) override {
        if (parameters == nullptr) {
            return E_INVALIDARG;
        }
        for (const FakeMethod& method : methods_) {
            if (method.description.memberId != member) {
                continue;
            }
            if (parameters->cArgs != method.description.parameters.size()) {
                return DISP_E_BADPARAMCOUNT;
            }
            // The arguments arrive last first.
            std::vector<const VARIANT*> inOrder;
            for (UINT i = parameters->cArgs; i > 0; --i) {
                inOrder.push_back(&parameters->rgvarg[i - 1]);
            }
            MethodOutcome outcome = method.body(inOrder);
            if (outcome.raise) {
                if (exception != nullptr) {
                    *exception = EXCEPINFO{};
                    exception->wCode = outcome.wCode;
                    exception->scode = outcome.scode;
                    exception->bstrDescription = com::BStr(outcome.description).Detach();
                    exception->bstrSource = com::BStr(outcome.source).Detach();
                }
                return DISP_E_EXCEPTION;
            }
            if (result != nullptr) {
                *result = outcome.result.Detach();
            }
            return S_OK;
        }
        return DISP_E_MEMBERNOTFOUND;
    }

    // The locales that name lookups were asked in.
    const std::vector<LCID>& Lookups() const { return lookups_; }

  private:
    std::vector<FakeMethod> methods_;
    com::Ptr<ITypeInfo> info_;
    std::vector<LCID> lookups_;
};

// Answers a creation's `iid` from a new object and drops the creator's
// reference, so that the caller holds the only one.
inline HRESULT HandOver(IUnknown* created, REFIID iid, void** object) {
    HRESULT hr = created->QueryInterface(iid, object);
    created->Release();
    return hr;
}

}  // namespace com::testing

#endif  // PLATFORM_COM_TESTS_FAKEDISPATCH_H_
