// The time limit that the host's connect steps pass on to the server.
//
// A Vantrel host name carries the client's options after its first ";"
// ("db1;Port=4521;Timeout=30000").  The host adds its own time-out as the
// option Timeout unless the host name names one already, in a property
// value or in the Host option of an option text.
#ifndef TOOLS_ZTXHOST_CONNECTTIMEOUT_H_
#define TOOLS_ZTXHOST_CONNECTTIMEOUT_H_

#include <string>

namespace ztxhost {

// `host` with ";Timeout=<timeoutMs>" added, unless it names a Timeout of
// its own or `timeoutMs` is 0 (no limit).
std::string HostWithTimeout(const std::string& host, long timeoutMs);

// The option text with the time-out added to the value of its first Host
// option ("/Host:..." or "-Host:...", letter case aside), or a Host option
// holding just the time-out appended when it has none.
std::string OptionTextWithTimeout(const std::string& text, long timeoutMs);

// Whether the option text gives the option of that name ("/Name:..." or
// "-Name:...", letter case aside).
bool OptionTextNames(const std::string& text, const std::string& name);

}  // namespace ztxhost

#endif  // TOOLS_ZTXHOST_CONNECTTIMEOUT_H_
