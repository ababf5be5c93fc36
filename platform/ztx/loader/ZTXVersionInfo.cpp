/*
 * Collects key and value pairs from the note sections of an ELF file. Read passes each SHT_NOTE
 * section to ParseNotes, which walks its notes and gives the descriptions of matching ones to
 * ParseEntries. Pairs from several notes gather in entries_, and those added before a failure stay
 * there until the next Read clears them.
 */
#include "ZTXVersionInfo.h"

#include <elf.h>

#include <cstdint>
#include <cstring>

#include "ZTXElfFile.h"
#include "ZTXVersionNote.h"

namespace {

// Rounds up to a multiple of 4: 5 gives 8, and 8 stays 8. The 64-bit parameter keeps a 32-bit note
// size near its maximum from wrapping to 0.
std::uint64_t Padded(std::uint64_t size) {
    return (size + 3) / 4 * 4;
}

}  // namespace

bool ZTXVersionInfo::Read(const std::string& path, std::string* error) {
    entries_.clear();
    ZTXElfFile file;
    if (!file.Open(path, error)) {
        return false;
    }
    for (const ZTXElfFile::Section& section : file.GetSections()) {
        if (section.type != SHT_NOTE) {
            continue;
        }
        std::vector<unsigned char> notes;
        if (!file.ReadSection(section, &notes, error)) {
            return false;
        }
        if (!ParseNotes(notes)) {
            *error = path + ": a note is malformed";
            return false;
        }
    }
    return true;
}

// Compares letter case exactly; of duplicate keys the first wins. The pointer goes into entries_,
// so the next Read or ParseEntries may invalidate it.
const std::string* ZTXVersionInfo::Find(std::string_view key) const {
    for (const auto& [name, value] : entries_) {
        if (name == key) {
            return &value;
        }
    }
    return nullptr;
}

bool ZTXVersionInfo::ParseNotes(const std::vector<unsigned char>& notes) {
    std::uint64_t at = 0;
    while (at < notes.size()) {
        Elf64_Nhdr header;
        if (notes.size() - at < sizeof header) {
            return false;
        }
        std::memcpy(&header, notes.data() + at, sizeof header);
        at += sizeof header;
        const std::uint64_t nameBytes = Padded(header.n_namesz);
        const std::uint64_t descriptionBytes = Padded(header.n_descsz);
        // The second subtraction cannot wrap, because it runs only when nameBytes fits.
        if (nameBytes > notes.size() - at || descriptionBytes > notes.size() - at - nameBytes) {
            return false;
        }
        const bool ours =
            header.n_type == kZTXVersionNoteType && header.n_namesz == sizeof kZTXVersionNoteName &&
            std::memcmp(notes.data() + at, kZTXVersionNoteName, sizeof kZTXVersionNoteName) == 0;
        if (ours && !ParseEntries(notes.data() + at + nameBytes, header.n_descsz)) {
            return false;
        }
        at += nameBytes + descriptionBytes;
    }
    return true;
}

bool ZTXVersionInfo::ParseEntries(const unsigned char* description, std::size_t size) {
    if (size == 0) {
        return true;
    }
    // The closing NUL is what stops the string constructor below from reading past the
    // description.
    if (description[size - 1] != '\0') {
        return false;
    }
    const char* text = reinterpret_cast<const char*>(description);
    std::size_t at = 0;
    while (at < size) {
        const std::string entry(text + at);
        at += entry.size() + 1;
        // Extra NULs, such as padding counted in the size, are skipped and do not end the loop.
        if (entry.empty()) {
            continue;
        }
        // Only the first "=" splits: "a=b=c" gives key "a" and value "b=c".
        const std::size_t equals = entry.find('=');
        if (equals == std::string::npos) {
            return false;
        }
        entries_.emplace_back(entry.substr(0, equals), entry.substr(equals + 1));
    }
    return true;
}
