// Reading a manager library's metadata of about 1 MB: the XML tree alone,
// and the whole reading into managers, classes, attributes, operations and
// operands (tree included), as a connection does for every library it
// finds.  The document is written by the stand-in's writer from a
// description of two managers with 175 classes each; every class has 19
// values of assorted types and a reference to the next class, and a list
// and a show operation.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "D4TableBuilder.h"
#include "MetadataModel.h"
#include "XMLParser.h"
#include "ZTXTestDoubles.h"

namespace {

constexpr int kManagers = 2;
constexpr int kClassesPerManager = 175;
constexpr int kValuesPerClass = 19;

tivano::LibraryDescription LargeLibrary() {
    const std::u16string types[] = {u"string", u"i4", u"date", u"r8", u"dateTime", u"boolean"};
    const tivano::ValueDescription text{u"string", u"", false, u"", u""};
    tivano::LibraryDescription library{u"bench.dll", {}};
    for (int m = 0; m < kManagers; ++m) {
        std::u16string prefix = u"M" + std::u16string(1, static_cast<char16_t>(u'A' + m));
        tivano::ManagerDescription manager{prefix + u"Manager", {}, {}};
        for (int c = 0; c < kClassesPerManager; ++c) {
            std::u16string id = prefix + u"Class" + KCString::FromInt(c).str();
            tivano::ClassDescription description{id, u"T_" + id, u"com.vorlan.dqx.bench", {}};
            for (int v = 0; v < kValuesPerClass; ++v) {
                std::u16string name = id + u"_V" + KCString::FromInt(v).str();
                description.members.push_back(
                    {name,
                     tivano::MemberDescription::kGroupElement,
                     u"",
                     false,
                     u"",
                     {types[v % std::size(types)], v % 3 == 0 ? u"40" : u"", false, u"",
                      u"COL_" + name}});
            }
            if (c + 1 < kClassesPerManager) {
                std::u16string next = prefix + u"Class" + KCString::FromInt(c + 1).str();
                description.members.push_back({next,
                                               tivano::MemberDescription::kGroupElement,
                                               u"ZeroOrMore",
                                               false,
                                               next,
                                               {}});
            }
            std::u16string key = id + u"_V0";
            manager.operations.push_back(
                {u"list" + id,
                 u"",
                 {{u"from" + key, u"", u"", text}, {u"to" + key, u"", u"", text}},
                 id,
                 u"ZeroOrMore"});
            manager.operations.push_back({u"show" + id, u"", {{key, u"", u"", text}}, id, u""});
            manager.classes.push_back(std::move(description));
        }
        library.managers.push_back(std::move(manager));
    }
    return library;
}

const std::vector<std::string>& Documents() {
    static const std::vector<std::string> documents =
        tivano::WriteMetadataDocuments(LargeLibrary());
    return documents;
}

std::size_t TotalBytes() {
    std::size_t bytes = 0;
    for (const std::string& document : Documents()) {
        bytes += document.size();
    }
    return bytes;
}

void BM_XmlTree(benchmark::State& state) {
    for (auto _ : state) {
        for (const std::string& document : Documents()) {
            XMLParser parser(document.data(), document.size());
            benchmark::DoNotOptimize(parser.Parse());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * TotalBytes()));
}

void BM_ReadManagers(benchmark::State& state) {
    ztxtest::TestAdapter adapter;
    ztxtest::TestConnection connection(adapter);
    std::vector<std::string_view> views(Documents().begin(), Documents().end());
    for (auto _ : state) {
        D4TableBuilder::Managers managers;
        D4TableBuilder builder(connection, u"bench.dll", managers, views);
        benchmark::DoNotOptimize(builder.BuildManagerData());
        if (managers.size() != kManagers ||
            managers[0]->GetOwnedClasses().size() != kClassesPerManager) {
            state.SkipWithError("the document did not build the expected managers");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * TotalBytes()));
}

}  // namespace

BENCHMARK(BM_XmlTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadManagers)->Unit(benchmark::kMillisecond);
