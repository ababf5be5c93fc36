// Reading a manager library's metadata of about 1 MB: the XML tree alone,
// and the whole reading into managers, classes, attributes, operations and
// operands (tree included), as a connection does for every library it
// finds.  The document is written by the stand-in's writer from a
// description of two managers with 175 classes each; every class has 19
// values of assorted types and a reference to the next class, and a list
// and a show operation.
//
// Besides the time, the memory, counted by the program's own allocation
// operators (HeapPeak): the bytes that the trees of a library's documents
// hold, and that the managers built from them hold, for each byte of the
// documents, once the reading is done; and the most that the documents
// and their reading hold at once while it runs, for each byte of the
// documents, which the reader keeps within ten.  For that library, for one
// twelve times as large, for some 14 MB of small elements indented by tabs
// that each hold a text of their own (about the costliest tree for its
// size that the reader still takes), and for documents the reader refuses:
// one two million elements deep, 16 MB of empty elements, 14 MB of
// elements of distinct tags.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "D4TableBuilder.h"
#include "HeapPeak.h"
#include "MetadataModel.h"
#include "XMLParser.h"
#include "ZTXTestDoubles.h"

namespace {

constexpr int kManagers = 2;
constexpr int kClassesPerManager = 175;
constexpr int kValuesPerClass = 19;
constexpr int kScale = 12;
constexpr int kDeepLevels = 2000000;
constexpr int kSmallElements = 875000;
constexpr int kEmptyElements = 4000000;
constexpr int kDistinctTags = 1300000;
constexpr int kManyClasses = 40000;

tivano::LibraryDescription LargeLibrary(int classesPerManager = kClassesPerManager) {
    const std::u16string types[] = {u"string", u"i4", u"date", u"r8", u"dateTime", u"boolean"};
    const tivano::ValueDescription text{u"string", u"", false, u"", u""};
    tivano::LibraryDescription library{u"bench.dll", {}};
    for (int m = 0; m < kManagers; ++m) {
        std::u16string prefix = u"M" + std::u16string(1, static_cast<char16_t>(u'A' + m));
        tivano::ManagerDescription manager{prefix + u"Manager", {}, {}};
        for (int c = 0; c < classesPerManager; ++c) {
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
            if (c + 1 < classesPerManager) {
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

template <class Texts>
std::size_t TotalBytes(const Texts& documents) {
    std::size_t bytes = 0;
    for (const auto& document : documents) {
        bytes += document.size();
    }
    return bytes;
}

// The bytes the heap hands out now, small blocks and large ones.
std::size_t HeapInUse() {
    const struct mallinfo2 heap = mallinfo2();
    return heap.uordblks + heap.hblkhd;
}

const std::vector<std::string>& LargerDocuments() {
    static const std::vector<std::string> documents =
        tivano::WriteMetadataDocuments(LargeLibrary(kClassesPerManager * kScale));
    return documents;
}

const std::vector<std::string>& ManyClassesDocuments() {
    static const std::vector<std::string> documents =
        tivano::WriteMetadataDocuments(tivano::ManyClassesLibrary(kManyClasses));
    return documents;
}

const std::vector<std::string>& DeepDocument() {
    static const std::vector<std::string> documents = [] {
        std::string document;
        document.reserve(kDeepLevels * 7);
        for (int i = 0; i < kDeepLevels; ++i) {
            document += "<a>";
        }
        for (int i = 0; i < kDeepLevels; ++i) {
            document += "</a>";
        }
        return std::vector<std::string>{document};
    }();
    return documents;
}

// One document of `count` elements that `element` makes of their numbers,
// in a document element.
template <class Element>
std::vector<std::string> ElementsDocument(int count, Element element) {
    std::string document = "<r>";
    for (int i = 0; i < count; ++i) {
        document += element(i);
    }
    return std::vector<std::string>{document + "</r>"};
}

const std::vector<std::string>& SmallElementsDocument() {
    static const std::vector<std::string> documents = ElementsDocument(kSmallElements, [](int i) {
        return "\n\t<e>" + std::to_string(kSmallElements + i) + "</e>";
    });
    return documents;
}

const std::vector<std::string>& EmptyElementsDocument() {
    static const std::vector<std::string> documents =
        ElementsDocument(kEmptyElements, [](int) { return std::string("<a/>"); });
    return documents;
}

const std::vector<std::string>& DistinctTagsDocument() {
    static const std::vector<std::string> documents =
        ElementsDocument(kDistinctTags, [](int i) { return "<t" + std::to_string(i) + "/>"; });
    return documents;
}

// The most the documents and their reading held at once, for each byte of
// the documents, the reading's peak being counted from `heappeak::Start`.
double PeakPerDocumentByte(std::size_t documentBytes) {
    return static_cast<double>(documentBytes + heappeak::Peak()) /
           static_cast<double>(documentBytes);
}

// The trees of `documents`, held at once as the reader holds them.
void BM_XmlTreeMemory(benchmark::State& state, const std::vector<std::string>& (*documents)()) {
    const std::size_t bytes = TotalBytes(documents());  // made before they are measured
    for (auto _ : state) {
        std::vector<std::unique_ptr<XMLParser>> parsers;
        const std::size_t before = HeapInUse();
        heappeak::Start();
        std::size_t accepted = 0;
        for (const std::string& document : documents()) {
            parsers.push_back(std::make_unique<XMLParser>(document.data(), document.size()));
            accepted += parsers.back()->Parse() ? 1 : 0;
        }
        const std::size_t held = HeapInUse() - before;
        state.counters["document_bytes"] = static_cast<double>(bytes);
        state.counters["accepted"] = static_cast<double>(accepted);
        state.counters["tree_bytes_per_document_byte"] =
            static_cast<double>(held) / static_cast<double>(bytes);
        state.counters["peak_bytes_per_document_byte"] = PeakPerDocumentByte(bytes);
    }
}

// The managers, classes and operations that `documents` give, once the
// trees are gone, with the coclasses that `coclasses` reads.
void BM_ManagersMemory(benchmark::State& state, const std::vector<std::string>& (*documents)(),
                       const D4TableBuilder::ReadCoclasses& coclasses) {
    ztxtest::TestAdapter adapter;
    ztxtest::TestConnection connection(adapter);
    std::vector<std::string_view> views(documents().begin(), documents().end());
    for (auto _ : state) {
        D4TableBuilder::Managers managers;
        const std::size_t before = HeapInUse();
        heappeak::Start();
        D4TableBuilder(connection, u"bench.dll", managers, views, {}, nullptr, coclasses)
            .BuildManagerData();
        const std::size_t held = HeapInUse() - before;
        state.counters["managers_bytes_per_document_byte"] =
            static_cast<double>(held) / static_cast<double>(TotalBytes(views));
        state.counters["peak_bytes_per_document_byte"] = PeakPerDocumentByte(TotalBytes(views));
    }
}

void BM_XmlTree(benchmark::State& state) {
    for (auto _ : state) {
        for (const std::string& document : Documents()) {
            XMLParser parser(document.data(), document.size());
            benchmark::DoNotOptimize(parser.Parse());
        }
    }
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * TotalBytes(Documents())));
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
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * TotalBytes(Documents())));
}

}  // namespace

BENCHMARK(BM_XmlTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadManagers)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_XmlTreeMemory, library, Documents)->Iterations(1);
BENCHMARK_CAPTURE(BM_XmlTreeMemory, library_x12, LargerDocuments)->Iterations(1);
BENCHMARK_CAPTURE(BM_XmlTreeMemory, many_classes, ManyClassesDocuments)->Iterations(1);
BENCHMARK_CAPTURE(BM_XmlTreeMemory, small_elements, SmallElementsDocument)->Iterations(1);
BENCHMARK_CAPTURE(BM_XmlTreeMemory, two_million_levels, DeepDocument)->Iterations(1);
BENCHMARK_CAPTURE(BM_XmlTreeMemory, empty_elements, EmptyElementsDocument)->Iterations(1);
BENCHMARK_CAPTURE(BM_XmlTreeMemory, distinct_tags, DistinctTagsDocument)->Iterations(1);
BENCHMARK_CAPTURE(BM_ManagersMemory, library, Documents, {})->Iterations(1);
BENCHMARK_CAPTURE(BM_ManagersMemory, library_x12, LargerDocuments, {})->Iterations(1);
BENCHMARK_CAPTURE(BM_ManagersMemory, many_classes, ManyClassesDocuments, {})->Iterations(1);
// A type library without the coclasses: the manager is refused before its
// classes are made.
BENCHMARK_CAPTURE(BM_ManagersMemory, many_classes_without_coclasses, ManyClassesDocuments, [] {
    return D4Coclasses();
})->Iterations(1);
