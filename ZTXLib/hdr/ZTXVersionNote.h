// The version information of an adapter library.
//
// Each library carries key/value texts ("ZTXAdapterName", "DllDependencies",
// "FileVersion", ...) in an ELF note of its own, so that a host reads them
// without loading the library.  The note is the standard ELF note record:
// name size, description size and type (32 bits each), the name "ZTX" and
// the description, each padded to 4 bytes.  The description is the entries
// "key=value", UTF-8, each ended by a NUL.
//
// An adapter library states its information once, in one of its sources:
//
//     ZTX_ADAPTER_VERSION_INFO("ZTXAdapterName=Vantrel211\0"
//                              "DllDependencies=\0");
#ifndef ZTXLIB_HDR_ZTXVERSIONNOTE_H_
#define ZTXLIB_HDR_ZTXVERSIONNOTE_H_

#include <cstddef>
#include <cstdint>

inline constexpr char kZTXVersionNoteName[] = "ZTX";
inline constexpr std::uint32_t kZTXVersionNoteType = 1;

template <std::size_t EntryBytes>
struct ZTXVersionNote {
    std::uint32_t nameSize;
    std::uint32_t descriptionSize;
    std::uint32_t type;
    char name[4];
    char entries[(EntryBytes + 3) / 4 * 4];
};

// AddressSanitizer pads each global it watches with a red zone and aligns
// it to 32 bytes, which would break the note's record; clang's is told to
// leave the note alone (g++'s leaves globals of named sections alone).
#if defined(__clang__)
#define ZTX_VERSION_NOTE_UNWATCHED [[clang::no_sanitize("address")]]
#else
#define ZTX_VERSION_NOTE_UNWATCHED
#endif

#define ZTX_ADAPTER_VERSION_INFO(entries)                                      \
    namespace {                                                                \
    ZTX_VERSION_NOTE_UNWATCHED                                                 \
    [[gnu::section(".note.ztx.version"), gnu::used,                            \
      gnu::aligned(4)]] const ZTXVersionNote<sizeof(entries)>                  \
        ztxAdapterVersionInfo = {sizeof(kZTXVersionNoteName), sizeof(entries), \
                                 kZTXVersionNoteType, "ZTX", entries};         \
    }

#endif  // ZTXLIB_HDR_ZTXVERSIONNOTE_H_
