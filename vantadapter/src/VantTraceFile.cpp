/*
 * Turns UTF-16 trace text into UTF-8 lines at the end of one file per trace object. Prepare comes
 * first and makes the opening attempt through Open; WriteLine then passes its pieces through
 * WriteUtf8 into the stdio stream. One mutex guards the stream, the folder and the attempt flag,
 * and Open and WriteUtf8 count on their caller holding it. While the stream is null, lines are
 * dropped.
 */
#include "VantTraceFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "KCString.h"
#include "VantAdapter.h"
#include "VantConnection.h"
#include "ZTXTextHelpers.h"

VantTraceFile glbDebugObjectFile(u"ZTXVantAdapterDebugObject.txt");

VantTraceFile::VantTraceFile(const char16_t* fileName) : fileName_(fileName) {}

bool VantTraceFile::Prepare(const VantConnection& connection) noexcept {
    if (!connection.vIsValid() || connection.GetLogging() != 1) {
        return false;
    }
    const std::lock_guard lock(mutex_);
    if (!tried_) {
        tried_ = Open();
    }
    // True says that the connection traces, not that the file is open.
    return true;
}

bool VantTraceFile::Open() {
    try {
        const ZTXString path =
            (folder_.empty() ? VantAdapter::GetAdapterPath() : folder_) + fileName_;
        const int fd = open(KCString(path).AsUTF8().c_str(),
                            O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
        std::FILE* file = fd >= 0 ? fdopen(fd, "a") : nullptr;
        if (file == nullptr) {
            // Saved before close, which may overwrite errno.
            const int error = errno;
            if (fd >= 0) {
                close(fd);
            }
            ZTXAdapter::gAddError(VantAdapter::MessageStatus(
                ZTX::kWarning, u"VantTraceFile", __LINE__, 7033, path, ZTXGetErrorString(error)));
            // Counts as an attempt, so later calls neither retry nor repeat the warning.
            return true;
        }
        file_.reset(file);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void VantTraceFile::WriteLine(std::initializer_list<std::u16string_view> pieces) noexcept {
    const std::lock_guard lock(mutex_);
    if (file_ == nullptr) {
        return;
    }
    for (std::u16string_view piece : pieces) {
        WriteUtf8(piece);
    }
    std::fputc('\n', file_.get());
    std::fflush(file_.get());
}

void VantTraceFile::WriteUtf8(std::u16string_view text) {
    char buffer[256];
    std::size_t used = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t unit = text[i];
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
            // extra ++i consumes the low half. A pair split between two pieces is not joined,
            // since each piece is converted alone.
            unit = 0x10000 + ((unit - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            // A lone surrogate has no UTF-8 form.
            unit = 0xFFFD;
        }
        // A character takes at most four bytes, so the buffer is emptied once used passes 252.
        if (used + 4 > sizeof buffer) {
            std::fwrite(buffer, 1, used, file_.get());
            used = 0;
        }
        if (unit < 0x80) {
            buffer[used++] = static_cast<char>(unit);
        } else if (unit < 0x800) {
            // For example, U+00E9 becomes C3 A9.
            buffer[used++] = static_cast<char>(0xC0 | (unit >> 6));
            buffer[used++] = static_cast<char>(0x80 | (unit & 0x3F));
        } else if (unit < 0x10000) {
            buffer[used++] = static_cast<char>(0xE0 | (unit >> 12));
            buffer[used++] = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
            buffer[used++] = static_cast<char>(0x80 | (unit & 0x3F));
        } else {
            buffer[used++] = static_cast<char>(0xF0 | (unit >> 18));
            buffer[used++] = static_cast<char>(0x80 | ((unit >> 12) & 0x3F));
            buffer[used++] = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
            buffer[used++] = static_cast<char>(0x80 | (unit & 0x3F));
        }
    }
    std::fwrite(buffer, 1, used, file_.get());
}

void VantTraceFile::ResetForTesting(const ZTXString& folder) {
    const std::lock_guard lock(mutex_);
    file_.reset();
    tried_ = false;
    folder_ = folder;
    // Open appends the file name directly, so a separator is needed; an empty folder stays empty
    // to select the adapter's path.
    if (!folder_.empty() && folder_.back() != u'/') {
        folder_ += u'/';
    }
}
