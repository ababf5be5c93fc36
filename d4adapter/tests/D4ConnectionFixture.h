// A test's manager libraries beside a deliverable of its own: the folder
// "lib" stands for the deliverable's folder, the libraries are written
// from descriptions, and their managers are served in process by fake
// objects that write to one journal.
#ifndef D4ADAPTER_TESTS_D4CONNECTIONFIXTURE_H_
#define D4ADAPTER_TESTS_D4CONNECTIONFIXTURE_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "D4Adapter.h"
#include "D4Connection.h"
#include "D4LayerFixture.h"
#include "ManagerFixture.h"
#include "ZTXTempFolder.h"

class D4ConnectionTest : public D4LayerTest {
  public:
    // Releases a connection as the adapter does.
    struct Releaser {
        void operator()(D4Connection* connection) const;
    };
    using ConnectionPtr = std::unique_ptr<D4Connection, Releaser>;

    void SetUp() override;
    void TearDown() override;

    // The deliverable's folder, and a path in it.
    std::string Lib() const { return root_->Path() + "/lib"; }
    std::string At(const std::string& relative) const { return Lib() + "/" + relative; }

    // Writes the library at `path` (a folder is made when needed) and
    // serves its managers.
    void AddLibrary(const std::string& path, tivano::LibraryDescription library);
    void WriteFile(const std::string& path, const std::string& bytes) const;
    // Writes a library's container at `path` as it stands.
    void WriteLibrary(const std::string& path, const com::ManagerLibrary& library) const;

    // A connection of the options ("/DQXPath:... /User:...") after its
    // second phase.
    ConnectionPtr Open(const char16_t* options = u"");
    // The same in a fixture set up afresh, once `arrange` has laid out its
    // libraries: for the rows of a table.
    ConnectionPtr OpenAfresh(const std::function<void(D4ConnectionTest&)>& arrange,
                             const char16_t* options = u"");

    // Fresh for each SetUp, so that a table's rows start alike.
    std::shared_ptr<tivano::ManagerJournal> journal_;
    tivano::ManagerBehaviour behaviour_;
    std::unique_ptr<D4Adapter> adapter_;

  private:
    std::unique_ptr<ztxtest::TempFolder> root_;
    std::vector<tivano::LibraryDescription> registered_;
};

// One manager of the given type with one class per id (package
// "com.vorlan.dqx.test") and an operation that returns the first.
tivano::ManagerDescription SmallManager(const std::u16string& type,
                                        const std::vector<std::u16string>& classIds);

// The codes of a status's conditions, in order.
std::vector<LONG> Codes(const ZTXStatus& status);

// The code of a step past the last object of an iterator or a delta.
constexpr LONG kEndOfData = 3051;

// A late-bound call's answer: `object`, whatever the arguments.
tivano::FakeDispatch::Body Answer(com::Ptr<IDispatch> object);

#endif  // D4ADAPTER_TESTS_D4CONNECTIONFIXTURE_H_
