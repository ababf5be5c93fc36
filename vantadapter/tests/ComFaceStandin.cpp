/*
 * Serves an object store through a DCOM face registered in the test process and connects the
 * adapter to it. ComFaceServer parses the schema, opens the store and registers the face, in that
 * order, and the two fixtures build on it. ComFaceTest opens a connection itself, while
 * BothRoadsTest adds an SQL server over the same store and leaves connecting to the test.
 */
#include "ComFaceStandin.h"

#include <sstream>

#include "KCString.h"
#include "ObjectStandin.h"
#include "SchemaFile.h"
#include "StoreServer.h"
#include "VantAdapter.h"

namespace vanttest {

bool NamesConnectionFailure(const ZTXStatus& status) {
    for (unsigned i = 0; i < status.GetNbStatus(); ++i) {
        // The whole text has to match, so a condition that merely contains the message does not
        // count.
        if (status.GetVal(i).text == VantAdapter::GetMessage(7004)) {
            return true;
        }
    }
    return false;
}

ZTXCollection<ZTXProperty> ComProperties() {
    ZTXCollection<ZTXProperty> properties;
    properties.Set(u"Host", ZTXData(u"com:"));
    properties.Set(u"Server", ZTXData(u"Vantrel"));
    properties.Set(u"User", ZTXData(u"Admin"));
    // The password goes in encrypted here, whereas AdapterTest::Properties sets it in plain text.
    properties.Set(u"Password", ZTXData(KCString(u"secret").Encrypt(nullptr, nullptr).str()));
    return properties;
}

ComFaceServer::ComFaceServer(const std::string& schemaText) {
    std::istringstream in(schemaText);
    std::string error;
    const auto schema = standin::store::ParseSchema(in, &error);
    if (!schema) {
        ADD_FAILURE() << error;
        return;
    }
    store_ = standin::store::ObjectStore::Open(schema, "", &error);
    if (!store_) {
        ADD_FAILURE() << error;
        return;
    }
    face_ = std::make_unique<standin::dcom::DcomFace>(store_);
    face_->RegisterClasses();
}

ComFaceServer::~ComFaceServer() {
    // The face is null when the constructor returned early, and then no classes were registered.
    if (face_ != nullptr) {
        standin::dcom::DcomFace::UnregisterClasses();
    }
}

void ComFaceTest::SetUp() {
    // The apartment is a member made before SetUp runs. Being declared ahead of the server, it is
    // also destroyed after it.
    ASSERT_TRUE(SUCCEEDED(apartment_.Result()));
    AdapterTest::SetUp();
    server_ = std::make_unique<ComFaceServer>(Schema());
    store_ = server_->Store();
    face_ = server_->Face();
    ASSERT_NE(face_, nullptr);
    connection_ = Open(ComProperties());
    ASSERT_NE(connection_, nullptr) << Describe(TakeErrors());
    TakeErrors();
}

void ComFaceTest::TearDown() {
    // The connections close first, while the face they talk to is still registered. After that,
    // face_ is cleared because it points into the server about to be destroyed.
    AdapterTest::TearDown();
    face_ = nullptr;
    store_.reset();
    server_.reset();
}

std::string ComFaceTest::Schema() const {
    return kValuesSchema;
}

void BothRoadsTest::SetUp() {
    ASSERT_TRUE(SUCCEEDED(apartment_.Result()));
    AdapterTest::SetUp();
    server_ = std::make_unique<ComFaceServer>(Schema());
    store_ = server_->Store();
    face_ = server_->Face();
    ASSERT_NE(face_, nullptr);
    std::string error;
    // The server is given the store itself and not the schema, so both roads work on the same
    // objects.
    standin_ = standin::store::StartStoreServer(store_, &error);
    ASSERT_TRUE(standin_) << error;
}

void BothRoadsTest::TearDown() {
    AdapterTest::TearDown();
    standin_.reset();
    face_ = nullptr;
    store_.reset();
    server_.reset();
}

}  // namespace vanttest
