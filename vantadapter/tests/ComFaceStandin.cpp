#include "ComFaceStandin.h"

#include <sstream>

#include "KCString.h"
#include "ObjectStandin.h"
#include "SchemaFile.h"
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

void ComFaceTest::SetUp() {
    ASSERT_TRUE(SUCCEEDED(apartment_.Result()));
    AdapterTest::SetUp();
    std::istringstream in(Schema());
    std::string error;
    const auto schema = standin::store::ParseSchema(in, &error);
    ASSERT_TRUE(schema) << error;
    store_ = standin::store::ObjectStore::Open(schema, "", &error);
    ASSERT_TRUE(store_) << error;
    face_ = std::make_unique<standin::dcom::DcomFace>(store_);
    face_->RegisterClasses();
    ZTXCollection<ZTXProperty> properties;
    properties.Set(u"Host", ZTXData(u"com:"));
    properties.Set(u"Server", ZTXData(u"Vantrel"));
    properties.Set(u"User", ZTXData(u"Admin"));
    properties.Set(u"Password", ZTXData(KCString(u"secret").Encrypt(nullptr, nullptr).str()));
    connection_ = Open(properties);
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

}  // namespace vanttest
