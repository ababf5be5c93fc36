/*
 * Stores resources, a type library and version information in one container file, and answers the
 * Windows resource, type library and version calls from such files. Writer and Reader define the
 * byte format between them, and ReadContainer checks a whole container before it hands over
 * anything. LoadLibraryExW keeps the resources in the process-wide LoadedLibraries; the find, load
 * and enumeration calls then give out pointers into that library, which last until FreeLibrary.
 * LoadTypeLib and the version calls read the file anew and register nothing. VersionBlock lays
 * version information out as one flat block, which VerQueryValueW later walks by the same offsets.
 */
#include "ComLibrary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "ComObjectBase.h"
#include "ComText.h"
#include "FileDescriptor.h"
#include "WinServices.h"

namespace com {
namespace {

// The newline belongs to the magic: a container without it is refused.
constexpr std::string_view kMagic = "ZTXMLIB 1\n";
// The section numbers are stored in the files, so changing one makes existing containers
// unreadable.
constexpr std::uint32_t kResourceSection = 1;
constexpr std::uint32_t kTypeLibrarySection = 2;
constexpr std::uint32_t kVersionSection = 3;
constexpr std::uint32_t kVersionMagic = 0x5245565A;  // "ZVER"
// Tested when VerQueryValueW is asked for the root entry. ReadVersion accepts a different value,
// so a file without it still gives its strings.
constexpr std::uint32_t kFixedSignature = 0xFEEF04BD;
// 64 * 1048576 = 67108864 bytes. The limit is applied to the size of the file, to the bytes
// actually read and to the container in memory.
constexpr std::size_t kMaximumLibraryFileSize = 64u << 20;
constexpr std::size_t kMaximumIdUnits = 256;

// ---- Writing

class Writer {
  public:
    void U8(std::uint8_t value) { bytes_.push_back(static_cast<char>(value)); }
    // The low byte goes first whatever the machine's own order: 0x1234 is written as 34 12. U32
    // builds on this, so it has the same order.
    void U16(std::uint16_t value) {
        U8(static_cast<std::uint8_t>(value));
        U8(static_cast<std::uint8_t>(value >> 8));
    }
    void U32(std::uint32_t value) {
        U16(static_cast<std::uint16_t>(value));
        U16(static_cast<std::uint16_t>(value >> 16));
    }
    // The count is in UTF-16 units, not bytes, and no terminator follows. "AB" takes 8 bytes: 02
    // 00 00 00 41 00 42 00.
    void Text(std::u16string_view text) {
        U32(static_cast<std::uint32_t>(text.size()));
        for (char16_t unit : text) {
            U16(unit);
        }
    }
    void Guid(const GUID& guid) {
        U32(guid.Data1);
        U16(guid.Data2);
        U16(guid.Data3);
        for (BYTE byte : guid.Data4) {
            U8(byte);
        }
    }
    void Bytes(std::string_view bytes) { bytes_.append(bytes); }
    // The length precedes the payload and does not count the 8 bytes of kind and length. The
    // payload must therefore be finished in a Writer of its own first.
    void Section(std::uint32_t kind, const Writer& payload) {
        U32(kind);
        U32(static_cast<std::uint32_t>(payload.bytes_.size()));
        Bytes(payload.bytes_);
    }
    // A changeable reference, so that a caller can patch the bytes or move them out without a
    // copy.
    std::string& Result() { return bytes_; }

  private:
    std::string bytes_;
};

// A leading tag tells the two forms apart: 0 for a 16-bit number, 1 for a counted text. ReadId
// refuses other tags.
void WriteId(Writer& out, const ResourceId& id) {
    if (id.IsNumber()) {
        out.U8(0);
        out.U16(id.number);
    } else {
        out.U8(1);
        out.Text(id.text);
    }
}

// ReadTypeLibrary reads the fields back in exactly this order, and the smallest sizes it gives to
// Reader::Count are sums of these fields. A change here needs the same change there.
void WriteTypeLibrary(Writer& out, const LibraryDescription& library) {
    out.Text(library.name);
    out.Text(library.doc);
    out.Guid(library.guid);
    out.U16(library.majorVersion);
    out.U16(library.minorVersion);
    out.U32(static_cast<std::uint32_t>(library.types.size()));
    for (const TypeDescription& type : library.types) {
        out.Text(type.name);
        out.Text(type.doc);
        out.Guid(type.guid);
        out.U8(static_cast<std::uint8_t>(type.kind));
        out.U32(static_cast<std::uint32_t>(type.implemented.size()));
        for (UINT position : type.implemented) {
            out.U32(position);
        }
        out.U32(static_cast<std::uint32_t>(type.functions.size()));
        for (const FunctionDescription& function : type.functions) {
            out.Text(function.name);
            // The cast keeps the bits of a negative member id; ReadTypeLibrary casts them back.
            out.U32(static_cast<std::uint32_t>(function.memberId));
            out.U8(static_cast<std::uint8_t>(function.invokeKind));
            out.U16(function.returnType);
            out.U32(static_cast<std::uint32_t>(function.parameters.size()));
            for (const ParameterDescription& parameter : function.parameters) {
                out.Text(parameter.name);
                out.U16(parameter.type);
            }
        }
    }
}

// Writes 13 words, 52 bytes, in the order of the structure's fields. VerQueryValueW relies on that
// order, as it hands these bytes out as a VS_FIXEDFILEINFO.
void WriteFixed(Writer& out, const VS_FIXEDFILEINFO& fixed) {
    const DWORD words[] = {
        fixed.dwSignature,     fixed.dwStrucVersion,     fixed.dwFileVersionMS,
        fixed.dwFileVersionLS, fixed.dwProductVersionMS, fixed.dwProductVersionLS,
        fixed.dwFileFlagsMask, fixed.dwFileFlags,        fixed.dwFileOS,
        fixed.dwFileType,      fixed.dwFileSubtype,      fixed.dwFileDateMS,
        fixed.dwFileDateLS};
    for (DWORD word : words) {
        out.U32(word);
    }
}

// A string table's language, code page and count of entries.
void WriteTableHead(Writer& out, const VersionStrings& table) {
    // These 8 bytes are the same in the container and in the version block; the entries that
    // follow them are laid out differently in the two.
    out.U16(table.language);
    out.U16(table.codePage);
    out.U32(static_cast<std::uint32_t>(table.entries.size()));
}

void WriteVersion(Writer& out, const VersionDescription& version) {
    WriteFixed(out, version.fixed);
    out.U32(static_cast<std::uint32_t>(version.tables.size()));
    for (const VersionStrings& table : version.tables) {
        WriteTableHead(out, table);
        for (const auto& [key, value] : table.entries) {
            out.Text(key);
            out.Text(value);
        }
    }
}

// ---- Reading: every count and length is checked against what is left.

class Reader {
  public:
    // Keeps a view, not a copy: the bytes must outlive the reader and the views that Bytes
    // returns.
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    std::size_t Left() const { return bytes_.size() - at_; }
    bool Failed() const { return failed_; }
    bool AtEnd() const { return at_ == bytes_.size(); }

    std::uint8_t U8() {
        if (!Need(1)) {
            return 0;
        }
        return static_cast<std::uint8_t>(bytes_[at_++]);
    }
    std::uint16_t U16() {
        // The low half is read in a statement of its own, since the operands of `|` have no fixed
        // order of evaluation and the halves could otherwise be swapped. U32 does the same.
        std::uint16_t low = U8();
        return static_cast<std::uint16_t>(low | (U8() << 8));
    }
    std::uint32_t U32() {
        std::uint32_t low = U16();
        return low | (std::uint32_t{U16()} << 16);
    }
    // A count of elements that take at least `smallest` bytes each.
    std::uint32_t Count(std::size_t smallest) {
        std::uint32_t count = U32();
        // Dividing avoids the overflow that count * smallest could have. With 400 bytes left and
        // elements of 4 bytes, a count of 1000 fails because 400 / 4 = 100. Callers can thus
        // reserve memory by the count without a false one asking for gigabytes.
        if (!failed_ && count > Left() / smallest) {
            failed_ = true;
            return 0;
        }
        return count;
    }
    std::u16string Text() {
        // Two bytes for each unit, so the whole text is known to be present before the loop
        // begins.
        std::uint32_t units = Count(2);
        std::u16string text;
        text.reserve(units);
        for (std::uint32_t i = 0; i < units && !failed_; ++i) {
            text.push_back(static_cast<char16_t>(U16()));
        }
        return text;
    }
    GUID Guid() {
        GUID guid{};
        guid.Data1 = U32();
        guid.Data2 = U16();
        guid.Data3 = U16();
        for (BYTE& byte : guid.Data4) {
            byte = U8();
        }
        return guid;
    }
    // The result points into the reader's bytes. A size beyond the end marks the reader failed and
    // gives an empty view.
    std::string_view Bytes(std::size_t size) {
        if (!Need(size)) {
            return {};
        }
        std::string_view result = bytes_.substr(at_, size);
        at_ += size;
        return result;
    }
    void Fail() { failed_ = true; }

  private:
    // Every read comes through here. A failure sticks: later reads give zeros or empty values and
    // do not move on, so a caller may read several fields and ask Failed once. Left cannot wrap
    // around, as `at_` moves only after this test.
    bool Need(std::size_t size) {
        if (failed_ || Left() < size) {
            failed_ = true;
            return false;
        }
        return true;
    }

    std::string_view bytes_;
    std::size_t at_ = 0;
    bool failed_ = false;
};

bool ReadId(Reader& in, ResourceId* id) {
    std::uint8_t tag = in.U8();
    if (tag == 0) {
        *id = ResourceId::Number(in.U16());
        return !in.Failed();
    }
    if (tag != 1) {
        return false;
    }
    std::u16string text = in.Text();
    // An empty text is refused, as IdOf refuses it too: no caller could name such a resource.
    if (in.Failed() || text.empty() || text.size() > kMaximumIdUnits) {
        return false;
    }
    *id = ResourceId::Text(std::move(text));
    return true;
}

// Reads what WriteTypeLibrary wrote. The loops also stop on a failed reader, so a cut file does
// not fill the lists with empty elements. Whether bytes are left over is for the caller to test.
bool ReadTypeLibrary(Reader& in, LibraryDescription* library) {
    library->name = in.Text();
    library->doc = in.Text();
    library->guid = in.Guid();
    library->majorVersion = in.U16();
    library->minorVersion = in.U16();
    // The smallest type takes 33 bytes: two empty texts 8, the GUID 16, the kind 1 and two counts
    // 8. A bound of 30 thus refuses no valid count and still limits the reserve.
    std::uint32_t types = in.Count(30);
    library->types.reserve(types);
    for (std::uint32_t t = 0; t < types && !in.Failed(); ++t) {
        TypeDescription type;
        type.name = in.Text();
        type.doc = in.Text();
        type.guid = in.Guid();
        std::uint8_t kind = in.U8();
        // Tested before the cast, so that a number above the last kind does not become a TYPEKIND.
        if (kind > TKIND_UNION) {
            return false;
        }
        type.kind = static_cast<TYPEKIND>(kind);
        std::uint32_t implemented = in.Count(4);
        for (std::uint32_t i = 0; i < implemented && !in.Failed(); ++i) {
            type.implemented.push_back(in.U32());
        }
        // A function takes at least 15 bytes: an empty name 4, the member id 4, the invoke kind 1,
        // the return type 2 and the parameter count 4.
        std::uint32_t functions = in.Count(15);
        for (std::uint32_t f = 0; f < functions && !in.Failed(); ++f) {
            FunctionDescription function;
            function.name = in.Text();
            function.memberId = static_cast<MEMBERID>(in.U32());
            std::uint8_t invoke = in.U8();
            // Exactly one kind is accepted; a combination of flags, such as get with put, is
            // refused.
            if (invoke != INVOKE_FUNC && invoke != INVOKE_PROPERTYGET &&
                invoke != INVOKE_PROPERTYPUT && invoke != INVOKE_PROPERTYPUTREF) {
                return false;
            }
            function.invokeKind = static_cast<INVOKEKIND>(invoke);
            function.returnType = in.U16();
            // An empty name of 4 bytes and a type of 2.
            std::uint32_t parameters = in.Count(6);
            for (std::uint32_t p = 0; p < parameters && !in.Failed(); ++p) {
                ParameterDescription parameter;
                parameter.name = in.Text();
                parameter.type = in.U16();
                function.parameters.push_back(std::move(parameter));
            }
            type.functions.push_back(std::move(function));
        }
        library->types.push_back(std::move(type));
    }
    // The failure test comes first, so that IsConsistent is not asked about a half-read
    // description.
    return !in.Failed() && IsConsistent(*library);
}

bool ReadVersion(Reader& in, VersionDescription* version) {
    // The order must match the one in WriteFixed: the words carry no names, so a swap here would
    // go unnoticed by the checks.
    DWORD* words[] = {&version->fixed.dwSignature,        &version->fixed.dwStrucVersion,
                      &version->fixed.dwFileVersionMS,    &version->fixed.dwFileVersionLS,
                      &version->fixed.dwProductVersionMS, &version->fixed.dwProductVersionLS,
                      &version->fixed.dwFileFlagsMask,    &version->fixed.dwFileFlags,
                      &version->fixed.dwFileOS,           &version->fixed.dwFileType,
                      &version->fixed.dwFileSubtype,      &version->fixed.dwFileDateMS,
                      &version->fixed.dwFileDateLS};
    for (DWORD* word : words) {
        *word = in.U32();
    }
    // The head of a table takes 2 + 2 + 4 = 8 bytes. An entry below also needs at least 8, for the
    // counts of two empty texts.
    std::uint32_t tables = in.Count(8);
    for (std::uint32_t t = 0; t < tables && !in.Failed(); ++t) {
        VersionStrings table;
        table.language = in.U16();
        table.codePage = in.U16();
        std::uint32_t entries = in.Count(8);
        for (std::uint32_t e = 0; e < entries && !in.Failed(); ++e) {
            std::u16string key = in.Text();
            std::u16string value = in.Text();
            table.entries.emplace_back(std::move(key), std::move(value));
        }
        version->tables.push_back(std::move(table));
    }
    return !in.Failed();
}

// ---- The version block

void Pad(Writer& out) {
    // Counts from the start of the block, not of the entry: a block of 53 bytes gets 3 zeros and
    // ends at 56.
    while (out.Result().size() % 4 != 0) {
        out.U8(0);
    }
}

// Reads 32-bit words of a version block without reading past its length.
class BlockReader {
  public:
    BlockReader(const BYTE* block, std::size_t size) : block_(block), size_(size) {}
    // The second test subtracts only after the first has shown that `at` is within the block; a
    // sum of `at` and `bytes` could wrap around and pass.
    bool Has(std::size_t at, std::size_t bytes) const { return at <= size_ && bytes <= size_ - at; }
    // Does not test the range itself: the caller asks Has first, for this offset or for a range
    // that covers it.
    std::uint32_t U32(std::size_t at) const {
        std::uint32_t value;
        // Copied rather than read through a cast pointer, because the caller's block may lie at
        // any address. The value is in the machine's byte order, which agrees with Writer's on a
        // little-endian machine.
        std::memcpy(&value, block_ + at, sizeof value);
        return value;
    }
    std::uint16_t U16(std::size_t at) const {
        std::uint16_t value;
        std::memcpy(&value, block_ + at, sizeof value);
        return value;
    }

  private:
    const BYTE* block_;
    std::size_t size_;
};

// ---- Loaded libraries

// Orders resource ids as the enumerations list them.
bool IdLess(const ResourceId& a, const ResourceId& b) {
    // Text ids come before numbers: for a text and a number the answer is true just when `a` is
    // the text.
    if (a.IsNumber() != b.IsNumber()) {
        return !a.IsNumber();
    }
    if (a.IsNumber()) {
        return a.number < b.number;
    }
    // Compares unit by unit after FoldCase, so the order does not depend on the case of the ids.
    return std::lexicographical_compare(
        a.text.begin(), a.text.end(), b.text.begin(), b.text.end(),
        [](char16_t x, char16_t y) { return FoldCase(x) < FoldCase(y); });
}

// Derived from IdLess, so that the sorting, the search for duplicates and the lookups agree on
// which ids are the same.
bool IdEqual(const ResourceId& a, const ResourceId& b) {
    return !IdLess(a, b) && !IdLess(b, a);
}

// The id that a type or name argument gives: a number in the pointer, a
// text "#digits" or a text.  Nothing for a text "#" without a valid number.
std::optional<ResourceId> IdOf(LPCWSTR id) {
    // A pointer whose value fits in 16 bits is the number itself and must not be followed. Null
    // would be number 0 here, so the callers refuse null first.
    if (IS_INTRESOURCE(id)) {
        return ResourceId::Number(static_cast<WORD>(reinterpret_cast<std::uintptr_t>(id)));
    }
    std::u16string_view text(id);
    if (!text.empty() && text.front() == u'#') {
        std::uint32_t number = 0;
        // At most five digits after "#", which keeps the sum at 99999 or less and free of
        // overflow. "#70000" passes here and fails the 0xFFFF test below; "#" alone fails here.
        if (text.size() < 2 || text.size() > 6) {
            return std::nullopt;
        }
        for (char16_t unit : text.substr(1)) {
            if (unit < u'0' || unit > u'9') {
                return std::nullopt;
            }
            number = number * 10 + (unit - u'0');
        }
        if (number > 0xFFFF) {
            return std::nullopt;
        }
        return ResourceId::Number(static_cast<WORD>(number));
    }
    if (text.empty()) {
        return std::nullopt;
    }
    return ResourceId::Text(std::u16string(text));
}

// The enumeration's view of an id: the number in the pointer or the text.
LPWSTR PointerOf(const ResourceId& id) {
    // A text pointer leads into the library's own storage: it lasts as long as the library stays
    // loaded, and a callback must not write through it.
    return id.IsNumber() ? MAKEINTRESOURCEW(id.number) : const_cast<LPWSTR>(id.text.c_str());
}

// A manager library opened as a data file.  Its resources are kept in
// enumeration order.
struct LoadedLibrary {
    // The path as the caller gave it to LoadLibraryExW, neither resolved nor made absolute;
    // GetModuleFileNameW returns it.
    std::u16string path;
    ManagerLibrary content;
};

// Owns the libraries opened by LoadLibraryExW and maps their handles to them. The mutex guards the
// map, not the use of a library after Find has returned it.
class LoadedLibraries {
  public:
    static LoadedLibraries& Instance() {
        static LoadedLibraries* libraries = new LoadedLibraries();  // lives as long as the process
        return *libraries;
    }

    HMODULE Add(std::unique_ptr<LoadedLibrary> library) {
        std::lock_guard lock(mutex_);
        // The handle is the address of the library object, taken before the pointer is moved into
        // the map. Loading a path twice gives two objects and so two handles.
        HMODULE handle = library.get();
        libraries_.emplace(handle, std::move(library));
        return handle;
    }

    bool Remove(HMODULE handle) {
        std::lock_guard lock(mutex_);
        // Destroys the library too, and with it whatever resource handles, data pointers and id
        // texts were given out from it.
        return libraries_.erase(handle) != 0;
    }

    // The lock ends with this call, so the pointer is good only until some thread removes the
    // handle. A caller must not let a library be freed while it is in use.
    LoadedLibrary* Find(HMODULE handle) {
        std::lock_guard lock(mutex_);
        auto found = libraries_.find(handle);
        return found == libraries_.end() ? nullptr : found->second.get();
    }

  private:
    std::mutex mutex_;
    std::map<HMODULE, std::unique_ptr<LoadedLibrary>> libraries_;
};

// Reads a whole file; ERROR_FILE_NOT_FOUND when it cannot be opened, and
// ERROR_BAD_FORMAT for what is no regular file or is larger than a
// container may be: a pipe would keep the reading waiting for a writer, a
// device such as /dev/zero would never end it.
bool ReadFile(LPCWSTR path, std::string* bytes, DWORD* error) {
    if (path == nullptr) {
        *error = ERROR_INVALID_PARAMETER;
        return false;
    }
    // The kind is taken from what was opened, so that the path cannot
    // change its nature between the look and the reading; opening does not
    // wait for a pipe's writer.
    const win::FileDescriptor file(
        ::open(ToUtf8(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    // A descriptor below 0 means that the open failed. Lack of permission, for instance, is
    // therefore also reported as a file not found.
    struct stat info {};
    if (file.Get() < 0 || ::fstat(file.Get(), &info) != 0) {
        *error = ERROR_FILE_NOT_FOUND;
        return false;
    }
    if (!S_ISREG(info.st_mode) ||
        static_cast<std::uint64_t>(info.st_size) > kMaximumLibraryFileSize) {
        *error = ERROR_BAD_FORMAT;
        return false;
    }
    // The file may grow while it is read: the bound holds for what is read.
    // Its size is taken at once, so that a large file is not copied as the
    // text grows.
    std::string content;
    content.reserve(static_cast<std::size_t>(info.st_size));
    char block[8192];
    for (;;) {
        const ssize_t got = ::read(file.Get(), block, sizeof block);
        // A signal interrupted the read before it gave any bytes; nothing was lost, so it is tried
        // again.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // `content` never exceeds the limit, so the subtraction cannot wrap. This form tests the
        // new total before the block is appended.
        if (got < 0 || static_cast<std::size_t>(got) > kMaximumLibraryFileSize - content.size()) {
            *error = ERROR_BAD_FORMAT;
            return false;
        }
        if (got == 0) {
            break;
        }
        content.append(block, static_cast<std::size_t>(got));
    }
    *bytes = std::move(content);
    // The caller's string was assigned just above, after the end was reached; the failures before
    // leave it as it was.
    return true;
}

// The parts of a container that a reading keeps: each call keeps what it
// answers from (a library opened as a data file its resources, LoadTypeLib
// its type library), so that a library of many classes is not held twice
// over.  The parts not kept are checked all the same, and the bytes of
// resources not kept are not copied.
using Parts = unsigned;
// Separate bits, to be combined with `|`. They are not the section numbers: a version is section 3
// but part 4.
constexpr Parts kResources = 1;
constexpr Parts kTypeLibrary = 2;
constexpr Parts kVersion = 4;
constexpr Parts kAllParts = kResources | kTypeLibrary | kVersion;

// Declared ahead for ReadContainerFile; the definition stands after the writing functions.
bool ReadContainer(std::string_view bytes, Parts kept, ManagerLibrary* library, std::string* error);

// Reads the container at `path`, keeping the parts `kept`; false with the
// last error's value.
bool ReadContainerFile(LPCWSTR path, Parts kept, ManagerLibrary* library, DWORD* error) {
    std::string bytes;
    if (!ReadFile(path, &bytes, error)) {
        return false;
    }
    // The text of the reason is dropped: callers of the Windows functions learn just
    // ERROR_BAD_FORMAT.
    std::string reason;
    if (!ReadContainer(bytes, kept, library, &reason)) {
        *error = ERROR_BAD_FORMAT;
        return false;
    }
    return true;
}

// Sets the last error itself, so callers return at once when they get null.
LoadedLibrary* LibraryOf(HMODULE module) {
    LoadedLibrary* library = LoadedLibraries::Instance().Find(module);
    if (library == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
    }
    return library;
}

// The resource that a handle names, when it is one of the library's.
const Resource* ResourceOf(LoadedLibrary* library, HRSRC handle) {
    // A resource handle is the address of an element of this vector. The vector must therefore not
    // change once the library is loaded, as growing or sorting it would leave handles pointing at
    // the wrong element.
    const std::vector<Resource>& resources = library->content.resources;
    for (const Resource& resource : resources) {
        // The handle is compared, not followed: a handle from another library matches no element
        // and gives null.
        if (reinterpret_cast<const Resource*>(handle) == &resource) {
            return &resource;
        }
    }
    return nullptr;
}

}  // namespace

std::string WriteManagerLibrary(const ManagerLibrary& library) {
    Writer out;
    out.Bytes(kMagic);
    // Must equal the number of sections written below, since ReadContainer refuses both a missing
    // section and bytes after the last one. Two resources with a version give 3.
    std::uint32_t sections = static_cast<std::uint32_t>(library.resources.size()) +
                             (library.typeLibrary ? 1 : 0) + (library.version ? 1 : 0);
    out.U32(sections);
    for (const Resource& resource : library.resources) {
        Writer payload;
        WriteId(payload, resource.type);
        WriteId(payload, resource.name);
        payload.U16(resource.language);
        payload.U32(static_cast<std::uint32_t>(resource.data.size()));
        payload.Bytes(resource.data);
        out.Section(kResourceSection, payload);
    }
    if (library.typeLibrary) {
        Writer payload;
        WriteTypeLibrary(payload, *library.typeLibrary);
        out.Section(kTypeLibrarySection, payload);
    }
    if (library.version) {
        Writer payload;
        WriteVersion(payload, *library.version);
        out.Section(kVersionSection, payload);
    }
    // Result returns a reference to a member, so without the move the whole container would be
    // copied.
    return std::move(out.Result());
}

bool WriteManagerLibraryFile(const std::string& path, const ManagerLibrary& library) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    std::string bytes = WriteManagerLibrary(library);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // When the file could not be opened, the write does nothing and the stream's state makes this
    // false.
    return static_cast<bool>(file);
}

namespace {

// Builds the result in a local library and assigns it at the very end, so a failure leaves the
// caller's library untouched. Parts that are not kept are parsed as well: whether a container is
// valid does not depend on what the caller asked for.
bool ReadContainer(std::string_view bytes, Parts kept, ManagerLibrary* library,
                   std::string* error) {
    auto fail = [error](const std::string& reason) {
        if (error != nullptr) {
            *error = reason;
        }
        return false;
    };
    if (bytes.size() > kMaximumLibraryFileSize) {
        return fail("the container is larger than 64 MiB");
    }
    // For bytes shorter than the magic, substr gives what there is, and the comparison fails.
    if (bytes.substr(0, kMagic.size()) != kMagic) {
        return fail("the container does not begin with \"ZTXMLIB 1\"");
    }
    Reader in(bytes.substr(kMagic.size()));
    ManagerLibrary read;
    // Each section has at least its kind and length, 4 + 4 bytes.
    std::uint32_t sections = in.Count(8);
    for (std::uint32_t s = 0; s < sections; ++s) {
        std::uint32_t kind = in.U32();
        std::uint32_t length = in.U32();
        std::string_view payload = in.Bytes(length);
        if (in.Failed()) {
            return fail("section " + std::to_string(s) + " is longer than the container");
        }
        // Each payload gets a reader of its own, so a wrong length inside one section cannot run
        // on into the next.
        Reader section(payload);
        // Stays false when no branch below applies: for an unknown kind, and for a second type
        // library or version section.
        bool ok = false;
        if (kind == kResourceSection) {
            Resource resource;
            ok = ReadId(section, &resource.type) && ReadId(section, &resource.name);
            resource.language = section.U16();
            std::uint32_t size = section.U32();
            // The data must fill the rest of the section exactly. With 10 bytes left, a size of 9
            // is refused just as 11 is.
            ok = ok && !section.Failed() && size == section.Left();
            if (ok) {
                if ((kept & kResources) != 0) {
                    resource.data = std::string(section.Bytes(size));
                }
                // Compared even when the data was not kept, which is why resources are always
                // collected here. The check uses the ids without regard to case, so a lookup by
                // type, name and language has one answer.
                for (const Resource& other : read.resources) {
                    if (IdEqual(other.type, resource.type) && IdEqual(other.name, resource.name) &&
                        other.language == resource.language) {
                        return fail("section " + std::to_string(s) + " repeats a resource");
                    }
                }
                read.resources.push_back(std::move(resource));
            }
        } else if (kind == kTypeLibrarySection && !read.typeLibrary) {
            LibraryDescription description;
            // AtEnd refuses bytes after the description. The assignment that follows puts at least
            // an empty description in place even when the part is not kept, so that a second type
            // library section is still recognised and refused.
            ok = ReadTypeLibrary(section, &description) && section.AtEnd();
            // Of a library of many classes, the description is the most
            // of what is read: it is dropped at once when not kept.
            read.typeLibrary =
                (kept & kTypeLibrary) != 0 ? std::move(description) : LibraryDescription();
        } else if (kind == kVersionSection && !read.version) {
            VersionDescription version;
            ok = ReadVersion(section, &version) && section.AtEnd();
            read.version = std::move(version);
        }
        if (!ok) {
            return fail("section " + std::to_string(s) + " is malformed");
        }
    }
    // Covers a section count that was too large to read, which skips the loop, and bytes left over
    // after the last section.
    if (in.Failed() || !in.AtEnd()) {
        return fail("the section count does not match the container");
    }
    // What was not wanted served the duplicate checks and goes now, so that a caller finds an
    // empty list or no value.
    if ((kept & kResources) == 0) {
        read.resources.clear();
    }
    if ((kept & kTypeLibrary) == 0) {
        read.typeLibrary.reset();
    }
    if ((kept & kVersion) == 0) {
        read.version.reset();
    }
    // SameAsPrevious compares neighbours and needs equal types, and equal names within a type, to
    // stand together. The sort must also come before any handle is given out, as it moves the
    // elements.
    std::stable_sort(read.resources.begin(), read.resources.end(),
                     [](const Resource& a, const Resource& b) {
                         if (!IdEqual(a.type, b.type)) {
                             return IdLess(a.type, b.type);
                         }
                         if (!IdEqual(a.name, b.name)) {
                             return IdLess(a.name, b.name);
                         }
                         return a.language < b.language;
                     });
    *library = std::move(read);
    return true;
}

}  // namespace

bool ReadManagerLibrary(std::string_view bytes, ManagerLibrary* library, std::string* error) {
    return ReadContainer(bytes, kAllParts, library, error);
}

// The block holds at 0 its length, at 4 the magic, at 8 the fixed part of 52 bytes, at 60 the
// number of translations and at 64 the translations, then the string tables. With one table, the
// table count stands at 68 and the first table head at 72. VerQueryValueW computes the same
// offsets, so the two must change together.
std::string VersionBlock(const VersionDescription& version) {
    Writer out;
    out.U32(0);  // the total length, set at the end
    out.U32(kVersionMagic);
    WriteFixed(out, version.fixed);
    out.U32(static_cast<std::uint32_t>(version.tables.size()));
    // Language and code page are listed here apart from the tables, so that a translation query
    // can return one unbroken array.
    for (const VersionStrings& table : version.tables) {
        out.U16(table.language);
        out.U16(table.codePage);
    }
    out.U32(static_cast<std::uint32_t>(version.tables.size()));
    for (const VersionStrings& table : version.tables) {
        WriteTableHead(out, table);
        for (const auto& [key, value] : table.entries) {
            // Both lengths come before both texts, counted without the terminators. Writer::Text
            // does not fit here, as callers receive pointers to the values and need them to end in
            // 0.
            out.U32(static_cast<std::uint32_t>(key.size()));
            out.U32(static_cast<std::uint32_t>(value.size()));
            for (char16_t unit : key) {
                out.U16(unit);
            }
            out.U16(0);
            for (char16_t unit : value) {
                out.U16(unit);
            }
            out.U16(0);
            // An entry with a key of 2 units and a value of 3 takes 8 + 6 + 8 = 22 bytes and is
            // filled up to 24, so the next one begins at a multiple of 4.
            Pad(out);
        }
    }
    std::string& bytes = out.Result();
    // The length counts its own 4 bytes and the padding; it is known only now and replaces the 0
    // written first.
    auto total = static_cast<std::uint32_t>(bytes.size());
    std::memcpy(bytes.data(), &total, sizeof total);
    return std::move(bytes);
}

}  // namespace com

using com::LoadedLibraries;
using com::LoadedLibrary;

HMODULE LoadLibraryExW(LPCWSTR path, void* /*file*/, DWORD flags) {
    // Libraries can be opened here as data files alone; without that flag the call fails before
    // the file is touched.
    if ((flags & LOAD_LIBRARY_AS_DATAFILE) == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto library = std::make_unique<LoadedLibrary>();
    library->path = std::u16string(com::TextOf(path));
    DWORD error = ERROR_SUCCESS;
    if (!com::ReadContainerFile(path, com::kResources, &library->content, &error)) {
        SetLastError(error);
        return nullptr;
    }
    // Each successful call gives a new handle, which needs a FreeLibrary of its own.
    return LoadedLibraries::Instance().Add(std::move(library));
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
    std::u16string path;
    // Handles from LoadLibraryExW are looked up first. Otherwise null stands for the executable
    // and another value for a module of the process.
    if (LoadedLibrary* library = LoadedLibraries::Instance().Find(module)) {
        path = library->path;
    } else {
        std::string found = module == nullptr ? win::ExecutablePath() : win::ModulePath(module);
        // A path that is not valid UTF-8 becomes empty and is reported below as a module not
        // found.
        path = com::FromUtf8(found).value_or(u"");
    }
    if (path.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    if (buffer == nullptr || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // The terminator needs a unit too. A path of 10 units in a buffer of 10 is cut to 9 units and
    // a 0, and the result is 10; a buffer of 11 holds it whole, and the result is also 10. The
    // last error tells the two apart.
    if (path.size() >= size) {
        std::memcpy(buffer, path.data(), (size - 1) * sizeof(char16_t));
        buffer[size - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(buffer, path.c_str(), (path.size() + 1) * sizeof(char16_t));
    return static_cast<DWORD>(path.size());
}

BOOL FreeLibrary(HMODULE module) {
    // Null and handles of ordinary modules are not in the table and fail here.
    if (!LoadedLibraries::Instance().Remove(module)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

namespace com {
namespace {

// Calls `visit` with each resource that `selected` picks (by its position),
// in enumeration order, until it returns FALSE.
template <typename Selected, typename Visit>
BOOL EnumerateResources(HMODULE module, Selected selected, Visit visit, DWORD noneError) {
    // The shared loop of the three enumerations; they differ in the selection, in the arguments of
    // the callback and in the error for an empty result.
    LoadedLibrary* library = LibraryOf(module);
    if (library == nullptr) {
        return FALSE;
    }
    // A reference into the library is held across the callbacks, so a callback must not free the
    // module that is being enumerated.
    const std::vector<Resource>& resources = library->content.resources;
    bool found = false;
    for (std::size_t i = 0; i < resources.size(); ++i) {
        if (!selected(resources, i)) {
            continue;
        }
        found = true;
        if (!visit(resources[i])) {
            // A stop by the callback also returns FALSE; a caller tells it from a failure by this
            // last error.
            SetLastError(ERROR_RESOURCE_ENUM_USER_STOP);
            return FALSE;
        }
    }
    // Nothing was selected, so the callback was not called. This is how an unknown type or name
    // shows.
    if (!found) {
        SetLastError(noneError);
        return FALSE;
    }
    return TRUE;
}

// Whether the resource at `i` has the type and name of the one before it.
bool SameAsPrevious(const std::vector<Resource>& resources, std::size_t i, bool withName) {
    // Relies on the sorting in ReadContainer. For the types A, A, B the entries at 0 and 2 count
    // as new, so a type is reported once. The test of `i` comes first because position 0 has no
    // neighbour before it.
    return i > 0 && IdEqual(resources[i - 1].type, resources[i].type) &&
           (!withName || IdEqual(resources[i - 1].name, resources[i].name));
}

}  // namespace
}  // namespace com

BOOL EnumResourceTypesW(HMODULE module, ENUMRESTYPEPROCW callback, LONG_PTR parameter) {
    if (callback == nullptr) {
        return FALSE;
    }
    return com::EnumerateResources(
        module,
        [](const std::vector<com::Resource>& resources, std::size_t i) {
            // Names are left out of the comparison: a type with many names is still one type.
            return !com::SameAsPrevious(resources, i, false);
        },
        [&](const com::Resource& resource) {
            return callback(module, com::PointerOf(resource.type), parameter);
        },
        ERROR_RESOURCE_TYPE_NOT_FOUND);
}

BOOL EnumResourceNamesW(HMODULE module, LPCWSTR type, ENUMRESNAMEPROCW callback,
                        LONG_PTR parameter) {
    std::optional<com::ResourceId> wanted;
    // IdOf runs after the null tests, as it would take null for number 0. A malformed "#" text
    // leaves `wanted` empty and ends the call before the module is looked up.
    if (callback == nullptr || type == nullptr || !(wanted = com::IdOf(type))) {
        return FALSE;
    }
    return com::EnumerateResources(
        module,
        [&](const std::vector<com::Resource>& resources, std::size_t i) {
            // The first resource of each name is picked; its further languages have the same type
            // and name as their neighbour and are skipped.
            return com::IdEqual(resources[i].type, *wanted) &&
                   !com::SameAsPrevious(resources, i, true);
        },
        [&](const com::Resource& resource) {
            // The callback gets the type as the caller passed it, not the library's spelling,
            // while the name comes from the library.
            return callback(module, type, com::PointerOf(resource.name), parameter);
        },
        ERROR_RESOURCE_TYPE_NOT_FOUND);
}

BOOL EnumResourceLanguagesW(HMODULE module, LPCWSTR type, LPCWSTR name, ENUMRESLANGPROCW callback,
                            LONG_PTR parameter) {
    std::optional<com::ResourceId> wantedType, wantedName;
    if (callback == nullptr || type == nullptr || name == nullptr ||
        !(wantedType = com::IdOf(type)) || !(wantedName = com::IdOf(name))) {
        return FALSE;
    }
    return com::EnumerateResources(
        module,
        [&](const std::vector<com::Resource>& resources, std::size_t i) {
            // No comparison with the neighbour is needed: ReadContainer refuses a repeated type,
            // name and language, so a language comes up once.
            return com::IdEqual(resources[i].type, *wantedType) &&
                   com::IdEqual(resources[i].name, *wantedName);
        },
        [&](const com::Resource& resource) {
            return callback(module, type, name, resource.language, parameter);
        },
        ERROR_RESOURCE_NAME_NOT_FOUND);
}

// The language must match exactly; there is no fallback to a neutral or any other language. The
// handle returned belongs to the library and is not freed by itself.
HRSRC FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language) {
    LoadedLibrary* library = com::LibraryOf(module);
    if (library == nullptr || type == nullptr || name == nullptr) {
        return nullptr;
    }
    std::optional<com::ResourceId> wantedType = com::IdOf(type);
    std::optional<com::ResourceId> wantedName = com::IdOf(name);
    for (const com::Resource& resource : library->content.resources) {
        // An id that IdOf could not read matches nothing, so the call ends with the same error as
        // a missing resource.
        if (wantedType && wantedName && com::IdEqual(resource.type, *wantedType) &&
            com::IdEqual(resource.name, *wantedName) && resource.language == language) {
            return reinterpret_cast<HRSRC>(const_cast<com::Resource*>(&resource));
        }
    }
    SetLastError(ERROR_RESOURCE_LANG_NOT_FOUND);
    return nullptr;
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
    LoadedLibrary* library = com::LibraryOf(module);
    if (library == nullptr) {
        return nullptr;
    }
    // The handle must come from the same module: ResourceOf searches this library's resources
    // alone.
    const com::Resource* found = com::ResourceOf(library, resource);
    if (found == nullptr) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    // The data of an empty resource still has an address.
    return const_cast<char*>(found->data.c_str());
}

// LoadResource already gives the address of the data, so there is nothing to lock. The pointer
// leads into the library and must not be used after FreeLibrary.
void* LockResource(HGLOBAL data) {
    return data;
}

DWORD SizeofResource(HMODULE module, HRSRC resource) {
    LoadedLibrary* library = com::LibraryOf(module);
    if (library == nullptr) {
        return 0;
    }
    const com::Resource* found = com::ResourceOf(library, resource);
    if (found == nullptr) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return 0;
    }
    // An empty resource gives 0 as a failure does, but does not set the last error.
    return static_cast<DWORD>(found->data.size());
}

HRESULT LoadTypeLib(LPCOLESTR path, ITypeLib** library) {
    if (library == nullptr) {
        return E_POINTER;
    }
    *library = nullptr;
    // The container lives for this call alone: the description is moved out to NewTypeLib, and no
    // module handle is made.
    com::ManagerLibrary content;
    DWORD error = ERROR_SUCCESS;
    // A file that cannot be read, a malformed container and one without a type library give the
    // same result.
    if (!com::ReadContainerFile(path, com::kTypeLibrary, &content, &error) ||
        !content.typeLibrary) {
        return TYPE_E_CANTLOADLIBRARY;
    }
    *library = com::NewTypeLib(std::move(*content.typeLibrary));
    return *library == nullptr ? TYPE_E_CANTLOADLIBRARY : S_OK;
}

namespace {

// The version block of a file, or nothing with the last error set.
std::optional<std::string> VersionBlockOf(LPCWSTR path) {
    // Reads the file and builds the block on each call, with nothing kept between calls. Asking
    // for the size and then for the data therefore reads the file twice.
    com::ManagerLibrary content;
    DWORD error = ERROR_SUCCESS;
    if (!com::ReadContainerFile(path, com::kVersion, &content, &error)) {
        SetLastError(error);
        return std::nullopt;
    }
    if (!content.version) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return std::nullopt;
    }
    return com::VersionBlock(*content.version);
}

}  // namespace

DWORD GetFileVersionInfoSizeW(LPCWSTR path, DWORD* handle) {
    // The handle carries no information; GetFileVersionInfoW ignores the one it gets.
    if (handle != nullptr) {
        *handle = 0;
    }
    std::optional<std::string> block = VersionBlockOf(path);
    return block ? static_cast<DWORD>(block->size()) : 0;
}

BOOL GetFileVersionInfoW(LPCWSTR path, DWORD /*handle*/, DWORD length, void* data) {
    if (data == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The block is built anew, so it can be longer than the size asked for earlier if the file has
    // changed since. The length test below covers that case.
    std::optional<std::string> block = VersionBlockOf(path);
    if (!block) {
        return FALSE;
    }
    // A cut block would claim more bytes than the caller's buffer holds.
    if (length < block->size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // Copies the block's own size: the rest of a larger buffer is left as it was, and
    // VerQueryValueW finds the end by the length stored in the block.
    std::memcpy(data, block->data(), block->size());
    return TRUE;
}

// Walks a block that VersionBlock made. The pointers it returns lead into the caller's block, so
// they last as long as that does. The length returned depends on the query: bytes for the root
// entry and the translations, units for a string.
BOOL VerQueryValueW(const void* block, LPCWSTR subBlock, void** buffer, UINT* length) {
    if (block == nullptr || subBlock == nullptr || buffer == nullptr || length == nullptr) {
        return FALSE;
    }
    const auto* bytes = static_cast<const BYTE*>(block);
    std::uint32_t total = 0;
    // The length comes from the block itself and bounds the reads below, so the buffer must hold
    // at least as many bytes as this first word says.
    std::memcpy(&total, bytes, sizeof total);
    com::BlockReader in(bytes, total);
    constexpr std::size_t kFixedAt = 8;
    constexpr std::size_t kFixedSize = sizeof(VS_FIXEDFILEINFO);
    // Asks for 8 + 52 + 4 = 64 bytes, which covers the magic, the fixed part and the translation
    // count read below without further tests.
    if (!in.Has(0, kFixedAt + kFixedSize + 4) || in.U32(4) != com::kVersionMagic) {
        return FALSE;
    }
    std::u16string_view path(subBlock);
    if (path == u"\\") {
        // A fixed part without its signature was never filled in: the
        // version has no root entry, as a resource without one has none.
        if (in.U32(kFixedAt) != com::kFixedSignature) {
            return FALSE;
        }
        *buffer = const_cast<BYTE*>(bytes + kFixedAt);
        *length = kFixedSize;
        return TRUE;
    }
    std::size_t at = kFixedAt + kFixedSize;
    std::uint32_t translations = in.U32(at);
    at += 4;
    // The first test keeps the product small before Has is asked: a translation takes 4 bytes, so
    // there cannot be more than a quarter of the total.
    if (translations > total / 4 || !in.Has(at, std::size_t{translations} * 4)) {
        return FALSE;
    }
    if (com::EqualNoCase(path, u"\\VarFileInfo\\Translation")) {
        *buffer = const_cast<BYTE*>(bytes + at);
        *length = translations * 4;
        return TRUE;
    }
    at += std::size_t{translations} * 4;
    constexpr std::u16string_view kStrings = u"\\StringFileInfo\\";
    // After the prefix come 8 digits, a backslash and at least one unit of key, which makes 10;
    // the length is tested before the backslash is looked up.
    if (path.size() < kStrings.size() + 10 ||
        !com::EqualNoCase(path.substr(0, kStrings.size()), kStrings) ||
        path[kStrings.size() + 8] != u'\\') {
        return FALSE;
    }
    // The digits hold the language and then the code page: "040904B0" gives 0x040904B0, that is
    // language 0x0409 and code page 0x04B0.
    std::uint32_t wanted = 0;
    for (char16_t unit : path.substr(kStrings.size(), 8)) {
        int digit = com::HexDigitValue(unit);
        if (digit < 0) {
            return FALSE;
        }
        wanted = (wanted << 4) | static_cast<std::uint32_t>(digit);
    }
    // Skips the prefix, the 8 digits and the backslash; the rest is the key, which may itself
    // contain backslashes.
    std::u16string_view key = path.substr(kStrings.size() + 9);
    if (!in.Has(at, 4)) {
        return FALSE;
    }
    std::uint32_t tables = in.U32(at);
    at += 4;
    // The counts of tables and entries are not tested by themselves. Each round must first find 8
    // more bytes in the block, so a false count ends at the block's end.
    for (std::uint32_t t = 0; t < tables; ++t) {
        if (!in.Has(at, 8)) {
            return FALSE;
        }
        // Put together in the order of the digits in the path, so that one comparison covers
        // language and code page.
        std::uint32_t languageAndPage = (std::uint32_t{in.U16(at)} << 16) | in.U16(at + 2);
        std::uint32_t entries = in.U32(at + 4);
        at += 8;
        for (std::uint32_t e = 0; e < entries; ++e) {
            if (!in.Has(at, 8)) {
                return FALSE;
            }
            std::size_t keyUnits = in.U32(at);
            std::size_t valueUnits = in.U32(at + 4);
            std::size_t keyAt = at + 8;
            // With both lengths bounded by the block's total, the offsets computed below cannot
            // overflow; Has then makes the exact test.
            if (keyUnits > total || valueUnits > total) {
                return FALSE;
            }
            std::size_t valueAt = keyAt + (keyUnits + 1) * 2;
            std::size_t end = valueAt + (valueUnits + 1) * 2;
            // Rounds up as Pad did: an end at 94 becomes (94 + 3) / 4 * 4 = 96. Without it, the
            // next entry would be read from the padding.
            end = (end + 3) / 4 * 4;
            if (!in.Has(keyAt, end - keyAt)) {
                return FALSE;
            }
            // Other tables and keys of another length are passed over, but their entries are still
            // walked, as only their lengths tell where the next one begins.
            if (languageAndPage == wanted && key.size() == keyUnits) {
                bool same = true;
                for (std::size_t i = 0; i < keyUnits && same; ++i) {
                    same = com::FoldCase(in.U16(keyAt + i * 2)) == com::FoldCase(key[i]);
                }
                if (same) {
                    *buffer = const_cast<BYTE*>(bytes + valueAt);
                    *length = static_cast<UINT>(valueUnits + 1);
                    // The length set above counts the terminator: a value of 3 units gives 4, an
                    // empty value 1.
                    return TRUE;
                }
            }
            at = end;
        }
    }
    return FALSE;
}
