// The files of the call log and the profiling report: appended to, never
// rewritten, with a banner where a process starts writing.  The call log
// holds logon passwords in clear, so a file is created readable and writable
// by its owner alone (0600), whatever the process's umask; a file that exists
// already keeps the permissions it has.
#ifndef NXAPI_NXAPPENDFILE_H_
#define NXAPI_NXAPPENDFILE_H_

#include <cstdio>
#include <string>
#include <string_view>

#include "KCString.h"

// Three lines: 48 asterisks, "*** ", the title, " on ", the local date and
// time, and the asterisks again.
std::string NXBanner(std::string_view title);

// A file opened for appending text, closed when this object goes.
class NXAppendFile {
  public:
    // Opens (or creates) `name`; IsOpen tells whether that worked.
    explicit NXAppendFile(const KCString& name);

    NXAppendFile(const NXAppendFile&) = delete;
    NXAppendFile& operator=(const NXAppendFile&) = delete;

    ~NXAppendFile() {
        if (file_ != nullptr) {
            std::fclose(file_);
        }
    }

    bool IsOpen() const { return file_ != nullptr; }
    // The system's reason when the file did not open; 0 when it did.
    int OpenError() const { return openError_; }

    // Appends `text` in one write.
    void Write(std::string_view text) { std::fwrite(text.data(), 1, text.size(), file_); }

  private:
    std::FILE* file_;
    int openError_ = 0;
};

// Says on the standard error stream, once for each file name in the process,
// that a trace file asked for by the options cannot be written: otherwise
// someone who turned it on for a diagnosis finds nothing and learns nothing.
// `what` names the file, as "call log".
void NXWarnUnwritable(std::string_view what, const KCString& name, int error);

#endif  // NXAPI_NXAPPENDFILE_H_
