// COM on a thread of the host while the adapter runs on it: the adapter
// expects it of its host, on every thread that calls it.
#ifndef TOOLS_ZTXHOST_COMAPARTMENT_H_
#define TOOLS_ZTXHOST_COMAPARTMENT_H_

#include "ComClasses.h"

namespace ztxhost {

class ComApartment {
  public:
    ComApartment() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComApartment() {
        if (SUCCEEDED(result_)) {
            CoUninitialize();
        }
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

    HRESULT Result() const { return result_; }

  private:
    HRESULT result_;
};

}  // namespace ztxhost

#endif  // TOOLS_ZTXHOST_COMAPARTMENT_H_
