/*
 * Starts servers from schema text or from the sample file, turns statuses and values into text for
 * assertions, and gives the fixture its set-up and clean-up. SetUp attaches the module before it
 * makes the adapter, and TearDown undoes the same steps in reverse. Connections pass through Open,
 * which records them in connections_, and Release, which takes them out again, so that TearDown
 * gives back whatever a test left open.
 */
#include "AdapterStandin.h"

#include <algorithm>
#include <sstream>

#include "SQLCLISession.h"
#include "SchemaFile.h"
#include "StoreServer.h"
#include "WinServices.h"

namespace vanttest {

namespace {

std::unique_ptr<standin::StandinServer> Serve(
    const std::shared_ptr<const standin::store::Schema>& schema, std::string error) {
    // The string comes in with what the parse or load wrote and goes on to the start, so one
    // failure message serves both steps.
    auto standin = standin::store::StartStoreServer(schema, &error);
    if (standin == nullptr) {
        ADD_FAILURE() << error;
    }
    return standin;
}

}  // namespace

std::unique_ptr<standin::StandinServer> StartStandin(const std::string& schemaText) {
    std::istringstream in(schemaText);
    std::string error;
    const auto schema = standin::store::ParseSchema(in, &error);
    return Serve(schema, error);
}

std::unique_ptr<standin::StandinServer> StartSampleStandin() {
    std::string error;
    const auto schema = standin::store::LoadSchema(STANDIN_SAMPLES_DIR "/orderbook.schema", &error);
    return Serve(schema, error);
}

std::map<ZTXString, ZTXString> PropertyValues(const ZTXCollection<ZTXProperty>& properties) {
    std::map<ZTXString, ZTXString> values;
    for (const ZTXProperty& property : properties) {
        values[property.Name()] = property.Value().AsString();
    }
    return values;
}

std::string Describe(const ZTXStatus& status) {
    std::string text;
    for (unsigned i = 0; i < status.GetNbStatus(); ++i) {
        text += KCString(status.GetVal(i).text).AsUTF8() + "\n";
    }
    return text;
}

std::string Text(const ZTXString& text) {
    return KCString(text).AsUTF8();
}

std::string Shown(const ZTXData& value) {
    return "type " + std::to_string(value.GetType()) + " \"" +
           KCString(value.AsString({}, 0, 60)).AsUTF8() + "\"";
}

std::map<ZTXString, ZTXString> ContextsOf(const ZTXStatus& status) {
    std::map<ZTXString, ZTXString> contexts;
    // An empty status has no first condition to read and gives an empty map.
    if (status.GetNbStatus() != 0) {
        for (const ZTXStatus::Context& context : status.GetVal(0).contexts) {
            contexts[context.name] = context.value.AsString();
        }
    }
    return contexts;
}

void AdapterTest::SetUp() {
    // The address of Anchor lies in the tests' own code, so the module found from it is the one
    // they are linked into.
    DllMain(win::ModuleOf(reinterpret_cast<const void*>(&Anchor)), kProcessAttach, nullptr);
    // What the tests look at is neither the pause between connect attempts
    // nor the keep-alive's tick.
    SQLCLISession::ConnectPacing pacing;
    pacing.retryPauseMs = 1;
    pacing.tickMs = 5;
    SQLCLISession::SetConnectPacingForTesting(pacing);
    // Errors left in the global list by earlier code would otherwise be counted as this test's.
    TakeErrors();
    adapter_ = std::make_unique<VantAdapter>();
}

void AdapterTest::TearDown() {
    // Release erases the entry it is given, which is what ends this loop. The newest connection
    // goes first, and all go before the adapter that made them.
    while (!connections_.empty()) {
        Release(connections_.back());
    }
    adapter_.reset();
    TakeErrors();
    SQLCLISession::SetConnectPacingForTesting({});
    DllMain(nullptr, kProcessDetach, nullptr);
}

ZTXCollection<ZTXProperty> AdapterTest::Properties(
    const standin::StandinServer& standin,
    const std::vector<std::pair<ZTXString, ZTXString>>& values) {
    ZTXCollection<ZTXProperty> properties;
    // The port travels inside the host text: port 5000 gives a text that ends in ";Port=5000".
    const std::string host = "127.0.0.1;Port=" + std::to_string(standin.DaemonPort());
    properties.Set(u"Host", ZTXData(KCString::FromUTF8(host).str()));
    properties.Set(u"Server", ZTXData(u"Vantrel"));
    properties.Set(u"User", ZTXData(u"Admin"));
    properties.Set(u"Password", ZTXData(u"secret"));
    // These are set after the defaults, so a test can name User or Host again with a value of its
    // own.
    for (const auto& [name, value] : values) {
        properties.Set(name, ZTXData(value));
    }
    return properties;
}

VantConnection* AdapterTest::Open(const ZTXCollection<ZTXProperty>& properties) {
    ZTXConnection* connection = adapter_->vNewConnection(u"test", properties);
    // A refused connect is no test failure here. The caller checks for null and finds the reason
    // in the global error list.
    if (connection == nullptr) {
        return nullptr;
    }
    auto* opened = dynamic_cast<VantConnection*>(connection);
    EXPECT_NE(opened, nullptr);
    connections_.push_back(opened);
    return opened;
}

void AdapterTest::Release(VantConnection* connection) {
    auto held = std::find(connections_.begin(), connections_.end(), connection);
    ASSERT_NE(held, connections_.end());
    // Taken off the list before it is given back, so TearDown does not release it a second time. A
    // pointer that is not on the list stops at the assertion and is left untouched.
    connections_.erase(held);
    connection->Release();
}

}  // namespace vanttest
