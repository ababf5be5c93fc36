// An adapter library for the loader's tests: version information and a
// DllNewAdapter that makes a plain adapter.
#include "ZTXAdapter.h"
#include "ZTXVersionNote.h"

ZTX_ADAPTER_VERSION_INFO(
    "ZTXAdapterName=TestModule\0"
    "DllDependencies=libother.so\0");

namespace {

class ModuleAdapter : public ZTXAdapter {
  public:
    ModuleAdapter() : ZTXAdapter(u"TestModule") {}
};

}  // namespace

extern "C" ZTX_API ZTXAdapter* DllNewAdapter() {
    return new ModuleAdapter();
}
