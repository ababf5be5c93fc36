// Writes the seeds of the manager-library fuzz target: the sample library of
// the COM stand-in's tests, its parts one by one, and its version block as
// GetFileVersionInfoW gives it.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "SampleManagerLibrary.h"

namespace {

bool WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

bool Write(const std::filesystem::path& path, const com::ManagerLibrary& library) {
    return WriteBytes(path, com::WriteManagerLibrary(library));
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
              Write(folder / "empty", com::ManagerLibrary{}) &&
              WriteBytes(folder / "version-block", com::VersionBlock(*whole.version));
    return ok ? 0 : 1;
}
