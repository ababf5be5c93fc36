#include "VantTraceFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "KCString.h"
#include "VantAdapter.h"
#include "VantConnection.h"
#include "ZTXTextHelpers.h"

VantTraceFile glbDebugObjectFile(u"ZTXVantAdapterDebugObject.txt");

VantTraceFile::VantTraceFile(const char16_t* fileName) : fileName_(fileName) {}

bool VantTraceFile::Prepare(const VantConnection& connection) {
    if (!connection.vIsValid() || connection.GetLogging() != 1) {
        return false;
    }
    if (!tried_) {
        tried_ = true;
        Open();
    }
    return true;
}

void VantTraceFile::Open() {
    const ZTXString path = (folder_.empty() ? VantAdapter::GetAdapterPath() : folder_) + fileName_;
    const int fd = open(KCString(path).AsUTF8().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC,
                        S_IRUSR | S_IWUSR);
    std::FILE* file = fd >= 0 ? fdopen(fd, "a") : nullptr;
    if (file == nullptr) {
        const int error = errno;
        if (fd >= 0) {
            close(fd);
        }
        ZTXAdapter::gAddError(VantAdapter::MessageStatus(ZTX::kWarning, u"VantTraceFile", __LINE__,
                                                         7033, path, ZTXGetErrorString(error)));
        return;
    }
    file_.reset(file);
}

void VantTraceFile::WriteLine(std::u16string_view line) {
    if (file_ == nullptr) {
        return;
    }
    std::string text = KCString(line).AsUTF8();
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), file_.get());
    std::fflush(file_.get());
}

void VantTraceFile::ResetForTesting(const ZTXString& folder) {
    file_.reset();
    tried_ = false;
    folder_ = folder;
    if (!folder_.empty() && folder_.back() != u'/') {
        folder_ += u'/';
    }
}
