/*
 * Keeps a registry in memory, one tree of keys per machine, and serves it through the com
 * functions and the Win32-style Reg calls. Text is parsed into a separate image first and then
 * merged into the single Registry object, so a bad file changes nothing. Open handles store a
 * machine and a path instead of a pointer to a key, and each use looks the key up again. Registry
 * does not lock by itself: its users take Mutex() before calling it and hold it while they use any
 * RegistryKey pointer. The mutex is not recursive, so a function that holds it must not call
 * another one that takes it.
 */
#include "ComRegistry.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <vector>

#include "ComText.h"
#include "WinServices.h"

namespace com {

// Compares unit by unit after folding case, so a container ordered by this treats "CLSID" and
// "Clsid" as one name. A name that is a prefix of another sorts first.
bool RegistryKey::NameLess::operator()(const std::u16string& a, const std::u16string& b) const {
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(),
        [](char16_t x, char16_t y) { return FoldCase(x) < FoldCase(y); });
}

namespace {

// Splits "A\B\C" into its names; an empty name (a doubled or a leading
// separator) makes the path invalid.
bool SplitPath(std::u16string_view path, std::vector<std::u16string_view>* names) {
    // The names are views into `path`, whose text must outlive them. An empty path gives no names
    // and succeeds, which makes Find and Make return the key they are called on.
    names->clear();
    if (path.empty()) {
        return true;
    }
    std::size_t start = 0;
    while (true) {
        std::size_t end = path.find(u'\\', start);
        std::u16string_view name = path.substr(
            start, end == std::u16string_view::npos ? std::u16string_view::npos : end - start);
        // Catches a trailing separator as well: for "A\" the search restarts at 2, the end of the
        // text, and finds an empty name.
        if (name.empty()) {
            return false;
        }
        names->push_back(name);
        if (end == std::u16string_view::npos) {
            return true;
        }
        start = end + 1;
    }
}

}  // namespace

// Null stands for both a missing key and an invalid path. The pointer refers into the tree and is
// good only while the tree is left in place.
const RegistryKey* RegistryKey::Find(std::u16string_view path) const {
    std::vector<std::u16string_view> names;
    if (!SplitPath(path, &names)) {
        return nullptr;
    }
    const RegistryKey* key = this;
    for (std::u16string_view name : names) {
        auto found = key->subkeys.find(std::u16string(name));
        if (found == key->subkeys.end()) {
            return nullptr;
        }
        key = found->second.get();
    }
    return key;
}

// Like Find, but creates the missing keys on the way. The path is split before the first
// insertion, so an invalid one returns null and leaves the tree as it was.
RegistryKey* RegistryKey::Make(std::u16string_view path) {
    std::vector<std::u16string_view> names;
    if (!SplitPath(path, &names)) {
        return nullptr;
    }
    RegistryKey* key = this;
    for (std::u16string_view name : names) {
        // The map holds owning pointers, so adding siblings later does not move a key that was
        // already handed out.
        std::unique_ptr<RegistryKey>& slot = key->subkeys[std::u16string(name)];
        if (!slot) {
            slot = std::make_unique<RegistryKey>();
        }
        key = slot.get();
    }
    return key;
}

namespace {

// HKEY_CLASSES_ROOT is an alias for this path below HKEY_LOCAL_MACHINE; the file reader and the
// handles both translate it, so the two spellings reach the same keys.
constexpr std::u16string_view kClassesPath = u"SOFTWARE\\Classes";
// 16 << 20 is 16,777,216 bytes. The message in Read spells the limit out, so change both together.
constexpr std::size_t kMaximumRegistryFileSize = 16u << 20;
// Counted in key names. It also bounds the recursion of Merge, whose source is always an image
// read from text.
constexpr std::size_t kMaximumDepth = 64;

// The name under which the registry keeps a machine: "" for this one.
std::u16string MachineKey(std::u16string_view machine) {
    // IsLocalMachine strips only its own view, so the backslashes must go here too: "\\server" has
    // to be stored as "server".
    while (!machine.empty() && machine.front() == u'\\') {
        machine.remove_prefix(1);
    }
    return IsLocalMachine(machine) ? std::u16string() : std::u16string(machine);
}

// ---- The registry file reader.

class RegistryFileReader {
  public:
    // Keeps a view and a pointer without owning either; text and image must outlive the call to
    // Read.
    RegistryFileReader(std::string_view text, RegistryImage* image) : text_(text), image_(image) {}

    // Stops at the first bad line and may leave the image partly filled, which is why
    // ParseRegistryText hands it a scratch image.
    bool Read(std::string* error) {
        if (text_.size() > kMaximumRegistryFileSize) {
            return Fail(error, "the file is larger than 16 MiB");
        }
        bool sawHeader = false;
        std::size_t at = 0;
        // With <=, a text that ends in a newline yields one more, empty line, which ReadLine
        // skips; `at` equal to the size is still a valid position for substr.
        while (at <= text_.size()) {
            std::size_t end = text_.find('\n', at);
            std::string_view line =
                text_.substr(at, end == std::string_view::npos ? end : end - at);
            ++line_;
            if (!sawHeader) {
                if (Trim(line) != "ZTXREG 1") {
                    return Fail(error, "the first line is not \"ZTXREG 1\"");
                }
                // The machines[u""] access that follows creates the local machine, so a file
                // holding just the header still describes one.
                sawHeader = true;
                (*image_).machines[u""];
            } else if (!ReadLine(Trim(line), error)) {
                return false;
            }
            if (end == std::string_view::npos) {
                break;
            }
            at = end + 1;
        }
        if (!sawHeader) {
            return Fail(error, "the file is empty");
        }
        return true;
    }

  private:
    // Strips the carriage return too, which lets files with CRLF line ends parse.
    static std::string_view Trim(std::string_view text) {
        const char* blanks = " \t\r";
        std::size_t first = text.find_first_not_of(blanks);
        if (first == std::string_view::npos) {
            return {};
        }
        std::size_t last = text.find_last_not_of(blanks);
        return text.substr(first, last - first + 1);
    }

    // Returns false so that callers can report and leave in one statement; `error` may be null
    // when the reason is not wanted.
    bool Fail(std::string* error, const std::string& reason) {
        if (error != nullptr) {
            *error = "line " + std::to_string(line_) + ": " + reason;
        }
        return false;
    }

    bool ReadLine(std::string_view line, std::string* error) {
        if (line.empty() || line.front() == '#' || line.front() == ';') {
            return true;
        }
        // The prefix is eight characters including the blank. A bare "machine" does not match and
        // is rejected by ReadValue.
        if (line.substr(0, 8) == "machine " || line.substr(0, 8) == "machine\t") {
            std::optional<std::u16string> name = FromUtf8(Trim(line.substr(8)));
            if (!name || name->empty() || name->find(u'\\') != std::u16string::npos) {
                return Fail(error, "a machine needs a name without \"\\\"");
            }
            machine_ = *name == u"." ? u"" : MachineKey(*name);
            image_->machines[machine_];
            // Forgets the previous machine's key, so a value line before the next key line is an
            // error instead of landing on the wrong machine.
            key_ = nullptr;
            return true;
        }
        if (line.front() == '[') {
            return ReadKey(line, error);
        }
        return ReadValue(line, error);
    }

    bool ReadKey(std::string_view line, std::string* error) {
        // A lone "[" fails here, so the line has at least two characters below and size() - 2
        // cannot wrap.
        if (line.back() != ']') {
            return Fail(error, "a key line ends with \"]\"");
        }
        std::optional<std::u16string> path = FromUtf8(line.substr(1, line.size() - 2));
        if (!path) {
            return Fail(error, "the key is not UTF-8");
        }
        std::u16string_view rest = *path;
        std::size_t separator = rest.find(u'\\');
        std::u16string_view root = rest.substr(0, separator);
        // For a root without subkeys, such as "[HKLM]", `rest` is empty and the root key itself
        // becomes current.
        rest = separator == std::u16string_view::npos ? std::u16string_view()
                                                      : rest.substr(separator + 1);
        std::u16string full;
        if (EqualNoCase(root, u"HKEY_LOCAL_MACHINE") || EqualNoCase(root, u"HKLM")) {
            full = std::u16string(rest);
        } else if (EqualNoCase(root, u"HKEY_CLASSES_ROOT") || EqualNoCase(root, u"HKCR")) {
            // "HKCR\.txt" becomes "SOFTWARE\Classes\.txt".
            full = std::u16string(kClassesPath);
            if (!rest.empty()) {
                full += u'\\';
                full += rest;
            }
        } else {
            return Fail(error, "a key starts with HKEY_LOCAL_MACHINE or HKEY_CLASSES_ROOT");
        }
        // A path of n names has n - 1 separators, so 64 names (63 separators) pass and 65 fail.
        // The two names that HKEY_CLASSES_ROOT stands for count as well.
        if (std::count(full.begin(), full.end(), u'\\') >= static_cast<std::ptrdiff_t>(kMaximumDepth)) {
            return Fail(error, "the key is nested too deeply");
        }
        key_ = image_->machines[machine_].Make(full);
        if (key_ == nullptr) {
            return Fail(error, "a key name is empty");
        }
        return true;
    }

    // Reads a quoted text at the start of `text`; the rest follows it.
    bool ReadQuoted(std::string_view* text, std::u16string* value) {
        if (text->empty() || text->front() != '"') {
            return false;
        }
        // Bytes are gathered first and decoded as a whole. Scanning bytes is sound because UTF-8
        // never uses the codes of a quote or a backslash inside a longer character.
        std::string raw;
        std::size_t at = 1;
        while (at < text->size() && (*text)[at] != '"') {
            char c = (*text)[at];
            if (c == '\\') {
                // Just these two escapes exist: "C:\\Dir" in the file reads as C:\Dir, while
                // "C:\Dir" is refused.
                if (at + 1 >= text->size() || ((*text)[at + 1] != '"' && (*text)[at + 1] != '\\')) {
                    return false;
                }
                // Steps over the backslash, so an escaped quote is stored without ending the loop.
                c = (*text)[++at];
            }
            raw.push_back(c);
            ++at;
        }
        // The text ran out before a closing quote. As with the other failures, neither output has
        // been changed.
        if (at >= text->size()) {
            return false;
        }
        std::optional<std::u16string> decoded = FromUtf8(raw);
        if (!decoded) {
            return false;
        }
        *value = std::move(*decoded);
        *text = Trim(text->substr(at + 1));
        return true;
    }

    bool ReadValue(std::string_view line, std::string* error) {
        if (key_ == nullptr) {
            return Fail(error, "a value before any key");
        }
        std::u16string name;
        bool isDefault = false;
        if (line.front() == '@') {
            isDefault = true;
            line = Trim(line.substr(1));
        } else if (!ReadQuoted(&line, &name)) {
            return Fail(error, "a value line starts with @ or a quoted name");
        }
        if (line.empty() || line.front() != '=') {
            return Fail(error, "\"=\" expected after the value's name");
        }
        line = Trim(line.substr(1));
        std::u16string value;
        // Nothing may follow the closing quote, not even a comment.
        if (!ReadQuoted(&line, &value) || !line.empty()) {
            return Fail(error, "a value is one quoted text (escapes \\\" and \\\\)");
        }
        if (isDefault) {
            key_->defaultValue = std::move(value);
        } else {
            // A repeated name replaces the earlier value, so the last line wins.
            key_->values[name] = std::move(value);
        }
        return true;
    }

    std::string_view text_;
    RegistryImage* image_;
    std::size_t line_ = 0;
    // Empty means the local machine, which therefore owns the keys that precede the first machine
    // line.
    std::u16string machine_;
    // The key that value lines write to; null until a key line sets it.
    RegistryKey* key_ = nullptr;
};

// Copies every key and value of `from` into `to`.
void Merge(const RegistryKey& from, RegistryKey* to) {
    // An absent default value leaves the target's as it is: merging adds and replaces but never
    // removes.
    if (from.defaultValue) {
        to->defaultValue = from.defaultValue;
    }
    for (const auto& [name, value] : from.values) {
        to->values[name] = value;
    }
    for (const auto& [name, sub] : from.subkeys) {
        std::unique_ptr<RegistryKey>& slot = to->subkeys[name];
        // Created even when the source key holds nothing, because RegOpenKeyExW depends on a key's
        // mere existence.
        if (!slot) {
            slot = std::make_unique<RegistryKey>();
        }
        Merge(*sub, slot.get());
    }
}

// ---- The process's registry.

// An open key: the machine and the path below its HKEY_LOCAL_MACHINE.
struct OpenKey {
    // In the form that MachineKey returns, so it can be looked up directly among the image's
    // machines.
    std::u16string machine;
    std::u16string path;
};

// Holds the image and the handles opened on it. The methods assume that the caller holds the
// mutex.
class Registry {
  public:
    static Registry& Instance() {
        // The first call runs the constructor, which reads the file named by the environment;
        // changing the variable later has no effect.
        static Registry* registry = new Registry();  // lives as long as the process
        return *registry;
    }

    std::mutex& Mutex() { return mutex_; }
    RegistryImage& Image() { return image_; }

    void Merge(const RegistryImage& image) {
        for (const auto& [machine, root] : image.machines) {
            // Qualified because the member function Merge hides the free one of the same name.
            com::Merge(root, &image_.machines[machine]);
        }
    }

    HKEY Open(OpenKey key) {
        // The handle is the address of this object. open_ records it, and Close is what frees it.
        auto* handle = new OpenKey(std::move(key));
        open_.insert(handle);
        return reinterpret_cast<HKEY>(handle);
    }

    // Resolves a predefined key of the local machine or an open key.
    std::optional<OpenKey> Resolve(HKEY key) {
        if (key == HKEY_LOCAL_MACHINE) {
            return OpenKey{u"", u""};
        }
        if (key == HKEY_CLASSES_ROOT) {
            return OpenKey{u"", std::u16string(kClassesPath)};
        }
        auto* handle = reinterpret_cast<OpenKey*>(key);
        // Membership is checked before the pointer is followed, so a closed or made-up handle
        // gives nullopt instead of a read through a bad address.
        if (open_.count(handle) == 0) {
            return std::nullopt;
        }
        return *handle;
    }

    bool Close(HKEY key) {
        auto* handle = reinterpret_cast<OpenKey*>(key);
        // Erasing first makes a second close of the same handle return false instead of deleting
        // twice.
        if (open_.erase(handle) == 0) {
            return false;
        }
        delete handle;
        return true;
    }

    const RegistryKey* Find(const OpenKey& key) {
        // Uses find because operator[] would add the machine, and a mere lookup would then make
        // IsKnownMachine answer true.
        auto machine = image_.machines.find(key.machine);
        if (machine == image_.machines.end()) {
            return nullptr;
        }
        return machine->second.Find(key.path);
    }

  private:
    Registry() {
        // Done before the early return, so the local machine exists even without a registry file.
        image_.machines[u""];
        const char* path = std::getenv(kRegistryFileVariable);
        if (path == nullptr || *path == '\0') {
            return;
        }
        std::string error;
        RegistryImage image;
        std::ifstream file(path, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        // A file that cannot be read or parsed is reported on stderr, and the process continues
        // with an empty local registry.
        if (!file) {
            std::fprintf(stderr, "ztxcom: cannot read the registry file %s\n", path);
        } else if (!ParseRegistryText(text.str(), &image, &error)) {
            std::fprintf(stderr, "ztxcom: registry file %s, %s\n", path, error.c_str());
        } else {
            // Merges directly and not through LoadRegistryText, which would call Instance() while
            // the object is still being constructed.
            Merge(image);
        }
    }

    std::mutex mutex_;
    RegistryImage image_;
    std::set<OpenKey*> open_;
};

// Adds the separator only between two non-empty parts, as SplitPath refuses a leading or trailing
// one: "" and "SOFTWARE" give "SOFTWARE".
std::u16string Join(std::u16string_view path, std::u16string_view sub) {
    if (path.empty()) {
        return std::u16string(sub);
    }
    if (sub.empty()) {
        return std::u16string(path);
    }
    std::u16string result(path);
    result += u'\\';
    result += sub;
    return result;
}

}  // namespace

bool ParseRegistryText(std::string_view text, RegistryImage* image, std::string* error) {
    // Filled in place of the caller's image, which keeps its contents when parsing fails.
    RegistryImage read;
    if (!RegistryFileReader(text, &read).Read(error)) {
        return false;
    }
    *image = std::move(read);
    return true;
}

bool LoadRegistryText(std::string_view text, std::string* error) {
    RegistryImage image;
    // Parsing happens before the lock is taken, so other threads wait only for the merge.
    if (!ParseRegistryText(text, &image, error)) {
        return false;
    }
    Registry& registry = Registry::Instance();
    std::lock_guard lock(registry.Mutex());
    registry.Merge(image);
    return true;
}

bool LoadRegistryFile(const std::string& path, std::string* error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        if (error != nullptr) {
            *error = "cannot open " + path;
        }
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    return LoadRegistryText(text.str(), error);
}

void SetRegistryValue(std::u16string_view machine, std::u16string_view keyPath,
                      std::u16string_view name, std::u16string_view value) {
    Registry& registry = Registry::Instance();
    std::lock_guard lock(registry.Mutex());
    // operator[] adds an unknown machine, so writing a value is also how a new machine becomes
    // reachable for RegConnectRegistryW.
    RegistryKey* key = registry.Image().machines[MachineKey(machine)].Make(keyPath);
    if (key == nullptr) {
        return;
    }
    // An empty name addresses the default value, matching ReadRegistryValue.
    if (name.empty()) {
        key->defaultValue = std::u16string(value);
    } else {
        key->values[std::u16string(name)] = std::u16string(value);
    }
}

void ClearRegistry() {
    Registry& registry = Registry::Instance();
    std::lock_guard lock(registry.Mutex());
    // Open handles survive this and still have to be closed; queries on them return
    // ERROR_FILE_NOT_FOUND until their key exists again.
    registry.Image().machines.clear();
    // Restores the rule that the local machine is always present.
    registry.Image().machines[u""];
}

// keyPath starts below HKEY_LOCAL_MACHINE. The result is a copy, so it stays valid after the lock
// is released, and nullopt covers a missing machine, key or value.
std::optional<std::u16string> ReadRegistryValue(std::u16string_view machine,
                                                std::u16string_view keyPath,
                                                std::u16string_view name) {
    Registry& registry = Registry::Instance();
    std::lock_guard lock(registry.Mutex());
    const RegistryKey* key = registry.Find(OpenKey{MachineKey(machine), std::u16string(keyPath)});
    if (key == nullptr) {
        return std::nullopt;
    }
    if (name.empty()) {
        return key->defaultValue;
    }
    auto found = key->values.find(std::u16string(name));
    if (found == key->values.end()) {
        return std::nullopt;
    }
    return found->second;
}

bool IsLocalMachine(std::u16string_view machine) {
    // A UNC-style "\\name" names the machine "name".
    while (!machine.empty() && machine.front() == u'\\') {
        machine.remove_prefix(1);
    }
    if (machine.empty() || machine == u"." || EqualNoCase(machine, u"localhost")) {
        return true;
    }
    // A host name that is not valid UTF-8 gives no text and so matches nothing.
    std::optional<std::u16string> host = FromUtf8(win::HostName());
    return host && EqualNoCase(machine, *host);
}

bool IsKnownMachine(std::u16string_view machine) {
    Registry& registry = Registry::Instance();
    std::lock_guard lock(registry.Mutex());
    // Local spellings such as "." map to the empty name, which the constructor and ClearRegistry
    // keep present.
    return registry.Image().machines.count(MachineKey(machine)) != 0;
}

}  // namespace com

using com::OpenKey;
using com::Registry;

// Opens existing keys only and ignores the options and the access mask. The result is cleared
// first, so a failed call leaves a null handle.
LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD /*options*/, REGSAM /*access*/, PHKEY result) {
    if (result == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    *result = nullptr;
    Registry& registry = Registry::Instance();
    std::lock_guard lock(registry.Mutex());
    std::optional<OpenKey> parent = registry.Resolve(key);
    if (!parent) {
        return ERROR_INVALID_HANDLE;
    }
    OpenKey opened{parent->machine, com::Join(parent->path, com::TextOf(subKey))};
    // Checked before Open, so a failure leaves no handle behind that someone would have to close.
    if (registry.Find(opened) == nullptr) {
        return ERROR_FILE_NOT_FOUND;
    }
    *result = registry.Open(std::move(opened));
    return ERROR_SUCCESS;
}

// Meant to be called twice: with null data to learn the size, then with a buffer. Both sizes are
// in bytes.
LONG RegQueryValueW(HKEY key, LPCWSTR subKey, LPWSTR data, LONG* bytes) {
    Registry& registry = Registry::Instance();
    std::lock_guard lock(registry.Mutex());
    std::optional<OpenKey> parent = registry.Resolve(key);
    if (!parent) {
        return ERROR_INVALID_HANDLE;
    }
    const com::RegistryKey* found =
        registry.Find(OpenKey{parent->machine, com::Join(parent->path, com::TextOf(subKey))});
    if (found == nullptr) {
        return ERROR_FILE_NOT_FOUND;
    }
    // A key without a default value reads as the empty text.
    std::u16string value = found->defaultValue.value_or(u"");
    // Includes the terminator: "abc" needs (3 + 1) * 2 = 8 bytes.
    LONG needed = static_cast<LONG>((value.size() + 1) * sizeof(char16_t));
    if (data == nullptr) {
        if (bytes != nullptr) {
            *bytes = needed;
        }
        return ERROR_SUCCESS;
    }
    if (bytes == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    // Nothing is copied when the buffer is too small; the caller gets the needed size and can
    // retry.
    if (*bytes < needed) {
        *bytes = needed;
        return ERROR_MORE_DATA;
    }
    std::memcpy(data, value.c_str(), static_cast<std::size_t>(needed));
    *bytes = needed;
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
    // Predefined keys are never entered in open_, so they are answered here; otherwise closing one
    // would report an invalid handle.
    if (key == HKEY_LOCAL_MACHINE || key == HKEY_CLASSES_ROOT) {
        return ERROR_SUCCESS;
    }
    Registry& registry = Registry::Instance();
    std::lock_guard lock(registry.Mutex());
    return registry.Close(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

// Accepts only the two predefined keys. Even for the local machine it returns a newly opened
// handle, which the caller must close.
LONG RegConnectRegistryW(LPCWSTR machine, HKEY key, PHKEY result) {
    if (result == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    *result = nullptr;
    std::u16string path;
    if (key == HKEY_CLASSES_ROOT) {
        // The alias is resolved now because Resolve ties the predefined keys to the local machine;
        // the handle carries the path for the remote one.
        path = std::u16string(com::kClassesPath);
    } else if (key != HKEY_LOCAL_MACHINE) {
        return ERROR_INVALID_HANDLE;
    }
    std::u16string machineKey = com::MachineKey(com::TextOf(machine));
    Registry& registry = Registry::Instance();
    std::lock_guard lock(registry.Mutex());
    // Only machines already in the image can be reached. The key itself is not checked, so a
    // missing one shows up at the first lookup.
    if (registry.Image().machines.count(machineKey) == 0) {
        return ERROR_BAD_NETPATH;
    }
    *result = registry.Open(OpenKey{machineKey, path});
    return ERROR_SUCCESS;
}

UINT GetSystemDirectoryW(LPWSTR buffer, UINT units) {
    std::u16string folder;
    const char* variable = std::getenv(com::kSystemDirectoryVariable);
    // A non-empty variable takes precedence, and the registry is not consulted even if the
    // variable fails to decode.
    if (variable != nullptr && *variable != '\0') {
        folder = com::FromUtf8(variable).value_or(u"");
    } else {
        // Takes the registry lock itself, so this function must not be called with the lock held.
        folder = com::ReadRegistryValue(u"", u"SOFTWARE\\ZTX\\Platform", u"SystemDirectory")
                     .value_or(u"");
    }
    if (folder.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    // `units` must leave room for the terminator. A 10-unit folder needs 11: a smaller buffer
    // returns 11, while success returns 10, so a result below `units` means the text was copied.
    if (buffer == nullptr || units <= folder.size()) {
        return static_cast<UINT>(folder.size() + 1);
    }
    std::memcpy(buffer, folder.c_str(), (folder.size() + 1) * sizeof(char16_t));
    return static_cast<UINT>(folder.size());
}
