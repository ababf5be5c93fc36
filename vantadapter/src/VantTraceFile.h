// VantTraceFile: one of the adapter's trace files beside the deliverable,
// shared by the whole process.
//
// The file is opened by the first writer whose connection asks for traces
// (its Logging is "All"), once per process, and stays open until the
// library is unloaded.  It is appended to, never rewritten, and created
// readable and writable by its owner alone: it holds the values of objects.
// Each line is written whole, in UTF-8, and flushed.  A file that cannot be
// opened is said once on the framework's global error list; the objects go
// on working without it.
//
// Locked: connections on several threads share the file.  Writing a line
// allocates nothing, so that destructors can trace.
#ifndef VANTADAPTER_SRC_VANTTRACEFILE_H_
#define VANTADAPTER_SRC_VANTTRACEFILE_H_

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string_view>

#include "ZTXTypes.h"

class VantConnection;

class VantTraceFile {
  public:
    explicit VantTraceFile(const char16_t* fileName);
    VantTraceFile(const VantTraceFile&) = delete;
    VantTraceFile& operator=(const VantTraceFile&) = delete;

    // Whether `connection` traces: it is open and its Logging is "All".
    // The first time one does, the file is opened; should that find no
    // memory, the next one tries again.
    bool Prepare(const VantConnection& connection) noexcept;
    // Appends `line` and a line end when the file is open.
    void WriteLine(std::u16string_view line) noexcept { WriteLine({line}); }
    // Appends the pieces, one after the other, as one line.
    void WriteLine(std::initializer_list<std::u16string_view> pieces) noexcept;

    // Closes the file and lets the next Prepare open it afresh in `folder`
    // ("" for the adapter's own), so that a test writes a file of its own.
    void ResetForTesting(const ZTXString& folder);

  private:
    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    // Whether the attempt was made (the file may still not be open).
    bool Open();
    void WriteUtf8(std::u16string_view text);

    std::mutex mutex_;
    const char16_t* fileName_;
    ZTXString folder_;
    bool tried_ = false;
    std::unique_ptr<std::FILE, Closer> file_;
};

// The object trace file, "ZTXVantAdapterDebugObject.txt".
extern VantTraceFile glbDebugObjectFile;

#endif  // VANTADAPTER_SRC_VANTTRACEFILE_H_
