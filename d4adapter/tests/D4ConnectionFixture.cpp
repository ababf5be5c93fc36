/*
 * Gives every test a temporary library folder, an adapter and connections of its own. SetUp
 * prepares the folder and the environment before it makes the adapter. AddLibrary writes a library
 * and registers its managers, and keeps the description so that TearDown can unregister them. Open
 * builds a connection on the adapter, so connections must be gone before TearDown destroys it. The
 * free functions at the end build descriptions and answers for the tests.
 */
#include "D4ConnectionFixture.h"

#include <filesystem>
#include <fstream>

void D4ConnectionTest::Releaser::operator()(D4Connection* connection) const {
    connection->ClearClasses();
    connection->Release();
}

void D4ConnectionTest::SetUp() {
    D4LayerTest::SetUp();
    root_ = std::make_unique<ztxtest::TempFolder>();
    ASSERT_FALSE(root_->Path().empty());
    journal_ = std::make_shared<tivano::ManagerJournal>();
    behaviour_ = tivano::ManagerBehaviour();
    std::filesystem::create_directories(Lib());
    // Cleared before the adapter is made, so that a value from the surrounding environment cannot
    // influence the test.
    unsetenv("ZTXDQXS");
    adapter_ = std::make_unique<D4Adapter>();
    TakeErrors();
}

void D4ConnectionTest::TearDown() {
    for (const tivano::LibraryDescription& library : registered_) {
        tivano::UnregisterManagers(library);
    }
    registered_.clear();
    adapter_.reset();
    root_.reset();
    unsetenv("ZTXDQXS");
    D4LayerTest::TearDown();
}

void D4ConnectionTest::AddLibrary(const std::string& path, tivano::LibraryDescription library) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // Replaces any path in the description, so the file written and the managers registered agree.
    // The widening suits ASCII paths only.
    library.path = std::u16string(path.begin(), path.end());
    ASSERT_TRUE(tivano::WriteManagerLibrary(library)) << path;
    tivano::RegisterManagers(library, behaviour_, journal_);
    registered_.push_back(std::move(library));
}

void D4ConnectionTest::WriteFile(const std::string& path, const std::string& bytes) const {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

void D4ConnectionTest::WriteLibrary(const std::string& path,
                                    const com::ManagerLibrary& library) const {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(com::WriteManagerLibraryFile(path, library)) << path;
}

D4ConnectionTest::ConnectionPtr D4ConnectionTest::Open(const char16_t* options) {
    const std::string deliverable = At("libZTXA10-Tivano.so");
    ConnectionPtr connection(new D4Connection(
        *adapter_, u"test", adapter_->ConnectPropertiesFor(D4Adapter::OptionProperties(options)),
        KCString::FromUTF8(deliverable)));
    // The second phase is a separate call; the pointer already owns the connection by then.
    connection->D4Connection_Constructor();
    return connection;
}

D4ConnectionTest::ConnectionPtr D4ConnectionTest::OpenAfresh(
    const std::function<void(D4ConnectionTest&)>& arrange, const char16_t* options) {
    // The base fixture is torn down and set up as well. A connection from an earlier row must be
    // released before this call.
    TearDown();
    SetUp();
    arrange(*this);
    return Open(options);
}

// Needs at least one id, as front() is used below. The id Order gives the table Order_TABLE, the
// member OrderId and the operation listOrder.
tivano::ManagerDescription SmallManager(const std::u16string& type,
                                        const std::vector<std::u16string>& classIds) {
    tivano::ManagerDescription manager{type, {}, {}};
    for (const std::u16string& id : classIds) {
        tivano::ClassDescription described{id, id + u"_TABLE", u"com.vorlan.dqx.test", {}};
        tivano::MemberDescription member;
        member.name = id + u"Id";
        member.value.datatype = u"i4";
        described.members.push_back(member);
        manager.classes.push_back(described);
    }
    tivano::OperationDescription list;
    list.name = u"list" + classIds.front();
    list.returnClass = classIds.front();
    list.returnOccurs = u"ZeroOrMore";
    manager.operations.push_back(list);
    return manager;
}

std::vector<LONG> Codes(const ZTXStatus& status) {
    std::vector<LONG> codes;
    for (unsigned i = 0; i < status.GetNbStatus(); ++i) {
        codes.push_back(status.GetVal(i).code);
    }
    return codes;
}

tivano::FakeDispatch::Body Answer(com::Ptr<IDispatch> object) {
    // The capture is a copy of the smart pointer, so the object lives as long as the returned
    // body.
    return [object](std::span<const VARIANT>) { return com::Variant(object.Get()); };
}
