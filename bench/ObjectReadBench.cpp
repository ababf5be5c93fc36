// Reading ten attributes of 100,000 business objects: through framework
// objects of a Tivano class (each wrapped by the class, each value read
// late-bound by its DISPID and converted into a framework value) beside
// invoking the same fake objects' getters directly with the same DISPIDs.
#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <vector>

#include "ComObjectBase.h"
#include "D4Class.h"
#include "D4Manager.h"
#include "D4Object.h"
#include "ZTXTestDoubles.h"

namespace {

constexpr int kObjects = 100000;

struct Field {
    const char16_t* name;
    VARENUM type;
};
constexpr std::array<Field, 10> kFields = {{
    {u"OrderId", VT_I4},
    {u"CustomerNo", VT_I4},
    {u"LineCount", VT_I4},
    {u"Priority", VT_I4},
    {u"Region", VT_I4},
    {u"Status", VT_BSTR},
    {u"Customer", VT_BSTR},
    {u"City", VT_BSTR},
    {u"Amount", VT_R8},
    {u"Discount", VT_R8},
}};

// A business object that answers "get" + a field's name with its value,
// and nothing else: the least a getter can cost.
class BenchRecord final : public com::Implements<IDispatch> {
  public:
    explicit BenchRecord(int n) {
        for (std::size_t i = 0; i < kFields.size(); ++i) {
            if (kFields[i].type == VT_I4) {
                values_[i] = com::Variant(static_cast<LONG>(n + i));
            } else if (kFields[i].type == VT_R8) {
                values_[i] = com::Variant(n * 1.5 + i);
            } else {
                values_[i] = com::Variant(u"Text " + std::u16string(kFields[i].name));
            }
        }
    }

    HRESULT GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        const std::u16string name = count > 0 && names[0] != nullptr ? names[0] : u"";
        for (std::size_t i = 0; i < kFields.size(); ++i) {
            if (name == u"get" + std::u16string(kFields[i].name)) {
                ids[0] = static_cast<DISPID>(i + 1);
                return S_OK;
            }
        }
        ids[0] = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                   UINT*) override {
        if (member < 1 || member > static_cast<DISPID>(kFields.size())) {
            return DISP_E_MEMBERNOTFOUND;
        }
        return VariantCopy(result, &values_[member - 1].Get());
    }

  private:
    std::array<com::Variant, kFields.size()> values_;
};

// A registered class of the ten fields, read-only so that only getters are
// looked up, and the business objects.
struct Fixture {
    Fixture() {
        CoInitialize(nullptr);
        orders = manager.NewClass(u"Order");
        // The reference a connection would hold: the objects' own come and
        // go, and the manager deletes the class at the end.
        orders->AddRef();
        for (const Field& field : kFields) {
            D4Attribute* attribute = orders->NewAttribute(field.name);
            attribute->GetD4Type().SetVarType(field.type);
            attribute->SetReadOnly(true);
        }
        orders->Register();
        records.reserve(kObjects);
        for (int n = 0; n < kObjects; ++n) {
            records.push_back(com::Ptr<IDispatch>::Attach(new BenchRecord(n)));
        }
        // The class looks its DISPIDs up on its first object.
        orders->NewObject(records[0].Get(), false, D4Object::kNoDelta);
        for (unsigned i = 0; i < kFields.size(); ++i) {
            dispids[i] = orders->GetAttribute(i)->GetDispID(D4Attribute::kGet);
        }
    }
    ~Fixture() {
        records.clear();
        CoUninitialize();
    }

    ztxtest::TestAdapter adapter;
    ztxtest::TestConnection connection{adapter};
    D4Manager manager{connection, u"bench"};
    D4Class* orders = nullptr;
    std::vector<com::Ptr<IDispatch>> records;
    std::array<DISPID, kFields.size()> dispids{};
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

void BM_ReadThroughFrameworkObjects(benchmark::State& state) {
    Fixture& fixture = Shared();
    for (auto _ : state) {
        for (const com::Ptr<IDispatch>& record : fixture.records) {
            const ZTXObject object =
                fixture.orders->NewObject(record.Get(), false, D4Object::kNoDelta);
            for (unsigned i = 0; i < kFields.size(); ++i) {
                ZTXData value = object.GetData(i);
                benchmark::DoNotOptimize(value);
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}

void BM_InvokeGettersDirectly(benchmark::State& state) {
    Fixture& fixture = Shared();
    DISPPARAMS none{};
    for (auto _ : state) {
        for (const com::Ptr<IDispatch>& record : fixture.records) {
            for (DISPID id : fixture.dispids) {
                VARIANT result;
                VariantInit(&result);
                record->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr);
                benchmark::DoNotOptimize(result);
                VariantClear(&result);
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}

BENCHMARK(BM_ReadThroughFrameworkObjects)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InvokeGettersDirectly)->Unit(benchmark::kMillisecond);

}  // namespace
