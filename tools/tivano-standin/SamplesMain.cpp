// Writes the main job's sample manager libraries, the layer's own order
// book, into a folder: tivano-samples FOLDER; or a new store of the order
// book's business objects: tivano-samples --store FILE.
#include <filesystem>
#include <iostream>

#include "BusinessStore.h"
#include "ComText.h"
#include "ManagerFixture.h"

namespace {

constexpr char kUsage[] =
    "usage: tivano-samples FOLDER | tivano-samples --store FILE\n"
    "Writes the sample order book's manager libraries into FOLDER (made when\n"
    "missing), or a new store of its business objects into FILE.\n";

}  // namespace

int main(int argc, char** argv) {
    const std::string first = argc > 1 ? argv[1] : "";
    if (argc == 2 && (first == "--help" || first == "-h")) {
        std::cout << kUsage;
        return 0;
    }
    if (argc == 3 && first == "--store") {
        std::string error;
        if (!tivano::BusinessStore::WriteNew(tivano::OrderBookLibraries(), argv[2], &error)) {
            std::cerr << "tivano-samples: " << error << "\n";
            return 1;
        }
        return 0;
    }
    // An option it does not know is no folder to write into.
    if (argc != 2 || first.empty() || first[0] == '-') {
        std::cerr << kUsage;
        return 2;
    }
    const std::filesystem::path folder(argv[1]);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (!std::filesystem::is_directory(folder)) {
        std::cerr << "tivano-samples: the folder " << folder.string() << " cannot be made"
                  << (error ? ": " + error.message() : std::string()) << "\n";
        return 1;
    }
    for (tivano::LibraryDescription library : tivano::OrderBookLibraries()) {
        const std::string path = folder / com::ToUtf8(library.path);
        library.path = com::FromUtf8(path).value_or(u"");
        if (!tivano::WriteManagerLibrary(library)) {
            std::cerr << "tivano-samples: " << path << " cannot be written\n";
            return 1;
        }
    }
    return 0;
}
