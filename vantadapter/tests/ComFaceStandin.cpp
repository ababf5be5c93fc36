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
    properties.Set(u"Password", ZTXData(KCString(u"secret").Encrypt(nullptr, nullptr).str()));
    return properties;
}

namespace {

// The store of a schema text in memory; null, with a test failure, when it
// cannot be had.
std::shared_ptr<standin::store::ObjectStore> StoreOf(const std::string& text) {
    std::istringstream in(text);
    std::string error;
    const auto schema = standin::store::ParseSchema(in, &error);
    EXPECT_TRUE(schema) << error;
    auto store = schema ? standin::store::ObjectStore::Open(schema, "", &error) : nullptr;
    EXPECT_TRUE(store) << error;
    return store;
}

}  // namespace

void ComFaceTest::SetUp() {
    ASSERT_TRUE(SUCCEEDED(apartment_.Result()));
    AdapterTest::SetUp();
    store_ = StoreOf(Schema());
    ASSERT_TRUE(store_);
    face_ = std::make_unique<standin::dcom::DcomFace>(store_);
    face_->RegisterClasses();
    connection_ = Open(ComProperties());
    ASSERT_NE(connection_, nullptr) << Describe(TakeErrors());
    TakeErrors();
}

void ComFaceTest::TearDown() {
    AdapterTest::TearDown();
    if (face_ != nullptr) {
        standin::dcom::DcomFace::UnregisterClasses();
    }
    face_.reset();
    store_.reset();
}

std::string ComFaceTest::Schema() const {
    return kValuesSchema;
}

void BothRoadsTest::SetUp() {
    ASSERT_TRUE(SUCCEEDED(apartment_.Result()));
    AdapterTest::SetUp();
    store_ = StoreOf(Schema());
    ASSERT_TRUE(store_);
    std::string error;
    standin_ = standin::store::StartStoreServer(store_, &error);
    ASSERT_TRUE(standin_) << error;
    face_ = std::make_unique<standin::dcom::DcomFace>(store_);
    face_->RegisterClasses();
}

void BothRoadsTest::TearDown() {
    AdapterTest::TearDown();
    if (face_ != nullptr) {
        standin::dcom::DcomFace::UnregisterClasses();
    }
    face_.reset();
    standin_.reset();
    store_.reset();
}

}  // namespace vanttest
