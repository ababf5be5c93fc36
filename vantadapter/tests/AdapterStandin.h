// What the adapter's tests against the server stand-in share: a stand-in
// whose object store serves a schema (the sample order book, or a small
// schema of a test's own), the adapter with its message file open as the
// library's entry routine opens it, connections made through the adapter
// and given back at the end, and quick retries of failed connects.
#ifndef VANTADAPTER_TESTS_ADAPTERSTANDIN_H_
#define VANTADAPTER_TESTS_ADAPTERSTANDIN_H_

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "StandinServer.h"
#include "VantAdapter.h"
#include "VantConnection.h"
#include "ZTXCollection.h"
#include "ZTXProperty.h"
#include "ZTXStatus.h"

namespace vanttest {

// A stand-in serving `schemaText` (the schema file format) from an object
// store in memory, started on free ports; null, with a test failure, when
// the schema or the server is refused.
std::unique_ptr<standin::StandinServer> StartStandin(const std::string& schemaText);
// The same with the sample order book of the main job.
std::unique_ptr<standin::StandinServer> StartSampleStandin();

// The values of a connection's properties by name.
std::map<ZTXString, ZTXString> PropertyValues(const ZTXCollection<ZTXProperty>& properties);
// The texts of a status's conditions, one a line, for failure messages.
std::string Describe(const ZTXStatus& status);
// A text in UTF-8.
std::string Text(const ZTXString& text);
// What a value is, its type and the start of its text, for failure
// messages.
std::string Shown(const ZTXData& value);
// The contexts of a status's first condition, by name, as texts.
std::map<ZTXString, ZTXString> ContextsOf(const ZTXStatus& status);

class AdapterTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The connect properties that reach `standin` as Admin, the values
    // given set on them.
    static ZTXCollection<ZTXProperty> Properties(
        const standin::StandinServer& standin,
        const std::vector<std::pair<ZTXString, ZTXString>>& values = {});
    // A connection made by the adapter, given back at the end of the test;
    // null when the adapter gave none.
    VantConnection* Open(const ZTXCollection<ZTXProperty>& properties);
    // Closes and gives back a connection that Open made.
    void Release(VantConnection* connection);
    // Takes the global error list.
    static ZTXStatus TakeErrors() { return ZTXAdapter::gGetError(true); }

    std::unique_ptr<VantAdapter> adapter_;

  private:
    static void Anchor() {}

    std::vector<VantConnection*> connections_;
};

}  // namespace vanttest

#endif  // VANTADAPTER_TESTS_ADAPTERSTANDIN_H_
