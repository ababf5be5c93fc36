// Writes the main job's sample manager libraries, the layer's own order
// book, into a folder: tivano-samples FOLDER; or a new store of the order
// book's business objects: tivano-samples --store FILE.
#include <filesystem>
#include <iostream>

#include "BusinessStore.h"
#include "ComText.h"
#include "ManagerFixture.h"

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--store") {
        std::string error;
        if (!tivano::BusinessStore::WriteNew(tivano::OrderBookLibraries(), argv[2], &error)) {
            std::cerr << "tivano-samples: " << error << "\n";
            return 1;
        }
        return 0;
    }
    if (argc != 2) {
        std::cerr << "usage: tivano-samples FOLDER | tivano-samples --store FILE\n";
        return 2;
    }
    const std::filesystem::path folder(argv[1]);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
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
