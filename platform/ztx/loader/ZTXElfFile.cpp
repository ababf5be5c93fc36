/*
 * Loads the section table of an ELF file into memory, then reads the bytes of single sections on
 * request. Open has to succeed first, since it records the path and file size that later reads are
 * checked against. No handle is kept: ReadAt opens the file again by its path for each read.
 */
#include "ZTXElfFile.h"

#include <elf.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>

namespace {

// Whether [offset, offset + size) lies inside a file of `fileSize` bytes.
bool InsideFile(std::uint64_t offset, std::uint64_t size, std::uint64_t fileSize) {
    // Subtracting after the first test avoids a sum that wraps. With fileSize 100, offset 90 and
    // size 2^64 - 50, offset + size would wrap to 40 and pass, while size <= 10 fails.
    return offset <= fileSize && size <= fileSize - offset;
}

}  // namespace

bool ZTXElfFile::Open(const std::string& path, std::string* error) {
    path_ = path;
    sections_.clear();
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        *error = path + ": no such file";
        return false;
    }
    // Opened at its end, so that tellg below gives the file size.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) {
        *error = path + ": cannot be read";
        return false;
    }
    fileSize_ = static_cast<std::uint64_t>(file.tellg());

    Elf64_Ehdr header;
    if (!ReadAt(0, sizeof header, &header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
        *error = path + ": no ELF file";
        return false;
    }
    if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB) {
        *error = path + ": not a 64-bit little-endian ELF file";
        return false;
    }
    if (header.e_shnum == 0) {
        return true;
    }
    // The entry size must match because the table is read in one piece as an array of Elf64_Shdr.
    // e_shnum has 16 bits, so the 64-bit product cannot overflow.
    if (header.e_shentsize != sizeof(Elf64_Shdr) ||
        !InsideFile(header.e_shoff, std::uint64_t{header.e_shnum} * sizeof(Elf64_Shdr),
                    fileSize_)) {
        *error = path + ": its section table does not lie inside the file";
        return false;
    }
    std::vector<Elf64_Shdr> table(header.e_shnum);
    if (!ReadAt(header.e_shoff, table.size() * sizeof(Elf64_Shdr), table.data())) {
        *error = path + ": its section table cannot be read";
        return false;
    }
    for (const Elf64_Shdr& entry : table) {
        sections_.push_back(
            {entry.sh_type, entry.sh_link, entry.sh_offset, entry.sh_size, entry.sh_entsize});
    }
    return true;
}

bool ZTXElfFile::ReadSection(const Section& section, std::vector<unsigned char>* bytes,
                             std::string* error) const {
    // Checked before the resize, so that a size stated in the file cannot ask for more than 64 MiB
    // of memory.
    if (section.size > kMaxSectionSize || !InsideFile(section.offset, section.size, fileSize_)) {
        *error = path_ + ": a section does not lie inside the file";
        return false;
    }
    bytes->resize(section.size);
    if (!ReadAt(section.offset, section.size, bytes->data())) {
        *error = path_ + ": a section cannot be read";
        return false;
    }
    return true;
}

bool ZTXElfFile::ReadAt(std::uint64_t offset, std::uint64_t size, void* into) const {
    if (!InsideFile(offset, size, fileSize_)) {
        return false;
    }
    std::ifstream file(path_, std::ios::binary);
    file.seekg(static_cast<std::streamoff>(offset));
    file.read(static_cast<char*>(into), static_cast<std::streamsize>(size));
    // A failed open or seek leaves gcount at 0, so it needs no test of its own when size is not 0.
    return static_cast<std::uint64_t>(file.gcount()) == size;
}
