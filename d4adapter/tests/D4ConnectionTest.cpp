#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <string>
#include <vector>

#include "D4ConnectionFixture.h"
#include "D4Discovery.h"
#include "KCPath.h"
#include "ZTXAdapter.h"

namespace {

using tivano::LibraryDescription;
using tivano::SampleLibrary;

LibraryDescription Library(std::vector<tivano::ManagerDescription> managers) {
    return LibraryDescription{u"", std::move(managers)};
}

std::vector<std::u16string> ManagerNames(const D4Connection& connection) {
    std::vector<std::u16string> names;
    for (const auto& [name, manager] : connection.GetManagers()) {
        names.push_back(name);
    }
    return names;
}

std::u16string Text(const std::string& utf8) {
    return KCString::FromUTF8(utf8).str();
}

TEST(D4LibraryList, LinesNameLibraries) {
    const std::string longPath = "opt/" + std::string(300, 'x') + ".dll";
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::u16string> paths;
    };
    const Case cases[] = {
        {"empty", "", {}},
        // Absolute paths begin with "/": only "//" begins a comment.
        {"comments and blanks",
         "# hash\n  ; semicolon\n\t// slashes\n   \n\r\n/abs.dll\nrel.dll\n",
         {u"/abs.dll", u"rel.dll"}},
        {"trimmed", "  a.dll \r\n\tb dir/c.dll\t\n", {u"a.dll", u"b dir/c.dll"}},
        {"last line without end", "a.dll\nb.dll", {u"a.dll", u"b.dll"}},
        // A long line is read whole, and the lines after it too.
        {"long line", longPath + "\nafter.dll\n", {Text(longPath), u"after.dll"}},
        {"UTF-8", "caf\xc3\xa9.dll\n", {u"caf\u00e9.dll"}},
        {"invalid UTF-8", "bad\xff.dll\n", {u"bad\ufffd.dll"}},
    };
    for (const Case& c : cases) {
        std::vector<std::u16string> paths;
        for (const KCString& path : D4ReadLibraryList(c.bytes)) {
            paths.push_back(path.str());
        }
        EXPECT_EQ(paths, c.paths) << c.name;
    }
}

TEST_F(D4ConnectionTest, DiscoveryFindsTheLibrariesItIsPointedAt) {
    struct Case {
        const char* name;
        std::function<void(D4ConnectionTest&)> arrange;
        const char16_t* options;
        std::vector<std::u16string> managers;
        std::vector<LONG> codes;
        bool valid;
    };
    const Case cases[] = {
        {"the DQX folder beside the deliverable",
         [](D4ConnectionTest& t) { t.AddLibrary(t.At("DQX/sample.dll"), SampleLibrary()); },
         u"",
         {u"Order", u"Product"},
         {},
         true},
        {"files without the extension dll are passed over",
         [](D4ConnectionTest& t) {
             t.AddLibrary(t.At("DQX/sample.DLL"), SampleLibrary());
             t.WriteFile(t.At("DQX/readme.txt"), "not a library");
             t.AddLibrary(t.At("DQX/other.so"),
                          Library({SmallManager(u"StockManager", {u"Stock"})}));
         },
         u"",
         {u"Order", u"Product"},
         {},
         true},
        {"no DQX folder", [](D4ConnectionTest&) {}, u"", {}, {3059}, false},
        {"DQXPath: a missing folder warns, an existing one is searched",
         [](D4ConnectionTest& t) { t.AddLibrary(t.At("there/sample.dll"), SampleLibrary()); },
         u"/DQXPath:\"missing;there\"",
         {u"Order", u"Product"},
         {-1},
         true},
        {"DQXPath: absolute folders, separated by commas",
         [](D4ConnectionTest& t) {
             t.AddLibrary(t.At("one/a.dll"), Library({SmallManager(u"StockManager", {u"Stock"})}));
             t.AddLibrary(t.At("two/b.dll"), Library({SmallManager(u"PriceManager", {u"Price"})}));
         },
         nullptr,
         {u"Price", u"Stock"},
         {},
         true},
        {"DQXPath naming no existing folder falls back on DQX",
         [](D4ConnectionTest& t) { t.AddLibrary(t.At("DQX/sample.dll"), SampleLibrary()); },
         u"/DQXPath:nowhere",
         {u"Order", u"Product"},
         {-1},
         true},
        {"ZTXDQXS when DQXPath is empty",
         [](D4ConnectionTest& t) {
             t.AddLibrary(t.At("env/sample.dll"), SampleLibrary());
             setenv("ZTXDQXS", "env", 1);
         },
         u"",
         {u"Order", u"Product"},
         {},
         true},
        {"a library without documents yields no manager",
         [](D4ConnectionTest& t) {
             com::ManagerLibrary bare =
                 tivano::BuildManagerLibrary(Library({SmallManager(u"StockManager", {u"Stock"})}));
             bare.resources.clear();
             t.WriteLibrary(t.At("DQX/bare.dll"), bare);
         },
         u"",
         {},
         {3059},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        c.arrange(*this);
        const std::u16string absolute =
            u"/DQXPath:\"" + Text(At("one")) + u"," + Text(At("two")) + u"\"";
        auto connection = Open(c.options != nullptr ? c.options : absolute.c_str());
        EXPECT_EQ(ManagerNames(*connection), c.managers);
        EXPECT_EQ(connection->vIsValid(), c.valid);
        const ZTXStatus errors = TakeErrors();
        EXPECT_EQ(Codes(errors), c.codes);
    }
}

TEST_F(D4ConnectionTest, MessagesNameTheFolders) {
    auto missing = Open(u"/DQXPath:gone");
    const ZTXStatus errors = TakeErrors();
    ASSERT_EQ(Codes(errors), (std::vector<LONG>{-1, 3059}));
    EXPECT_EQ(errors.GetVal(0).type, ZTX::kWarning);
    EXPECT_EQ(errors.GetVal(0).text, D4Adapter::GetMessage(12014));
    EXPECT_EQ(ContextText(errors, 0, D4Adapter::GetMessage(12051)), Text(At("gone")));
    EXPECT_EQ(errors.GetVal(1).type, ZTX::kFatal);
    EXPECT_EQ(errors.GetVal(1).text, D4Adapter::GetMessage(12019, Text(At("DQX"))));
}

TEST_F(D4ConnectionTest, AListFileDecidesAlone) {
    AddLibrary(At("DQX/ignored.dll"), Library({SmallManager(u"StockManager", {u"Stock"})}));
    AddLibrary(At("listed/sample.dll"), SampleLibrary());
    const std::string missing = At("listed/missing.dll");
    WriteFile(At("dqx.lst"), "# managers\n\n  " + At("listed/sample.dll") + "  \r\n" +
                                 std::string(400, ' ') + missing + "\n" + At("bad\xff.dll") + "\n");
    auto connection = Open();
    EXPECT_EQ(ManagerNames(*connection), (std::vector<std::u16string>{u"Order", u"Product"}));
    const ZTXStatus errors = TakeErrors();
    ASSERT_EQ(Codes(errors), (std::vector<LONG>{3059, 3059}));
    EXPECT_EQ(errors.GetVal(0).type, ZTX::kFatal);
    EXPECT_EQ(errors.GetVal(0).text, D4Adapter::GetMessage(12071, Text(missing)));
    EXPECT_EQ(errors.GetVal(1).text, D4Adapter::GetMessage(12071, Text(At("bad\xef\xbf\xbd.dll"))));
    // The library list found errors of its own: the connection stays shut.
    EXPECT_FALSE(connection->vIsValid());
}

TEST_F(D4ConnectionTest, AListFileNamingNothingLoadableSearchesNoFolder) {
    AddLibrary(At("DQX/sample.dll"), SampleLibrary());
    WriteFile(At("dqx.lst"), "; nothing\n");
    auto connection = Open();
    EXPECT_TRUE(connection->GetManagers().empty());
    EXPECT_EQ(Codes(TakeErrors()), (std::vector<LONG>{3059}));
}

TEST_F(D4ConnectionTest, OnlyErrorsOfItsOwnDiscoveryKeepAConnectionShut) {
    AddLibrary(At("DQX/sample.dll"), SampleLibrary());
    ZTXAdapter::gAddError(ZTXError(u"earlier", 1, 3016));
    auto connection = Open();
    EXPECT_TRUE(connection->vIsValid());
    EXPECT_EQ(Codes(TakeErrors()), (std::vector<LONG>{3016}));
}

TEST_F(D4ConnectionTest, CoclassesGiveTheirClsids) {
    AddLibrary(At("DQX/sample.dll"), SampleLibrary());
    auto connection = Open();
    ASSERT_TRUE(connection->vIsValid());
    const D4Manager* orders = connection->GetManager(u"order");
    ASSERT_NE(orders, nullptr);
    EXPECT_EQ(orders->GetCLSID(), tivano::ManagerClsid(u"OrderManager"));
    EXPECT_EQ(connection->GetManager(u"Product")->GetCLSID(),
              tivano::ManagerClsid(u"ProductManager"));
    // The classes reach the framework under their formal names; the
    // selection class stays with its manager.
    const ZTXClass* order = connection->GetClassP(u"sales.Order", false);
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(static_cast<const D4Class*>(order)->GetCLSID(), tivano::ClassClsid(u"Order"));
    EXPECT_EQ(connection->GetClassP(u"sales.SelectionCriteria", true), nullptr);
    EXPECT_EQ(orders->GetOwnedClasses().size(), 3u);
    ASSERT_NE(orders->GetOwnedClass(u"SelectionCriteria"), nullptr);
    EXPECT_EQ(orders->GetOwnedClass(u"Order"), nullptr);
}

TEST_F(D4ConnectionTest, ASingleManagerTakesItsCoclassWhateverTheNames) {
    com::ManagerLibrary library =
        tivano::BuildManagerLibrary(Library({SmallManager(u"StockManager", {u"Stock"})}));
    library.typeLibrary->types[1].name = u"SomethingElse";
    WriteLibrary(At("DQX/renamed.dll"), library);
    auto connection = Open();
    ASSERT_NE(connection->GetManager(u"Stock"), nullptr);
    EXPECT_EQ(connection->GetManager(u"Stock")->GetCLSID(), tivano::ManagerClsid(u"StockManager"));
    EXPECT_TRUE(connection->vIsValid());
}

TEST_F(D4ConnectionTest, UnusableManagersAreLeftOut) {
    struct Case {
        const char* name;
        std::function<void(com::ManagerLibrary&)> spoil;
        std::vector<LONG> codes;
    };
    const auto rename = [](const char16_t* from, const char16_t* to) {
        return [from, to](com::ManagerLibrary& library) {
            for (com::TypeDescription& type : library.typeLibrary->types) {
                if (type.name == from) {
                    type.name = to;
                }
            }
        };
    };
    const Case cases[] = {
        {"a class without CLSID", rename(u"Price", u"Unrelated"), {3059, 3059}},
        {"a manager coclass without initialize",
         [](com::ManagerLibrary& library) {
             library.typeLibrary->types[0].functions[2].name = u"initialise";
         },
         {3059, 3059}},
        {"coclasses matching nothing",
         [](com::ManagerLibrary& library) {
             for (com::TypeDescription& type : library.typeLibrary->types) {
                 if (type.kind == TKIND_COCLASS) {
                     type.implemented.push_back(type.implemented.front());
                 }
             }
         },
         {3059, 3059}},
        {"no type library",
         [](com::ManagerLibrary& library) { library.typeLibrary.reset(); },
         {3016, 3059, 3059}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        com::ManagerLibrary library = tivano::BuildManagerLibrary(
            Library({SmallManager(u"PriceManager", {u"Price", u"Discount"})}));
        c.spoil(library);
        WriteLibrary(At("DQX/spoilt.dll"), library);
        auto connection = Open();
        EXPECT_TRUE(connection->GetManagers().empty());
        const ZTXStatus errors = TakeErrors();
        std::vector<LONG> codes = Codes(errors);
        EXPECT_EQ(codes, c.codes);
        const unsigned invalid = errors.GetNbStatus() - 2;
        EXPECT_EQ(errors.GetVal(invalid).text,
                  D4Adapter::GetMessage(12072, Text(At("DQX/spoilt.dll"))));
    }
}

TEST_F(D4ConnectionTest, AClassKnownFromAnotherLibraryMakesItsManagerUnusable) {
    AddLibrary(At("DQX/a.dll"), Library({SmallManager(u"StockManager", {u"Stock"})}));
    AddLibrary(At("DQX/b.dll"), Library({SmallManager(u"StoreManager", {u"Stock"})}));
    auto connection = Open();
    EXPECT_EQ(ManagerNames(*connection), (std::vector<std::u16string>{u"Stock"}));
    const ZTXStatus errors = TakeErrors();
    ASSERT_EQ(Codes(errors), (std::vector<LONG>{3059}));
    EXPECT_EQ(errors.GetVal(0).text, D4Adapter::GetMessage(12072, Text(At("DQX/b.dll"))));
}

TEST_F(D4ConnectionTest, MalformedLibrariesAreReportedAndPassedOver) {
    AddLibrary(At("DQX/good.dll"), SampleLibrary());
    std::string bytes = com::WriteManagerLibrary(
        tivano::BuildManagerLibrary(Library({SmallManager(u"StockManager", {u"Stock"})})));
    // The section count claims one more section than the bytes hold.
    bytes[10] = static_cast<char>(bytes[10] + 1);
    WriteFile(At("DQX/counts.dll"), bytes);
    WriteFile(At("DQX/short.dll"), bytes.substr(0, 30));
    auto connection = Open();
    EXPECT_EQ(ManagerNames(*connection), (std::vector<std::u16string>{u"Order", u"Product"}));
    const ZTXStatus errors = TakeErrors();
    EXPECT_EQ(errors.GetNbStatus(), 2u);
    for (unsigned i = 0; i < errors.GetNbStatus(); ++i) {
        EXPECT_GE(errors.GetVal(i).type, ZTX::kError);
    }
    // Reported as errors of the discovery, they keep the connection shut.
    EXPECT_FALSE(connection->vIsValid());
}

TEST_F(D4ConnectionTest, MetadataDocumentsAreTheNumberedAndNamedRcdata) {
    com::ManagerLibrary library;
    const auto rcdata = [&](com::ResourceId name, WORD language, std::string data) {
        library.resources.push_back({com::ResourceId::Number(RT_RCDATA_NUMBER), std::move(name),
                                     language, std::move(data)});
    };
    rcdata(com::ResourceId::Number(99), 0, "<too-low/>");
    rcdata(com::ResourceId::Number(100), 0, "<first/>trailing");
    rcdata(com::ResourceId::Number(100), 7, "<first-in-another-language/>");
    rcdata(com::ResourceId::Number(150), 0, "no closing bracket");
    rcdata(com::ResourceId::Number(160), 0, "");
    rcdata(com::ResourceId::Number(199), 0, "<last/>");
    rcdata(com::ResourceId::Number(200), 0, "<too-high/>");
    rcdata(com::ResourceId::Text(u"META"), 0, "<named/>");
    library.resources.push_back(
        {com::ResourceId::Number(23), com::ResourceId::Number(100), 0, "<another-type/>"});
    WriteLibrary(At("docs.dll"), library);
    EXPECT_EQ(D4ReadMetadataDocuments(KCString::FromUTF8(At("docs.dll"))),
              (std::vector<std::string>{"<named/>", "<first/>", "<first-in-another-language/>",
                                        "<last/>"}));
    EXPECT_EQ(FailureOf([&] { D4ReadMetadataDocuments(KCString::FromUTF8(At("none.dll"))); }),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

}  // namespace
