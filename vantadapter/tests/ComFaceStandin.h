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

// The connect properties that reach the DCOM face registered in this
// process ("com:" as the host), as Admin.
ZTXCollection<ZTXProperty> ComProperties();

// An object store of a schema (the schema file format), in memory, served
// through the server's DCOM face, which is registered in this process for
// as long as the server lives.  A schema or store that is refused is a test
// failure, and Store() is then null.
class ComFaceServer {
  public:
    explicit ComFaceServer(const std::string& schemaText);
    ~ComFaceServer();
    ComFaceServer(const ComFaceServer&) = delete;
    ComFaceServer& operator=(const ComFaceServer&) = delete;

    const std::shared_ptr<standin::store::ObjectStore>& Store() const { return store_; }
    // Null when the store was refused.
    standin::dcom::DcomFace* Face() const { return face_.get(); }

  private:
    std::shared_ptr<standin::store::ObjectStore> store_;
    std::unique_ptr<standin::dcom::DcomFace> face_;
};

class ComFaceTest : public AdapterTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The schema the store serves: kValuesSchema.
    virtual std::string Schema() const;

    const ztxhost::ComApartment apartment_;
    std::unique_ptr<ComFaceServer> server_;
    // The server's store and face.
    std::shared_ptr<standin::store::ObjectStore> store_;
    standin::dcom::DcomFace* face_ = nullptr;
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
    std::unique_ptr<ComFaceServer> server_;
    // The server's store and face.
    std::shared_ptr<standin::store::ObjectStore> store_;
    standin::dcom::DcomFace* face_ = nullptr;
    std::unique_ptr<standin::StandinServer> standin_;
};

}  // namespace vanttest

#endif  // VANTADAPTER_TESTS_COMFACESTANDIN_H_
