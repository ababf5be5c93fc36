#include "NXAppendFile.h"

#include <fcntl.h>
#include <unistd.h>

#include "NXClock.h"

NXAppendFile::NXAppendFile(const KCString& name) : file_(nullptr) {
    const int fd =
        open(name.AsUTF8().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        return;
    }
    file_ = fdopen(fd, "a");
    if (file_ == nullptr) {
        close(fd);
    }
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
