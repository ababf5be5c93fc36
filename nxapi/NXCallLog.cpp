#include "NXCallLog.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "NXAppendFile.h"

std::atomic<int> glbLogCallLevel{0};

namespace {

// The writer's state: one lock for the file and the banner flag.
std::mutex writerLock;
bool glbFirst = true;

// The handle ids are shared by every thread that logs; they have a lock of
// their own so that numbering a handle never waits for the file.
std::mutex handleIdLock;
std::map<std::pair<NXHandleKind, std::uintptr_t>, int> glbLogHandleMAP;
int glbLogNextHandleId = 1;

}  // namespace

void LogInRezezuVIVFile(const KCStringStream& line) {
    std::lock_guard<std::mutex> lock(writerLock);
    NXAppendFile file(glbLogFileName);
    if (!file.IsOpen()) {
        NXWarnUnwritable("call log", glbLogFileName, file.OpenError());
        return;
    }
    std::string text;
    if (glbFirst) {
        glbFirst = false;
        text = NXBanner("Start logging");
    }
    text.append(line.str().AsUTF8());
    file.Write(text);
}

KCString NXLogIndent() {
    KCString indent;
    for (int level = glbLogCallLevel.load(std::memory_order_relaxed); level > 0; --level) {
        indent += u" |";
    }
    return indent;
}

int NXLogHandleId(NXHandleKind kind, const void* handle) {
    if (handle == nullptr) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(handleIdLock);
    auto [entry, added] = glbLogHandleMAP.try_emplace(
        {kind, reinterpret_cast<std::uintptr_t>(handle)}, glbLogNextHandleId);
    if (added) {
        ++glbLogNextHandleId;
    }
    return entry->second;
}

void NXLogForgetHandle(NXHandleKind kind, const void* handle) {
    std::lock_guard<std::mutex> lock(handleIdLock);
    glbLogHandleMAP.erase({kind, reinterpret_cast<std::uintptr_t>(handle)});
}

NXLogLine NXLogLine::Entry(std::string_view name) {
    NXLogLine line(true);
    line.text_ << NXLogIndent() << name << u'(';
    return line;
}

NXLogLine NXLogLine::Exit() {
    NXLogLine line(false);
    line.text_ << NXLogIndent() << u' ';
    return line;
}

void NXLogLine::Write() {
    if (entry_) {
        text_ << u')';
    }
    text_ << u'\n';
    LogInRezezuVIVFile(text_);
}

void NXResetCallLogForTesting() {
    {
        std::lock_guard<std::mutex> lock(writerLock);
        glbFirst = true;
    }
    std::lock_guard<std::mutex> lock(handleIdLock);
    glbLogHandleMAP.clear();
    glbLogNextHandleId = 1;
    glbLogCallLevel.store(0);
}
