#include "DeltaFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>

#include "FileDescriptor.h"
#include "KCFile.h"
#include "Printer.h"
#include "StepLine.h"
#include "ZTXNoCase.h"

namespace ztxhost {

namespace {

// How often a hold is tried again when the file was replaced between its
// opening and its hold: once is the rule, more a run that writes it back
// at every turn.
constexpr int kHoldAttempts = 16;

// A delta file holds a few properties; anything near this size is some
// other file named by mistake.
constexpr std::size_t kMaxDeltaFileBytes = std::size_t{64} << 10;

std::string KindText(KCFileKind kind) {
    switch (kind) {
        case KCFileKind::kFolder:
            return "a folder";
        case KCFileKind::kPipe:
            return "a named pipe";
        case KCFileKind::kDevice:
            return "a device";
        case KCFileKind::kSocket:
            return "a socket";
        case KCFileKind::kBrokenLink:
            return "a link that leads nowhere";
        default:
            return "no regular file";
    }
}

// Writes all of `bytes` to `file`; false with errno set when it cannot.
bool WriteWhole(int file, const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t wrote = ::write(file, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno != EINTR) {
            return false;
        }
        done += wrote > 0 ? static_cast<std::size_t>(wrote) : 0;
    }
    return true;
}

std::string TrimmedLine(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return std::string();
    }
    return text.substr(first, text.find_last_not_of(" \t") + 1 - first);
}

}  // namespace

const char kKeptMarker[] = "# Kept by the delta:";

bool DeltaFileHold::Take(const std::string& path, std::string* error) {
    // A run writes the file back by putting a new one in its place: what
    // another run opened just before is then no longer the delta file, and
    // is opened anew.
    for (int attempt = 0; attempt < kHoldAttempts; ++attempt) {
        held_.reset();
        struct stat named;
        if (::stat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) {
            return true;
        }
        // Not waiting for a writer, should a pipe take the file's place.
        held_.emplace(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat opened;
        if (held_->Get() < 0 || ::fstat(held_->Get(), &opened) != 0 || !S_ISREG(opened.st_mode)) {
            held_.reset();
            return true;
        }
        if (::flock(held_->Get(), LOCK_EX | LOCK_NB) != 0) {
            const int reason = errno;
            held_.reset();
            *error = reason == EWOULDBLOCK
                         ? "the delta file " + path +
                               " is in use by another run of the host, which lists its changes; "
                               "it is left to that run: run again once it has ended"
                         : "the delta file " + path + " cannot be held for this run (" +
                               std::strerror(reason) + ")";
            return false;
        }
        if (::stat(path.c_str(), &named) != 0 ||
            (named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)) {
            return true;
        }
    }
    held_.reset();
    *error = "the delta file " + path +
             " is in use by other runs of the host, which write it back again and again; it is "
             "left to them";
    return false;
}

std::string PropertyNames(const ZTXCollection<ZTXProperty>& properties) {
    std::string names;
    for (const ZTXProperty& property : properties) {
        names += (names.empty() ? "" : ", ") + Utf8(property.Name());
    }
    return names;
}

bool ReadDeltaFile(const std::string& path, ZTXCollection<ZTXProperty>& properties,
                   std::string* error, DeltaFileLines* lines) {
    const KCFile::Contents contents = KCFile::Read(KCString::FromUTF8(path), kMaxDeltaFileBytes);
    switch (contents.outcome) {
        case KCFile::Contents::kRead:
            break;
        case KCFile::Contents::kNotAFile:
            *error = path + ": is " + KindText(contents.kind) + ", not a delta file";
            return false;
        case KCFile::Contents::kTooLarge:
            *error = "the delta file " + path + " holds more than " +
                     std::to_string(kMaxDeltaFileBytes) + " bytes: it is no delta file";
            return false;
        default:
            *error = "the delta file " + path + " cannot be read";
            return false;
    }
    std::istringstream file(contents.bytes);
    std::set<ZTXString, ZTXNoCase> given;
    bool kept = false;
    std::string line;
    for (int number = 1; std::getline(file, line); ++number) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const std::string where = path + ", line " + std::to_string(number) + ": ";
        if (TrimmedLine(line) == kKeptMarker) {
            kept = true;
            continue;
        }
        if (TrimmedLine(line).empty() || line.front() == '#') {
            continue;
        }
        const std::size_t equals = line.find('=');
        const std::string name = TrimmedLine(line.substr(0, equals));
        if (equals == std::string::npos || name.empty()) {
            *error = where + "\"" + line + "\" is not written NAME=VALUE";
            return false;
        }
        // A name or a value that is no text would reach the adapter, and
        // this file's next writing, cut short at a NUL byte or with U+FFFD.
        if (const std::size_t at = FirstNoTextByte(name); at != std::string::npos) {
            *error = where + "the name of a delta property " + NoTextWords(name, at);
            return false;
        }
        const std::string value = line.substr(equals + 1);
        if (const std::size_t at = FirstNoTextByte(value); at != std::string::npos) {
            *error = where + "the value of \"" + name + "\" " + NoTextWords(value, at);
            return false;
        }
        const ZTXString wide = Wide(name);
        if (properties.GetP(wide) == nullptr && !kept) {
            *error = where + "the adapter has no delta property \"" + name + "\"; it has " +
                     PropertyNames(properties);
            return false;
        }
        if (!given.insert(wide).second) {
            *error = where + "the delta property \"" + name + "\" is given twice";
            return false;
        }
        properties.Set(wide, ZTXData{std::u16string_view(Wide(value))});
        if (lines != nullptr) {
            (*lines)[wide] = number;
        }
    }
    if (given.empty()) {
        *error = "the delta file " + path + " holds no delta property";
        return false;
    }
    return true;
}

bool WriteDeltaFile(const std::string& path, const ZTXCollection<ZTXProperty>& properties,
                    const ZTXCollection<ZTXProperty>& declared, std::string* error) {
    std::ostringstream text;
    for (const bool declaredOnes : {true, false}) {
        bool marked = declaredOnes;
        for (const ZTXProperty& property : properties) {
            if ((declared.GetP(property.Name()) != nullptr) != declaredOnes) {
                continue;
            }
            const std::string value = Utf8(property.Value().AsString());
            if (value.find_first_of("\r\n") != std::string::npos) {
                *error = "the delta property \"" + Utf8(property.Name()) +
                         "\" holds a line break and cannot be written to " + path;
                return false;
            }
            if (!marked) {
                text << kKeptMarker << '\n';
                marked = true;
            }
            text << Utf8(property.Name()) << '=' << value << '\n';
        }
    }
    // The new text goes to a file of this run's own, made new beside the
    // delta file (never a path that stands there already, nor through a
    // link), which then takes the delta file's place in one step.  A fixed
    // name would be opened as whatever stands there: a pipe holds the run,
    // a link has another file written, a folder in the way is removed.
    std::string written = path + ".new-XXXXXX";
    {
        const win::FileDescriptor file(::mkostemp(written.data(), O_CLOEXEC));
        if (file.Get() < 0) {
            *error = "the delta file " + path +
                     " cannot be written: no file can be made beside it (" + std::strerror(errno) +
                     ")";
            return false;
        }
        // The delta file keeps the permissions its user gave it.
        struct stat former;
        if (::stat(path.c_str(), &former) == 0) {
            ::fchmod(file.Get(), former.st_mode & 0777);
        }
        if (!WriteWhole(file.Get(), text.str())) {
            const int reason = errno;
            ::unlink(written.c_str());
            *error =
                "the delta file " + path + " cannot be written (" + std::strerror(reason) + ")";
            return false;
        }
    }
    if (std::rename(written.c_str(), path.c_str()) != 0) {
        const int reason = errno;
        ::unlink(written.c_str());
        *error = "the delta file " + path + " cannot be replaced (" + std::strerror(reason) +
                 "); it is left as it was";
        return false;
    }
    return true;
}

}  // namespace ztxhost
