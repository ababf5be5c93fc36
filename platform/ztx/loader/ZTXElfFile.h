// ZTXElfFile: reads the section table and sections of a 64-bit
// little-endian ELF file (a shared library) without loading it.
//
// Nothing in the file is trusted: every offset and size is checked against
// the file before it is read.
#ifndef PLATFORM_ZTX_LOADER_ZTXELFFILE_H_
#define PLATFORM_ZTX_LOADER_ZTXELFFILE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "ZTXTypes.h"

class ZTX_API ZTXElfFile {
  public:
    struct Section {
        std::uint32_t type;  // SHT_NOTE, SHT_DYNSYM, ...
        std::uint32_t link;  // the index of a related section (a symbol table's texts)
        std::uint64_t offset;
        std::uint64_t size;
        std::uint64_t entrySize;
    };

    // The largest section this reader reads.
    static constexpr std::uint64_t kMaxSectionSize = 64u << 20;

    // Reads the header and the section table; false with a message when the
    // file cannot be read or is no 64-bit little-endian ELF file.
    bool Open(const std::string& path, std::string* error);

    const std::vector<Section>& GetSections() const { return sections_; }
    // The bytes of a section; false with a message when they do not lie
    // inside the file or the section is larger than kMaxSectionSize.
    bool ReadSection(const Section& section, std::vector<unsigned char>* bytes,
                     std::string* error) const;

  private:
    bool ReadAt(std::uint64_t offset, std::uint64_t size, void* into) const;

    std::string path_;
    std::uint64_t fileSize_ = 0;
    std::vector<Section> sections_;
};

#endif  // PLATFORM_ZTX_LOADER_ZTXELFFILE_H_
