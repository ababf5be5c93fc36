#include "ConnectTimeout.h"

#include <algorithm>
#include <cctype>

namespace ztxhost {

namespace {

bool SameWord(std::string a, std::string b) {
    auto lower = [](std::string& text) {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    };
    lower(a);
    lower(b);
    return a == b;
}

std::string TrimmedOption(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return std::string();
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Whether the options after the first ";" name Timeout.
bool NamesTimeout(const std::string& host) {
    std::size_t start = host.find(';');
    while (start != std::string::npos) {
        const std::size_t end = host.find(';', start + 1);
        const std::string option = host.substr(start + 1, end - start - 1);
        if (SameWord(TrimmedOption(option.substr(0, option.find('='))), "Timeout")) {
            return true;
        }
        start = end;
    }
    return false;
}

// The word of an option text at `start`: up to the first blank outside
// double quotes.  The quotes stay.
std::size_t WordEnd(const std::string& text, std::size_t start) {
    bool quoted = false;
    std::size_t i = start;
    for (; i < text.size(); ++i) {
        if (text[i] == '"') {
            quoted = !quoted;
        } else if (!quoted && (text[i] == ' ' || text[i] == '\t')) {
            break;
        }
    }
    return i;
}

std::string Unquoted(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
    return text;
}

// Where the first option of that name stands in an option text: its word
// ends at `*end`; `*word` is the word without its quotes.
bool FindOption(const std::string& text, const std::string& name, std::size_t* end,
                std::string* word) {
    for (std::size_t at = 0; at < text.size();) {
        if (text[at] == ' ' || text[at] == '\t') {
            ++at;
            continue;
        }
        const std::size_t wordEnd = WordEnd(text, at);
        *word = Unquoted(text.substr(at, wordEnd - at));
        const std::size_t colon = word->find(':');
        if (!word->empty() && ((*word)[0] == '/' || (*word)[0] == '-') &&
            SameWord(word->substr(1, colon - 1), name)) {
            *end = wordEnd;
            return true;
        }
        at = wordEnd;
    }
    return false;
}

}  // namespace

std::string HostWithTimeout(const std::string& host, long timeoutMs) {
    if (timeoutMs == 0 || NamesTimeout(host)) {
        return host;
    }
    return host + ";Timeout=" + std::to_string(timeoutMs);
}

std::string OptionTextWithTimeout(const std::string& text, long timeoutMs) {
    if (timeoutMs == 0) {
        return text;
    }
    std::size_t end = 0;
    std::string word;
    if (!FindOption(text, "Host", &end, &word)) {
        return text + (text.empty() ? "" : " ") + "/Host:;Timeout=" + std::to_string(timeoutMs);
    }
    const std::size_t colon = word.find(':');
    const std::string value = colon == std::string::npos ? "" : word.substr(colon + 1);
    if (NamesTimeout(value)) {
        return text;
    }
    // Quotes only group, so what follows the word's closing quote joins its
    // value.
    return text.substr(0, end) + (colon == std::string::npos ? ":" : "") +
           ";Timeout=" + std::to_string(timeoutMs) + text.substr(end);
}

bool OptionTextNames(const std::string& text, const std::string& name) {
    std::size_t end = 0;
    std::string word;
    return FindOption(text, name, &end, &word);
}

}  // namespace ztxhost
