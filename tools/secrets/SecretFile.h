// A password read from a file, so that it need not stand on a command line,
// where every local user reads it in the process list.
#ifndef TOOLS_SECRETS_SECRETFILE_H_
#define TOOLS_SECRETS_SECRETFILE_H_

#include <string>

namespace toolsecrets {

// The first line of the file at `path`, without its line end, into
// `secret`; false, with the reason in `error`, when the file cannot be read
// or holds nothing.
bool ReadSecretFile(const std::string& path, std::string* secret, std::string* error);

}  // namespace toolsecrets

#endif  // TOOLS_SECRETS_SECRETFILE_H_
