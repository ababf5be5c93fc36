// ZTXVersionInfo: the version information of an adapter library, read from
// its file without loading it (the note that ZTX_ADAPTER_VERSION_INFO
// writes, ZTXVersionNote.h).
#ifndef PLATFORM_ZTX_LOADER_ZTXVERSIONINFO_H_
#define PLATFORM_ZTX_LOADER_ZTXVERSIONINFO_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ZTXTypes.h"

class ZTX_API ZTXVersionInfo {
  public:
    // Reads the file's version note; false with a message when the file is
    // no ELF file or its notes are malformed.  A file without a version
    // note reads as no entries.
    bool Read(const std::string& path, std::string* error);

    // Key and value, UTF-8, in the order the library gives them.
    const std::vector<std::pair<std::string, std::string>>& GetEntries() const { return entries_; }
    // The value of a key, or null.
    const std::string* Find(std::string_view key) const;

    // Reads the entries of a note description; false when it is malformed
    // (not ended by a NUL, or an entry without "=").
    bool ParseEntries(const unsigned char* description, std::size_t size);

  private:
    bool ParseNotes(const std::vector<unsigned char>& notes);

    std::vector<std::pair<std::string, std::string>> entries_;
};

#endif  // PLATFORM_ZTX_LOADER_ZTXVERSIONINFO_H_
