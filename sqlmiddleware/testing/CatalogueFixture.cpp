#include "testing/CatalogueFixture.h"

#include "ScriptFile.h"
#include "testing/TestDoubles.h"

namespace sqlmwtest {

void CatalogueTestBase::SetUp() {
    SessionTest::SetUp();
    std::string error;
    const auto script = standin::LoadScript(scriptPath_, &error);
    ASSERT_TRUE(script) << error;
    script->RegisterWith(Engine());
    BeforeSession();
    session_ = Create();
    ASSERT_NE(session_, nullptr);
    Standin().Log().Clear();
}

NXClass& CatalogueTestBase::Class(const char* name) {
    // The result is a reference, so a missing class cannot come back as null: the failure is
    // recorded and the throw leaves the test.
    NXClass* cls = Session().FindClass(KCString::FromUTF8(name));
    if (cls == nullptr) {
        ADD_FAILURE() << "no class " << name;
        throw std::runtime_error("no such class");
    }
    return *cls;
}

std::vector<std::string> CatalogueTestBase::TakeTexts() {
    std::vector<std::string> texts = Texts();
    Standin().Log().Clear();
    return texts;
}

std::vector<std::string> Names(const NXIndex::FieldList& fields) {
    std::vector<std::string> names;
    for (const NXIndex::Field& field : fields) {
        names.push_back(field.name.AsUTF8());
    }
    return names;
}

std::vector<std::string> Names(const NXChar* const* names, UINT count) {
    std::vector<std::string> texts;
    for (UINT i = 0; i < count; ++i) {
        texts.push_back(Text(names[i]));
    }
    return texts;
}

}  // namespace sqlmwtest
