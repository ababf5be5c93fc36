/*
 * Turns message numbers into text using two tables read from disk, one for the chosen language and
 * one for the base language. SetLanguage loads both and swaps them in under mutex_; FetchMessage
 * looks in the chosen language first, then in the base, and hands the pattern to Format for its
 * arguments. A number found in neither still gives a readable text.
 */
#include "ZTXMessage.h"

#include <cstdlib>
#include <fstream>

#include "WinServices.h"

namespace {

// Locates this library on disk.
void Anchor() {}

// For /a.so the result is empty, and adding /messages to it still gives a path from the root.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

// folder_ and name_ must be set before SetLanguage runs, because FilePath builds the file names
// from them.
ZTXMessage::ZTXMessage(const ZTXString& folder, const ZTXString& name, const ZTXString& language)
    : folder_(folder.empty() ? MessageFolder() : KCString(folder).AsUTF8()), name_(name) {
    SetLanguage(language);
}

ZTXMessage::~ZTXMessage() = default;

// One opened file is enough, even if it held no messages.
bool ZTXMessage::IsValid() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return languageRead_ || baseRead_;
}

ZTXString ZTXMessage::GetLanguage() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return language_;
}

void ZTXMessage::SetLanguage(const ZTXString& language) {
    Texts texts;
    // Both files are read before the lock is taken, so FetchMessage does not wait for the disk and
    // sees either the old tables or the new ones. A file that cannot be opened leaves an empty
    // table, not the former one.
    const bool languageRead = ReadFile(FilePath(language), &texts);
    Texts baseTexts;
    const bool baseRead = ReadFile(FilePath(kBaseLanguage), &baseTexts);

    std::lock_guard<std::mutex> lock(mutex_);
    language_ = language;
    languageRead_ = languageRead;
    baseRead_ = baseRead;
    texts_ = std::move(texts);
    baseTexts_ = std::move(baseTexts);
}

ZTXString ZTXMessage::FetchMessage(LONG number, std::span<const ZTXString> arguments) const {
    ZTXString pattern;
    bool known = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Texts* texts : {&texts_, &baseTexts_}) {
            auto found = texts->find(number);
            if (found != texts->end()) {
                // The pattern is copied because SetLanguage may replace the tables once the lock
                // is released.
                pattern = found->second;
                known = true;
                break;
            }
        }
    }
    if (!known) {
        // With name_ Demo, number 12 and arguments a and b this gives: Demo message 12 (a, b).
        ZTXString text = name_ + u" message " + KCString::FromInt(number).str();
        if (!arguments.empty()) {
            text += u" (";
            for (std::size_t i = 0; i < arguments.size(); ++i) {
                text += (i == 0 ? u"" : u", ") + arguments[i];
            }
            text += u")";
        }
        return text;
    }
    return Format(pattern, arguments);
}

// Each %s takes the next argument and %% gives one percent sign; any other % is copied as it is.
// The pattern %s of %s, 5%% with the single argument 3 gives 3 of , 5%. Surplus arguments are
// ignored, and inserted text is not searched for %s.
ZTXString ZTXMessage::Format(std::u16string_view pattern, std::span<const ZTXString> arguments) {
    ZTXString text;
    text.reserve(pattern.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == u'%' && i + 1 < pattern.size()) {
            if (pattern[i + 1] == u's') {
                if (next < arguments.size()) {
                    text += arguments[next];
                }
                ++next;
                ++i;
                continue;
            }
            if (pattern[i + 1] == u'%') {
                text += u'%';
                ++i;
                continue;
            }
        }
        text += pattern[i];
    }
    return text;
}

std::string ZTXMessage::MessageFolder() {
    const char* configured = std::getenv("ZTX_MESSAGE_DIR");
    if (configured != nullptr && configured[0] != '\0') {
        return configured;
    }
    return FolderOf(win::ModulePath(reinterpret_cast<const void*>(&Anchor))) + "/messages";
}

std::string ZTXMessage::FilePath(const ZTXString& language) const {
    return folder_ + "/" + KCString(name_).AsUTF8() + "." + KCString(language).AsUTF8() + ".msg";
}

bool ZTXMessage::ReadFile(const std::string& path, Texts* texts) {
    std::ifstream file(path);
    if (!file) {
        return false;
    }
    std::string line;
    while (std::getline(file, line)) {
        // getline removes only the line feed, so a carriage return would otherwise end up in the
        // message.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::size_t at = 0;
        while (at < line.size() && IsBlank(line[at])) {
            ++at;
        }
        if (at == line.size() || line[at] == '#') {
            continue;
        }
        const std::size_t numberStart = at;
        while (at < line.size() && !IsBlank(line[at])) {
            ++at;
        }
        bool ok = false;
        const LONG number =
            KCString::FromUTF8(line.substr(numberStart, at - numberStart)).AsLong(&ok);
        // A line whose first word is no number is skipped, and reading goes on.
        if (!ok) {
            continue;
        }
        // What follows the blanks is the text, trailing blanks included; it is empty if the line
        // ends after the number. A number that appears twice keeps its last text.
        while (at < line.size() && IsBlank(line[at])) {
            ++at;
        }
        (*texts)[number] = KCString::FromUTF8(line.substr(at)).str();
    }
    return true;
}
