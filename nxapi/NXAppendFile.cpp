#include "NXAppendFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <mutex>
#include <set>

#include "NXClock.h"

NXAppendFile::NXAppendFile(const KCString& name) : file_(nullptr) {
    const int fd =
        open(name.AsUTF8().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        openError_ = errno;
        return;
    }
    file_ = fdopen(fd, "a");
    if (file_ == nullptr) {
        openError_ = errno;
        close(fd);
    }
}

void NXWarnUnwritable(std::string_view what, const KCString& name, int error) {
    static std::mutex warnedLock;
    static std::set<std::string> warned;
    const std::string path = name.AsUTF8();
    std::lock_guard<std::mutex> lock(warnedLock);
    if (!warned.insert(path).second) {
        return;
    }
    std::cerr << "REZEZUVIV_OPTIONS: the " << what << " " << path << " cannot be written ("
              << std::strerror(error) << "); nothing is written to it.\n";
}

std::string NXBanner(std::string_view title) {
    constexpr std::string_view kAsterisks = "************************************************\n";
    std::string banner(kAsterisks);
    banner.append("*** ")
        .append(title)
        .append(" on ")
        .append(NXCurrentClock().localDateTime().AsUTF8())
        .append("\n")
        .append(kAsterisks);
    return banner;
}
