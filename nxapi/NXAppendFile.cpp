#include "NXAppendFile.h"

#include "NXClock.h"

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
