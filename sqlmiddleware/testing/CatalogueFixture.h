// A session on the stand-in that serves a catalogue from a script, by
// default the sample catalogue of
// tools/vantrel-standin/samples/catalogue.standin: a small order book whose
// classes, fields, indexes, links, types and services the catalogue tests
// read.
#ifndef SQLMIDDLEWARE_TESTS_CATALOGUEFIXTURE_H_
#define SQLMIDDLEWARE_TESTS_CATALOGUEFIXTURE_H_

#include <string>
#include <utility>
#include <vector>

#include "catalogue/NXClass.h"
#include "testing/SessionFixture.h"

namespace sqlmwtest {

class CatalogueTestBase : public SessionTest {
  protected:
    // A session whose catalogue is the script at `scriptPath`.
    explicit CatalogueTestBase(std::string scriptPath = STANDIN_SAMPLES_DIR "/catalogue.standin")
        : scriptPath_(std::move(scriptPath)) {}

    void SetUp() override;
    // Registers with the stand-in what the session must find prepared when
    // it opens; called before the session is created.
    virtual void BeforeSession() {}

    NXSESSIONImpl& Session() { return Impl(session_); }
    // The class of that name; the test fails when there is none.
    NXClass& Class(const char* name);
    // The statement texts received since SetUp, or since the last call.
    std::vector<std::string> TakeTexts();

    NXSESSION_HDLS* session_ = nullptr;

  private:
    const std::string scriptPath_;
};

// The names of an index's field list.
std::vector<std::string> Names(const NXIndex::FieldList& fields);
// An API array of strings as UTF-8.
std::vector<std::string> Names(const NXChar* const* names, UINT count);

}  // namespace sqlmwtest

#endif  // SQLMIDDLEWARE_TESTS_CATALOGUEFIXTURE_H_
