// The call log: a text trace of the client API's calls, written while the
// option LogFile names a file.
//
// Every logged call writes an entry line when it begins,
//     <indent><name>(<label>=<value>, ...)
// and an exit line when it returns,
//     <indent> <label>=<value>, ...
// where the indent is " |" once per call in progress, so that a call made
// inside another stands one step deeper.  Values are printed by
// NXLogPrinters.h.  The file is opened, appended to and closed for every
// line, so it may be read, moved or deleted while the process runs; the
// first line that reaches it in a process is preceded by a banner of three
// lines with the local date and time.
//
// Lines are written whole under one lock, so the lines of concurrent calls
// never mix.  The nesting level is shared by all threads, so the indents of
// concurrent calls interleave.
#ifndef NXAPI_NXCALLLOG_H_
#define NXAPI_NXCALLLOG_H_

#include <atomic>
#include <string_view>

#include "KCString.h"
#include "KCStringStream.h"
#include "NXApiTypes.h"
#include "NXLogPrinters.h"
#include "NXOptions.h"

// The number of calls in progress: the depth of the next entry line.
extern std::atomic<int> glbLogCallLevel;

// Whether a call-log file is named.
inline bool NXCallLogOn() {
    return !glbLogFileName.empty();
}

// Appends `line`, which ends with its end of line, to the call-log file.  A
// file that cannot be opened loses the line; nothing else changes.
void LogInRezezuVIVFile(const KCStringStream& line);

// " |" once per call in progress; empty at level 0.
KCString NXLogIndent();

// One line of the call log, built item by item.
class NXLogLine {
  public:
    // The indent, `name` and "(".
    static NXLogLine Entry(std::string_view name);
    // The indent and one blank.
    static NXLogLine Exit();

    // Adds `label`=`value`, after ", " unless it is the first item.
    template <typename T>
    NXLogLine& Item(std::string_view label, const T& value) {
        if (items_ > 0) {
            text_ << u", ";
        }
        ++items_;
        text_ << label << u'=';
        NXLogPrint(text_, value);
        return *this;
    }

    // Ends the line (an entry line with ")") and appends it to the file.
    void Write();

  private:
    explicit NXLogLine(bool entry) : entry_(entry) {}

    KCStringStream text_;
    bool entry_;
    int items_ = 0;
};

// The two lines of one logged call.  While the call log is on, the
// constructor writes the entry line and opens one level of nesting; Exit
// closes it and writes the exit line.  A call left by an exception writes no
// exit line, and the level is closed all the same, so that later lines keep
// their depth.
class NXLogCallScope {
  public:
    // `addItems(NXLogLine&)` adds the entry line's items.
    template <typename AddItems>
    NXLogCallScope(std::string_view name, AddItems&& addItems) : open_(NXCallLogOn()) {
        if (open_) {
            NXLogLine line = NXLogLine::Entry(name);
            addItems(line);
            line.Write();
            glbLogCallLevel.fetch_add(1, std::memory_order_relaxed);
        }
    }

    NXLogCallScope(const NXLogCallScope&) = delete;
    NXLogCallScope& operator=(const NXLogCallScope&) = delete;

    ~NXLogCallScope() {
        if (open_) {
            glbLogCallLevel.fetch_sub(1, std::memory_order_relaxed);
        }
    }

    // `addItems(NXLogLine&)` adds the exit line's items.
    template <typename AddItems>
    void Exit(AddItems&& addItems) {
        if (!open_) {
            return;
        }
        open_ = false;
        glbLogCallLevel.fetch_sub(1, std::memory_order_relaxed);
        NXLogLine line = NXLogLine::Exit();
        addItems(line);
        line.Write();
    }

  private:
    bool open_;
};

// Delivers an event to a callback between the lines of a "__DispatchEvent__"
// call: `deliver()` calls the process-wide callback, or the session's own when
// `sessionCallback` is set.
template <typename Deliver>
void NXLogDispatchEvent(bool sessionCallback, const NXEvent* event, Deliver&& deliver) {
    NXLogCallScope scope("__DispatchEvent__", [&](NXLogLine& line) {
        if (sessionCallback) {
            line.Item("\"(session)\"", NXLogText{u"(session)"});
        } else {
            line.Item("\"(global)\"", NXLogText{u"(global)"});
        }
        line.Item("*eventP", event);
    });
    deliver();
    scope.Exit([](NXLogLine&) {});
}

// Reports progress to a callback between the lines of a "__Progression__"
// call: `report()` calls the callback with the same three values.  The text
// is an API string, or a KCString for a text that is wide whatever the
// API's string mode.
template <typename Text, typename Report>
void NXLogProgression(SHORT percent, const Text& text, INT complete, Report&& report) {
    NXLogCallScope scope("__Progression__", [&](NXLogLine& line) {
        line.Item("percent", percent).Item("textP", text).Item("complete", complete);
    });
    report();
    scope.Exit([](NXLogLine&) {});
}

// Returns the call log to its state at load: banner not written, no handle
// ids, level 0.  For tests only.
void NXResetCallLogForTesting();

#endif  // NXAPI_NXCALLLOG_H_
