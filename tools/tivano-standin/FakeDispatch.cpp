/*
 * Answers late-bound calls from a table of declared methods. A lookup turns a name into the
 * entry's position plus one, and Invoke turns that id back into the entry, checks the call against
 * it, puts the arguments in call order and runs the body. Before either reads the table, a fault
 * plan shared by the whole process counts the call and may make it fail. Entries are replaced or
 * marked but not erased, because the ids are positions. The type information is built from the
 * same table on request and kept until the next declaration.
 */
#include "FakeDispatch.h"

#include <algorithm>
#include <cwctype>
#include <mutex>
#include <optional>

#include "ComTypeLib.h"

namespace tivano {

// The sizes are compared first because this form of std::equal would otherwise read past the end
// of a shorter `b`.
bool SameName(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char16_t x, char16_t y) { return std::towupper(x) == std::towupper(y); });
}

namespace {

class FaultPlan {
  public:
    void Set(const LateBoundFaults& faults) {
        std::lock_guard lock(mutex_);
        faults_ = faults;
        calls_ = 0;
        met_ = 0;
    }

    long Count() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    long Met() const {
        std::lock_guard lock(mutex_);
        return met_;
    }

    // Counts a call; the fault it meets, if any.
    std::optional<JavaException> NextInvoke() {
        std::lock_guard lock(mutex_);
        ++calls_;
        // Tested before the single fault, so it wins where both apply: with goneFrom 3 and failAt
        // 5, calls 3, 4 and 5 all get `gone`.
        if (faults_.goneFrom > 0 && calls_ >= faults_.goneFrom) {
            ++met_;
            return faults_.gone;
        }
        // The count is at least 1 here, so a failAt of 0 matches no call.
        if (calls_ == faults_.failAt) {
            ++met_;
            return faults_.fault;
        }
        return std::nullopt;
    }

    // Shares the count with NextInvoke, so failAt 3 after two lookups hits whichever kind of call
    // comes third. goneFrom plays no part here.
    HRESULT NextLookup() {
        std::lock_guard lock(mutex_);
        ++calls_;
        if (calls_ != faults_.failAt) {
            return S_OK;
        }
        ++met_;
        return faults_.lookupFault;
    }

  private:
    mutable std::mutex mutex_;
    LateBoundFaults faults_;
    long calls_ = 0;
    long met_ = 0;
};

FaultPlan& Plan() {
    static FaultPlan plan;
    return plan;
}

// A Java exception as it reaches a COM caller.
HRESULT Raise(const JavaException& thrown, EXCEPINFO* exception) {
    // A caller may pass no EXCEPINFO and then learns only that the call failed. Otherwise the
    // strings become the caller's to free; the exception's own code travels in scode, not in the
    // return value.
    if (exception != nullptr) {
        *exception = EXCEPINFO{};
        exception->bstrSource = SysAllocString(u"Java");
        exception->bstrDescription = SysAllocStringLen(
            thrown.description.data(), static_cast<UINT>(thrown.description.size()));
        exception->scode = thrown.code;
        exception->wCode = thrown.wCode;
    }
    return DISP_E_EXCEPTION;
}

}  // namespace

void SetLateBoundFaults(const LateBoundFaults& faults) {
    Plan().Set(faults);
}

long LateBoundCallCount() {
    return Plan().Count();
}

long LateBoundFaultsMet() {
    return Plan().Met();
}

FakeDispatch::FakeDispatch(std::u16string typeName) : typeName_(std::move(typeName)) {}

FakeDispatch::~FakeDispatch() = default;

void FakeDispatch::Declare(std::u16string name, VARTYPE result, std::vector<VARTYPE> parameters,
                           Body body) {
    // The cached type information describes the old signatures, so the next GetTypeInfo has to
    // build it again.
    typeLibrary_.Reset();
    for (Method& method : methods_) {
        if (SameName(method.name, name)) {
            // The call count carries over to the new entry, while `withdrawn` falls back to false,
            // so declaring a withdrawn name again brings it back under its old id.
            method = {std::move(name), result, std::move(parameters), std::move(body),
                      method.calls};
            return;
        }
    }
    methods_.push_back({std::move(name), result, std::move(parameters), std::move(body)});
}

const FakeDispatch::Method* FakeDispatch::Find(std::u16string_view name) const {
    for (const Method& method : methods_) {
        if (SameName(method.name, name)) {
            return &method;
        }
    }
    return nullptr;
}

void FakeDispatch::Withdraw(std::u16string_view name) {
    for (Method& method : methods_) {
        if (SameName(method.name, name)) {
            method.withdrawn = true;
        }
    }
}

// A withdrawn method still reports its earlier calls; an undeclared name gives 0.
int FakeDispatch::CallCount(std::u16string_view name) const {
    const Method* method = Find(name);
    return method == nullptr ? 0 : method->calls;
}

HRESULT FakeDispatch::GetTypeInfoCount(UINT* count) {
    if (count == nullptr) {
        return E_POINTER;
    }
    *count = 1;
    return S_OK;
}

HRESULT FakeDispatch::GetTypeInfo(UINT index, LCID /*locale*/, ITypeInfo** info) {
    if (info == nullptr) {
        return E_POINTER;
    }
    *info = nullptr;
    if (index != 0) {
        return DISP_E_BADINDEX;
    }
    if (!typeLibrary_) {
        com::TypeDescription type;
        type.name = typeName_;
        type.kind = TKIND_DISPATCH;
        for (std::size_t i = 0; i < methods_.size(); ++i) {
            com::FunctionDescription function;
            function.name = methods_[i].name;
            // Must match the id that GetIDsOfNames gives for the same entry, which is also its
            // position plus one.
            function.memberId = static_cast<MEMBERID>(i + 1);
            function.returnType = methods_[i].result;
            for (std::size_t p = 0; p < methods_[i].parameters.size(); ++p) {
                const std::string number = std::to_string(p);
                function.parameters.push_back({u"p" + std::u16string(number.begin(), number.end()),
                                               methods_[i].parameters[p]});
            }
            type.functions.push_back(std::move(function));
        }
        com::LibraryDescription library;
        library.name = typeName_;
        library.types.push_back(std::move(type));
        typeLibrary_ = com::Ptr<ITypeLib>::Attach(com::NewTypeLib(std::move(library)));
        if (!typeLibrary_) {
            return E_OUTOFMEMORY;
        }
    }
    return typeLibrary_->GetTypeInfo(0, info);
}

HRESULT FakeDispatch::GetIDsOfNames(REFIID /*reserved*/, LPOLESTR* names, UINT count,
                                    LCID /*locale*/, DISPID* ids) {
    if (names == nullptr || ids == nullptr) {
        return E_POINTER;
    }
    if (const HRESULT fault = Plan().NextLookup(); FAILED(fault)) {
        // No id is left unset on failure, so the caller cannot go on with a stale one.
        for (UINT i = 0; i < count; ++i) {
            ids[i] = DISPID_UNKNOWN;
        }
        return fault;
    }
    HRESULT hr = S_OK;
    // An unknown name does not end the loop: for a known name followed by an unknown one, the
    // first gets its id, the second DISPID_UNKNOWN, and the whole call answers DISP_E_UNKNOWNNAME.
    for (UINT i = 0; i < count; ++i) {
        ids[i] = DISPID_UNKNOWN;
        if (names[i] == nullptr) {
            hr = DISP_E_UNKNOWNNAME;
            continue;
        }
        const Method* method = Find(names[i]);
        if (method == nullptr || method->withdrawn) {
            hr = DISP_E_UNKNOWNNAME;
        } else {
            // The distance from the table's start, plus one: the third declared method gets id 3.
            ids[i] = static_cast<DISPID>(method - methods_.data() + 1);
        }
    }
    return hr;
}

HRESULT FakeDispatch::Invoke(DISPID member, REFIID /*reserved*/, LCID /*locale*/, WORD flags,
                             DISPPARAMS* arguments, VARIANT* result, EXCEPINFO* exception,
                             UINT* /*argumentError*/) {
    // Comes before the checks below, so a call with a bad id or a wrong argument count is counted
    // by the plan too.
    if (std::optional<JavaException> fault = Plan().NextInvoke()) {
        return Raise(*fault, exception);
    }
    if (member < 1 || static_cast<std::size_t>(member) > methods_.size()) {
        return DISP_E_MEMBERNOTFOUND;
    }
    // Flags that combine DISPATCH_METHOD with a property get pass; a property get alone does not.
    if ((flags & DISPATCH_METHOD) == 0) {
        return DISP_E_MEMBERNOTFOUND;
    }
    Method& method = methods_[static_cast<std::size_t>(member) - 1];
    if (method.withdrawn) {
        return DISP_E_MEMBERNOTFOUND;
    }
    const UINT given = arguments == nullptr ? 0 : arguments->cArgs;
    // There are no optional arguments. Types are not compared here, so a body has to check those
    // it depends on.
    if (given != method.parameters.size()) {
        return DISP_E_BADPARAMCOUNT;
    }
    // The call's arguments arrive last first.
    std::vector<VARIANT> inOrder;
    // For a call f(a, b, c), rgvarg holds c, b, a and the loop restores a, b, c. These are plain
    // copies of the VARIANTs, still owned by the caller, so a body must not clear them.
    for (UINT i = given; i > 0; --i) {
        inOrder.push_back(arguments->rgvarg[i - 1]);
    }
    // Counted before the body runs, so a call whose body throws counts as well.
    ++method.calls;
    // A copy, because a body may declare methods on this same object, which can replace the entry
    // or move the whole table while the body is running.
    const Body body = method.body;
    try {
        com::Variant value = body(inOrder);
        if (result != nullptr) {
            // Releases what the caller's VARIANT held before it is overwritten; it must therefore
            // arrive initialised.
            VariantClear(result);
            *result = value.Detach();
        }
        return S_OK;
    } catch (const JavaException& thrown) {
        return Raise(thrown, exception);
    }
}

}  // namespace tivano
