// Writes the seeds of the manager-library fuzz target: the sample library of
// the COM stand-in's tests, and its parts one by one.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "SampleManagerLibrary.h"

namespace {

bool Write(const std::filesystem::path& path, const com::ManagerLibrary& library) {
    std::ofstream file(path, std::ios::binary);
    std::string bytes = com::WriteManagerLibrary(library);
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
    com::ManagerLibrary whole = com::testing::SampleLibrary();
    com::ManagerLibrary resources;
    resources.resources = whole.resources;
    com::ManagerLibrary types;
    types.typeLibrary = whole.typeLibrary;
    com::ManagerLibrary version;
    version.version = whole.version;
    bool ok = Write(folder / "whole", whole) && Write(folder / "resources", resources) &&
              Write(folder / "types", types) && Write(folder / "version", version) &&
              Write(folder / "empty", com::ManagerLibrary{});
    return ok ? 0 : 1;
}
