// Writes the seeds of the metadata reader's fuzz target: each manager's
// document of the stand-in's sample library, the whole library as two
// documents cut by a form feed, and the order manager's document with each
// operand that its net-change operation gives a value made Out, which the
// reader refuses.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "MetadataModel.h"

namespace {

bool Write(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    std::filesystem::path folder(argv[1]);
    std::filesystem::create_directories(folder);
    std::vector<std::string> documents = tivano::WriteMetadataDocuments(tivano::SampleLibrary());
    bool ok = Write(folder / "library", documents[0] + "\f" + documents[1]);
    for (std::size_t i = 0; i < documents.size(); ++i) {
        ok = Write(folder / ("manager-" + std::to_string(i)), documents[i]) && ok;
    }
    const std::pair<std::u16string, const char*> outOperands[] = {
        {u"SubscriptionID", "net-change-out-subscription"},
        {u"StoreID", "net-change-out-store"},
        {u"RequestNumber", "net-change-out-request-number"},
    };
    for (const auto& [name, seed] : outOperands) {
        tivano::LibraryDescription library = tivano::SampleLibrary();
        for (tivano::OperationDescription& operation : library.managers[0].operations) {
            for (tivano::OperandDescription& operand : operation.operands) {
                if (operand.name == name) {
                    operand.scope = u"Out";
                }
            }
        }
        ok = Write(folder / seed, tivano::WriteMetadataDocument(library, 0)) && ok;
    }
    return ok ? 0 : 1;
}
