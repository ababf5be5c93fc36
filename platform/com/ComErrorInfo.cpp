// Error information: one object per thread, handed over by GetErrorInfo.
#include <string>

#include "ComObjectBase.h"
#include "ComText.h"

namespace {

// One object carries both sides: a caller fills it through ICreateErrorInfo, then asks it for
// IErrorInfo to hand to SetErrorInfo. A field that was not set reads back as a zero GUID, an empty
// text or context 0.
class ErrorInfo final : public com::Implements<IErrorInfo, ICreateErrorInfo> {
  public:
    HRESULT GetGUID(GUID* guid) override {
        if (guid == nullptr) {
            return E_INVALIDARG;
        }
        *guid = guid_;
        return S_OK;
    }
    HRESULT GetSource(BSTR* source) override { return Copy(source_, source); }
    HRESULT GetDescription(BSTR* description) override { return Copy(description_, description); }
    HRESULT GetHelpFile(BSTR* helpFile) override { return Copy(helpFile_, helpFile); }
    HRESULT GetHelpContext(DWORD* helpContext) override {
        if (helpContext == nullptr) {
            return E_INVALIDARG;
        }
        *helpContext = helpContext_;
        return S_OK;
    }

    HRESULT SetGUID(REFGUID guid) override {
        guid_ = guid;
        return S_OK;
    }
    HRESULT SetSource(LPOLESTR source) override { return Set(source, &source_); }
    HRESULT SetDescription(LPOLESTR description) override {
        return Set(description, &description_);
    }
    HRESULT SetHelpFile(LPOLESTR helpFile) override { return Set(helpFile, &helpFile_); }
    HRESULT SetHelpContext(DWORD helpContext) override {
        helpContext_ = helpContext;
        return S_OK;
    }

  private:
    // Gives the caller a BSTR of its own, to be freed with SysFreeString. An empty field gives a
    // BSTR of length 0 and S_OK.
    static HRESULT Copy(const std::u16string& text, BSTR* out) {
        if (out == nullptr) {
            return E_INVALIDARG;
        }
        *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        return *out == nullptr ? E_OUTOFMEMORY : S_OK;
    }
    static HRESULT Set(LPOLESTR text, std::u16string* field) {
        *field = std::u16string(com::TextOf(text));
        return S_OK;
    }

    GUID guid_{};
    std::u16string source_;
    std::u16string description_;
    std::u16string helpFile_;
    DWORD helpContext_ = 0;
};

// The thread's error information; its reference is released when the
// thread ends.
struct ThreadErrorInfo {
    // A counted reference, or null while the thread has no error.
    IErrorInfo* info = nullptr;
    ~ThreadErrorInfo() {
        if (info != nullptr) {
            info->Release();
        }
    }
};

thread_local ThreadErrorInfo tErrorInfo;

}  // namespace

HRESULT CreateErrorInfo(ICreateErrorInfo** info) {
    if (info == nullptr) {
        return E_INVALIDARG;
    }
    *info = new ErrorInfo();
    return S_OK;
}

// Null clears the thread's error; the reserved argument is ignored.
HRESULT SetErrorInfo(DWORD /*reserved*/, IErrorInfo* info) {
    // The new reference is taken before the old one is released: if the caller sets the object
    // that is already held, releasing first could destroy it.
    if (info != nullptr) {
        info->AddRef();
    }
    if (tErrorInfo.info != nullptr) {
        tErrorInfo.info->Release();
    }
    tErrorInfo.info = info;
    return S_OK;
}

HRESULT GetErrorInfo(DWORD /*reserved*/, IErrorInfo** info) {
    if (info == nullptr) {
        return E_INVALIDARG;
    }
    *info = tErrorInfo.info;
    // The thread's reference passes to the caller, so there is no AddRef here and the caller must
    // release it. A second call without a new SetErrorInfo gives null and S_FALSE.
    tErrorInfo.info = nullptr;
    return *info == nullptr ? S_FALSE : S_OK;
}
