// A process that finds its classes only through the registry file that
// ZTX_REGISTRY_FILE names: it creates each ProgID given on its command
// line, calls "answer" with 5 on it and prints one line per ProgID.
#include <cstdio>
#include <string>

#include "ComSupport.h"
#include "ComText.h"

int main(int argc, char** argv) {
    CoInitialize(nullptr);
    for (int i = 1; i < argc; ++i) {
        std::u16string progId = com::FromUtf8(argv[i]).value_or(u"");
        com::Ptr<IDispatch> object;
        HRESULT hr = object.CreateInstance(progId);
        if (FAILED(hr)) {
            std::printf("%s: 0x%08X\n", argv[i], static_cast<unsigned>(hr));
            continue;
        }
        DISPID answer = 0;
        hr = com::LookUpName(object.Get(), u"answer", &answer);
        if (FAILED(hr)) {
            std::printf("%s: lookup 0x%08X\n", argv[i], static_cast<unsigned>(hr));
            continue;
        }
        com::Variant result = com::CallMethod(object.Get(), answer, {com::Variant(LONG{5})});
        std::printf("%s: %s\n", argv[i], com::ToUtf8(result.Get().bstrVal).c_str());
    }
    CoUninitialize();
    return 0;
}
