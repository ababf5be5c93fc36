#include "DeltaFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include "FileDescriptor.h"
#include "KCFile.h"
#include "Printer.h"
#include "StepLine.h"
#include "ZTXNoCase.h"

namespace ztxhost {

namespace {

// What a path is whose links never end at a file: the system follows only
// so many before it gives up.
constexpr char kLinkLoopText[] =
    "a link that leads round in a loop of links (or through more than the system follows), "
    "never to a file";

bool IsLinkLoop(const std::string& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) != 0 && errno == ELOOP;
}

// How often a hold is tried again when the file was replaced between its
// opening and its hold: once is the rule, more a run that writes it back
// at every turn.
constexpr int kHoldAttempts = 16;

// A delta file holds a few properties; anything near this size is some
// other file named by mistake.
constexpr std::size_t kMaxDeltaFileBytes = std::size_t{64} << 10;

// The room kept in the new file beyond the delta file's text, so that the
// text written back after the walk, whose numbers may have grown, finds it
// on a file system that filled up meanwhile.
constexpr std::size_t kRoomToGrow = 4096;

std::string KindText(KCFileKind kind, const std::string& path) {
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
            return IsLinkLoop(path) ? kLinkLoopText : "a link that leads nowhere";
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

// The file a delta file's path names: the path itself, or, for a link,
// the file at the end of its links.  False with a message when a link
// leads nowhere.
bool FileBehind(const std::string& path, std::string* file, std::string* error) {
    std::error_code failed;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, failed))) {
        *file = path;
        return true;
    }
    const std::filesystem::path named = std::filesystem::canonical(path, failed);
    if (failed) {
        *error = path + ": is " +
                 (failed == std::errc::too_many_symbolic_link_levels
                      ? std::string(kLinkLoopText)
                      : std::string("a link that leads nowhere")) +
                 ", not a delta file";
        return false;
    }
    *file = named.string();
    return true;
}

// The text of the delta file `former` (read from `path`) with the values of
// `properties`, as WriteDeltaFile says; false with a message when a value
// holds a line break.
bool MergedText(const std::string& path, const std::string& former,
                const ZTXCollection<ZTXProperty>& properties,
                const ZTXCollection<ZTXProperty>& declared, std::string* text, std::string* error) {
    for (const ZTXProperty& property : properties) {
        if (Utf8(property.Value().AsString()).find_first_of("\r\n") != std::string::npos) {
            *error = "the delta property \"" + Utf8(property.Name()) +
                     "\" holds a line break and cannot be written to " + path;
            return false;
        }
    }
    std::vector<std::string> lines;
    std::optional<std::size_t> marker;
    std::set<ZTXString, ZTXNoCase> written;
    std::istringstream file(former);
    for (std::string line; std::getline(file, line);) {
        const bool returned = !line.empty() && line.back() == '\r';
        const std::string body = returned ? line.substr(0, line.size() - 1) : line;
        const std::size_t equals = body.find('=');
        if (TrimmedLine(body) == kKeptMarker) {
            marker = marker.value_or(lines.size());
        } else if (!TrimmedLine(body).empty() && body.front() != '#' &&
                   equals != std::string::npos) {
            const ZTXString name = Wide(TrimmedLine(body.substr(0, equals)));
            const ZTXProperty* property = properties.GetP(name);
            // What the delta no longer keeps goes.
            if (property == nullptr) {
                continue;
            }
            written.insert(name);
            const std::string value = Utf8(property->Value().AsString());
            if (body.substr(equals + 1) != value) {
                line = body.substr(0, equals + 1) + value + (returned ? "\r" : "");
            }
        }
        lines.push_back(std::move(line));
    }
    std::vector<std::string> added[2];  // declared, kept
    for (const ZTXProperty& property : properties) {
        if (written.count(property.Name()) == 0) {
            added[declared.GetP(property.Name()) != nullptr ? 0 : 1].push_back(
                Utf8(property.Name()) + '=' + Utf8(property.Value().AsString()));
        }
    }
    lines.insert(marker ? lines.begin() + static_cast<std::ptrdiff_t>(*marker) : lines.end(),
                 added[0].begin(), added[0].end());
    if (!added[1].empty() && !marker) {
        lines.push_back(kKeptMarker);
    }
    lines.insert(lines.end(), added[1].begin(), added[1].end());
    text->clear();
    for (const std::string& line : lines) {
        *text += line + '\n';
    }
    return true;
}

// Why no file can be made beside the delta file and put in its place, in
// words, for the error `reason`.
std::string WhyNotWritten(int reason) {
    switch (reason) {
        case EACCES:
            return "its folder takes no new file from this user";
        case EROFS:
            return "it lies on a file system mounted read-only";
        case ENOSPC:
        case EDQUOT:
            return "its file system has no room left for the file that replaces it";
        case EPERM:
            return "this user may not replace it in its folder: where a folder has the sticky "
                   "bit, only the owner of the file or of the folder may, and a file marked "
                   "immutable or append-only takes no replacement";
        default:
            return "no file beside it can take its place";
    }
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
            *error = path + ": is " + KindText(contents.kind, path) + ", not a delta file";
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

DeltaFileWriter::~DeltaFileWriter() {
    if (!newFile_.empty()) {
        ::unlink(newFile_.c_str());
    }
}

bool DeltaFileWriter::Prepare(const std::string& path, std::string* error) {
    path_ = path;
    if (!FileBehind(path, &file_, error)) {
        return false;
    }
    const std::string named = file_ == path ? path : path + " (a link to " + file_ + ")";
    struct stat status;
    if (::stat(file_.c_str(), &status) != 0) {
        *error = "the delta file " + named + " cannot be read";
        return false;
    }
    // The file is written back by putting a new one in place of the name
    // written: another name of the old file would keep the old position,
    // and a run through it would list the same changes again.
    if (status.st_nlink > 1) {
        *error = "the delta file " + named + " has " + std::to_string(status.st_nlink) +
                 " names (hard links), and changes writes back to one of them only: a run "
                 "through another would list the same changes again; keep one name, and make "
                 "any other a symbolic link to it";
        return false;
    }
    // A file whose permissions let nobody write it is meant to be kept as
    // it is, also by a user whom the system lets write it all the same.
    const int refused = (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0         ? EACCES
                        : ::faccessat(AT_FDCWD, file_.c_str(), W_OK, AT_EACCESS) != 0 ? errno
                                                                                      : 0;
    if (refused == EPERM) {
        *error = "the delta file " + named +
                 " is marked immutable, and changes writes back to it where the run stopped: "
                 "clear the mark";
        return false;
    }
    if (refused == EROFS) {
        *error = "the delta file " + named +
                 " lies on a file system mounted read-only, and changes writes back to it "
                 "where the run stopped: give a delta file on a writable file system";
        return false;
    }
    if (refused != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
        *error = "the delta file " + named + " may not be written (its permissions are " + mode +
                 "), and changes writes back to it where the run stopped: make it writable";
        return false;
    }
    const KCFile::Contents former = KCFile::Read(KCString::FromUTF8(file_), kMaxDeltaFileBytes);
    if (former.outcome != KCFile::Contents::kRead) {
        *error = "the delta file " + named + " cannot be read";
        return false;
    }
    former_ = former.bytes;
    if (!MakeNewFile(status.st_mode) || !TryInPlace()) {
        const int reason = errno;
        if (!newFile_.empty()) {
            ::unlink(newFile_.c_str());
            newFile_.clear();
        }
        *error = "the delta file " + named + " cannot be written back: " + WhyNotWritten(reason) +
                 " (" + std::strerror(reason) + ")";
        return false;
    }
    return true;
}

bool DeltaFileWriter::MakeNewFile(mode_t mode) {
    // A file of the writer's own, made new (never a path that stands there
    // already, nor through a link): a fixed name would be opened as
    // whatever stands there, a pipe that holds the run, a link that has
    // another file written, a folder in the way.
    std::string made = file_ + ".new-XXXXXX";
    made_.emplace(::mkostemp(made.data(), O_CLOEXEC));
    if (made_->Get() < 0) {
        return false;
    }
    newFile_ = made;
    // The delta file keeps the permissions its user gave it.
    ::fchmod(made_->Get(), mode & 0777);
    if (!WriteWhole(made_->Get(), former_)) {
        return false;
    }
    const int room = ::fallocate(made_->Get(), FALLOC_FL_KEEP_SIZE, 0,
                                 static_cast<off_t>(former_.size() + kRoomToGrow));
    return room == 0 || errno == EOPNOTSUPP || errno == ENOSYS;
}

bool DeltaFileWriter::TryInPlace() {
    // A run that opens the delta file's name while the new file stands
    // there finds it held, as the file itself is.
    if (::flock(made_->Get(), LOCK_EX | LOCK_NB) != 0) {
        return false;
    }
    // What keeps a user from replacing a file of a folder (the sticky bit,
    // a file marked immutable) shows only when it is tried: the new file,
    // which holds the same text, and the delta file change places and change
    // back.
    if (::renameat2(AT_FDCWD, newFile_.c_str(), AT_FDCWD, file_.c_str(), RENAME_EXCHANGE) != 0) {
        // A file system that cannot exchange two files is tried only by
        // Replace.
        return errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP;
    }
    // Should the change back fail, the delta file's name holds the same
    // text all the same.
    return ::renameat2(AT_FDCWD, newFile_.c_str(), AT_FDCWD, file_.c_str(), RENAME_EXCHANGE) == 0;
}

bool DeltaFileWriter::Write(const ZTXCollection<ZTXProperty>& properties,
                            const ZTXCollection<ZTXProperty>& declared, std::string* error) {
    std::string text;
    if (!MergedText(path_, former_, properties, declared, &text, error)) {
        return false;
    }
    if (::lseek(made_->Get(), 0, SEEK_SET) != 0 || !WriteWhole(made_->Get(), text) ||
        ::ftruncate(made_->Get(), static_cast<off_t>(text.size())) != 0) {
        *error = "the delta file " + path_ + " cannot be written (" + std::strerror(errno) +
                 "); it is left as it was";
        return false;
    }
    return true;
}

bool DeltaFileWriter::Replace(std::string* error) {
    if (std::rename(newFile_.c_str(), file_.c_str()) != 0) {
        *error = "the delta file " + path_ + " cannot be replaced (" + std::strerror(errno) +
                 "); it is left as it was";
        return false;
    }
    newFile_.clear();
    return true;
}

}  // namespace ztxhost
