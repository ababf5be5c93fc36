// The COM stand-in's reading of a registry file: whatever the text, the
// reader refuses it with a line or reads it whole.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ComRegistry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    com::RegistryImage image;
    std::string error;
    com::ParseRegistryText(std::string_view(reinterpret_cast<const char*>(data), size), &image,
                           &error);
    return 0;
}
