// A connection through the Vantrel adapter on the COM road to the server's
// DCOM face over an object store in this process.
#ifndef BENCH_ADAPTERONFACE_H_
#define BENCH_ADAPTERONFACE_H_

#include <memory>

#include "AdapterOnStandin.h"
#include "ComApartment.h"
#include "DcomFace.h"
#include "ObjectStore.h"

namespace benchsupport {

// The server's DCOM face over `store`, its classes in this process's class
// table, and a connection to it through the adapter on the COM road, made
// and used on the calling thread, which it enters into COM.  While it lives
// the process's middleware is COM.
class AdapterOnFace {
  public:
    explicit AdapterOnFace(const std::shared_ptr<standin::store::ObjectStore>& store)
        : face_(store) {
        face_.RegisterClasses();
        // The COM road takes the password in the form in which logons travel.
        adapter_ = std::make_unique<AdapterConnection>(
            "com:", KCString(u"secret").Encrypt(nullptr, nullptr).str());
    }
    ~AdapterOnFace() {
        adapter_.reset();
        standin::dcom::DcomFace::UnregisterClasses();
    }
    AdapterOnFace(const AdapterOnFace&) = delete;
    AdapterOnFace& operator=(const AdapterOnFace&) = delete;

    // Null when the connection could not be had.
    VantConnection* Connection() const { return adapter_->Connection(); }
    standin::dcom::FaceHooks& Hooks() { return face_.Hooks(); }

  private:
    const ztxhost::ComApartment apartment_;
    standin::dcom::DcomFace face_;
    std::unique_ptr<AdapterConnection> adapter_;
};

}  // namespace benchsupport

#endif  // BENCH_ADAPTERONFACE_H_
