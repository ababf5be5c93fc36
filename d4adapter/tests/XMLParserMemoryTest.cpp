// What reading metadata documents holds at once, counted by the program's
// own allocation operators (HeapPeak): a document past its bounds is
// refused before its tree costs memory, a library's document within them
// is read within ten times its size, the document's own bytes included,
// and a connection to a library holds within ten times its metadata.  Its
// own program, since it replaces the global allocation operators.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ComLibrary.h"
#include "D4Connection.h"
#include "D4Discovery.h"
#include "D4Manager.h"
#include "D4TableBuilder.h"
#include "HeapPeak.h"
#include "KCString.h"
#include "Layer.h"
#include "ManagerFixture.h"
#include "MetadataModel.h"
#include "XMLParser.h"
#include "ZTXTempFolder.h"
#include "ZTXTestDoubles.h"

namespace {

// `count` times what `element` makes of its number, in a document element.
template <class Element>
std::string Document(unsigned count, Element element) {
    std::string document = "<r>";
    for (unsigned i = 0; i < count; ++i) {
        document += element(i);
    }
    return document + "</r>";
}

TEST(XMLParserMemoryTest, ADocumentPastItsBoundsIsRefusedBeforeItsTreeCostsMemory) {
    std::string amplified = "<!DOCTYPE r [<!ENTITY e '";
    for (int i = 0; i < 1000; ++i) {
        amplified += "<b/>";
    }
    amplified += "'>]>" + Document(300000, [](unsigned) { return std::string("&e;"); });
    const auto aQuarter = [](std::size_t bytes) { return bytes / 4; };
    struct Case {
        const char* what;
        std::string document;
        // The most the refusal may hold, given the document's size.
        std::size_t (*most)(std::size_t);
    };
    const Case cases[] = {
        // Nothing but expat's buffer and its table of two names.
        {"a megabyte of empty elements",
         Document(250000, [](unsigned) { return std::string("<a/>"); }), aQuarter},
        {"entities that stand for more elements than the document holds", amplified, aQuarter},
        // expat keeps a table of the names it meets, which the bound counts
        // together with the tree that the names would make.
        {"a megabyte of elements of distinct tags",
         Document(100000, [](unsigned i) { return "<t" + std::to_string(i) + "/>"; }),
         XMLParser::MemoryBound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        heappeak::Start();
        XMLParser parser(c.document.data(), c.document.size());
        EXPECT_FALSE(parser.Parse());
        EXPECT_LE(heappeak::Peak(), c.most(c.document.size()));
        EXPECT_TRUE(parser.GetRoot().GetSubElements().empty());
    }
}

// A library whose document, indented by tabs, holds a great many small
// elements that each hold a text of their own: about the costliest tree
// for its size that the reader takes.  The library, its document and the
// reading of it hold at most ten times the document's size at once.
TEST(XMLParserMemoryTest, ALibrarysDocumentIsReadWithinTenTimesItsSize) {
    ztxtest::TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    tivano::ManagerDescription manager{u"PriceManager", {}, {}};
    com::ManagerLibrary library =
        tivano::BuildManagerLibrary(tivano::LibraryDescription{u"", {manager}});
    ASSERT_EQ(library.resources.size(), 1u);
    library.resources[0].data = Document(
        70000, [](unsigned i) { return "\n\t<e>" + std::to_string(1000000 + i) + "</e>"; });
    const std::size_t size = library.resources[0].data.size();
    const std::string path = folder.Path() + "/prices.dll";
    ASSERT_TRUE(com::WriteManagerLibraryFile(path, library));
    library = com::ManagerLibrary();

    ztxtest::TestAdapter adapter;
    ztxtest::TestConnection connection(adapter);
    D4TableBuilder::Managers managers;
    D4Faults faults;
    heappeak::Start();
    LoadMetaInformation(connection, KCString::FromUTF8(path).str(), managers, faults, {});
    EXPECT_LE(heappeak::Peak(), XMLParser::kMaxMemoryFactor * size + XMLParser::kMemoryAllowance);
    faults.Report();
    EXPECT_TRUE(ZTXAdapter::gGetError(true).GetNbStatus() == 0);
}

// A library generated with a class for every table of a large schema: a
// great many classes of one value each, which cost the reader far more
// than the bytes of their definitions.  Its managers and the reading of
// its document hold at most ten times the document's size at once, the
// document's own bytes included.
TEST(XMLParserMemoryTest, ALibraryOfManySmallClassesIsReadWithinTenTimesItsSize) {
    constexpr std::size_t kClasses = 5000;
    const std::vector<std::string> documents =
        tivano::WriteMetadataDocuments(tivano::ManyClassesLibrary(kClasses));
    ASSERT_EQ(documents.size(), 1u);
    const std::vector<std::string_view> views(documents.begin(), documents.end());

    ztxtest::TestAdapter adapter;
    ztxtest::TestConnection connection(adapter);
    D4TableBuilder::Managers managers;
    heappeak::Start();
    D4TableBuilder(connection, u"tables.dll", managers, views).BuildManagerData();
    EXPECT_LE(heappeak::Peak(), XMLParser::MemoryBound(documents[0].size()));
    ASSERT_EQ(managers.size(), 1u);
    EXPECT_EQ(managers[0]->GetOwnedClasses().size(), kClasses);
    EXPECT_EQ(ZTXAdapter::gGetError(true).GetNbStatus(), 0u);
}

// The same library as a connection meets it, a file among its manager
// libraries: its documents loaded, read into classes, its type library
// read for the classes' coclasses, and the classes handed to the
// framework.  The connection holds at most ten times the metadata at once,
// everything it does besides the reading included.
TEST(XMLParserMemoryTest, AConnectionToALibraryOfManySmallClassesHoldsWithinTenTimesItsMetadata) {
    constexpr std::size_t kClasses = 10000;
    ztxtest::TempFolder root;
    ASSERT_FALSE(root.Path().empty());
    std::filesystem::create_directories(root.Path() + "/DQX");
    tivano::LibraryDescription library = tivano::ManyClassesLibrary(kClasses);
    std::size_t metadata = 0;
    for (const std::string& document : tivano::WriteMetadataDocuments(library)) {
        metadata += document.size();
    }
    library.path = KCString::FromUTF8(root.Path() + "/DQX/tables.dll").str();
    ASSERT_TRUE(tivano::WriteManagerLibrary(library));

    // The folder "DQX" beside the deliverable, whatever the environment
    // names.
    unsetenv("ZTXDQXS");
    CoInitialize(nullptr);
    tivano::RegisterInProcess();
    {
        ztxtest::TestAdapter adapter;
        const auto release = [](D4Connection* opened) {
            opened->ClearClasses();
            opened->Release();
        };
        const std::unique_ptr<D4Connection, decltype(release)> connection(
            new D4Connection(adapter, u"memory", {},
                             KCString::FromUTF8(root.Path() + "/libZTXA10-Tivano.so")),
            release);
        heappeak::Start();
        connection->D4Connection_Constructor();
        const std::size_t peak = heappeak::Peak();
        EXPECT_TRUE(connection->vIsValid());
        EXPECT_EQ(connection->GetNbClass(), kClasses);
        EXPECT_LE(peak, XMLParser::kMaxMemoryFactor * metadata + XMLParser::kMemoryAllowance);
        EXPECT_EQ(ZTXAdapter::gGetError(true).GetNbStatus(), 0u);
    }
    tivano::UnregisterInProcess();
    CoUninitialize();
}

}  // namespace
