// The Tivano adapter's reading of a manager library's metadata: whatever
// the bytes, the XML tree is built and freed and the reader builds what
// the readable definitions give, or refuses the library whole.  The input is cut at its first form
// feed into two documents, so that definitions meet across documents too.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "D4TableBuilder.h"
#include "XMLParser.h"
#include "ZTXStatus.h"
#include "ZTXTestDoubles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> documents;
    std::size_t cut = input.find('\f');
    documents.push_back(input.substr(0, cut));
    if (cut != std::string_view::npos) {
        documents.push_back(input.substr(cut + 1));
    }

    XMLParser parser(documents.front().data(), documents.front().size());
    parser.Parse();

    static ztxtest::TestAdapter adapter;
    ztxtest::TestConnection connection(adapter);
    D4TableBuilder::Managers managers;
    D4TableBuilder builder(connection, u"fuzz.dll", managers, documents);
    try {
        builder.BuildManagerData();
    } catch (const ZTXStatus&) {
        // A library refused says why, and leaves no manager.
        if (!managers.empty()) {
            __builtin_trap();
        }
    }
    return 0;
}
