// What a shared library shows a loader, read from its file: the symbols it
// defines for others and the libraries it needs.  For the tests of the
// deliverables, which must export DllNewAdapter alone and need no library
// of ours but the framework's.
#ifndef PLATFORM_ZTX_TESTS_ZTXLIBRARYIMAGE_H_
#define PLATFORM_ZTX_TESTS_ZTXLIBRARYIMAGE_H_

#include <elf.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ZTXElfFile.h"

class ZTXLibraryImage {
  public:
    bool Open(const std::string& path, std::string* error) { return file_.Open(path, error); }

    // The dynamic symbols that the library defines and does not keep local.
    std::vector<std::string> ExportedSymbols() const {
        std::vector<std::string> defined;
        std::vector<unsigned char> symbols;
        std::vector<unsigned char> names;
        if (!ReadWithTexts(SHT_DYNSYM, &symbols, &names)) {
            return defined;
        }
        for (std::size_t at = 0; at + sizeof(Elf64_Sym) <= symbols.size();
             at += sizeof(Elf64_Sym)) {
            Elf64_Sym symbol;
            std::memcpy(&symbol, symbols.data() + at, sizeof symbol);
            if (symbol.st_shndx != SHN_UNDEF && ELF64_ST_BIND(symbol.st_info) != STB_LOCAL) {
                defined.push_back(TextAt(names, symbol.st_name));
            }
        }
        return defined;
    }

    // The libraries the dynamic section names as needed.
    std::vector<std::string> NeededLibraries() const {
        std::vector<std::string> needed;
        std::vector<unsigned char> dynamic;
        std::vector<unsigned char> names;
        if (!ReadWithTexts(SHT_DYNAMIC, &dynamic, &names)) {
            return needed;
        }
        for (std::size_t at = 0; at + sizeof(Elf64_Dyn) <= dynamic.size();
             at += sizeof(Elf64_Dyn)) {
            Elf64_Dyn entry;
            std::memcpy(&entry, dynamic.data() + at, sizeof entry);
            if (entry.d_tag == DT_NEEDED) {
                needed.push_back(TextAt(names, entry.d_un.d_val));
            }
        }
        return needed;
    }

    // A library that comes with the system or the compiler.
    static bool IsSystemLibrary(const std::string& library) {
        return library.starts_with("libstdc++") || library.starts_with("libgcc_s") ||
               library.starts_with("libc.") || library.starts_with("libm.") ||
               library.starts_with("ld-linux") || library.starts_with("libasan") ||
               library.starts_with("libubsan");
    }

  private:
    // The text of a string table at an offset.
    static std::string TextAt(const std::vector<unsigned char>& table, std::uint64_t offset) {
        if (offset >= table.size()) {
            return {};
        }
        const char* text = reinterpret_cast<const char*>(table.data() + offset);
        return std::string(text, strnlen(text, table.size() - offset));
    }

    // The section of a type, with its string table.
    bool ReadWithTexts(std::uint32_t type, std::vector<unsigned char>* entries,
                       std::vector<unsigned char>* texts) const {
        std::string error;
        for (const ZTXElfFile::Section& section : file_.GetSections()) {
            if (section.type == type) {
                return file_.ReadSection(section, entries, &error) &&
                       section.link < file_.GetSections().size() &&
                       file_.ReadSection(file_.GetSections()[section.link], texts, &error);
            }
        }
        return false;
    }

    ZTXElfFile file_;
};

#endif  // PLATFORM_ZTX_TESTS_ZTXLIBRARYIMAGE_H_
