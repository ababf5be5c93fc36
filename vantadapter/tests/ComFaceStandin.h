// What the adapter's tests over the COM road share: an object store serving
// a schema through the server's DCOM face, registered in this process, and
// a connection to it with "com:" as its host.
#ifndef VANTADAPTER_TESTS_COMFACESTANDIN_H_
#define VANTADAPTER_TESTS_COMFACESTANDIN_H_

#include <memory>
#include <string>

#include "AdapterStandin.h"
#include "ComApartment.h"
#include "DcomFace.h"
#include "ObjectStore.h"
#include "VantConnection.h"

namespace vanttest {

// Whether `status` says that the connection failed (the adapter's message
// 7004 among its conditions).
bool NamesConnectionFailure(const ZTXStatus& status);

// The connect properties that reach the face registered in this process as
// Admin.
ZTXCollection<ZTXProperty> ComProperties();

class ComFaceTest : public AdapterTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The schema the store serves: kValuesSchema.
    virtual std::string Schema() const;

    const ztxhost::ComApartment apartment_;
    std::shared_ptr<standin::store::ObjectStore> store_;
    std::unique_ptr<standin::dcom::DcomFace> face_;
    VantConnection* connection_ = nullptr;
};

// One store served on both roads: by the SQL stand-in and by the DCOM
// face registered in this process.  Connections of either road come from
// Open with Properties(*standin_) or ComProperties().
class BothRoadsTest : public AdapterTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The schema the store serves.
    virtual std::string Schema() const = 0;

    const ztxhost::ComApartment apartment_;
    std::shared_ptr<standin::store::ObjectStore> store_;
    std::unique_ptr<standin::StandinServer> standin_;
    std::unique_ptr<standin::dcom::DcomFace> face_;
};

}  // namespace vanttest

#endif  // VANTADAPTER_TESTS_COMFACESTANDIN_H_
