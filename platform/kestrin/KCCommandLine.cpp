/*
 * Cuts the line into words in the constructor and files each as an option or a plain argument; the
 * lookups then search these lists. The quotes are gone before the switch character is tested, so
 * with "/" as a switch a word quoted as a whole can be an option too.
 */
#include "KCCommandLine.h"

#include <string>

namespace {

bool IsSpaceOrTab(char16_t unit) {
    return unit == u' ' || unit == u'\t';
}

// The words of `line`, quotes removed.
std::vector<std::u16string> SplitWords(std::u16string_view line) {
    std::vector<std::u16string> words;
    std::u16string word;
    // Kept apart from the text of the word, so that a pair of quotes alone gives an empty word
    // while a run of blanks gives none.
    bool inWord = false;
    bool quoted = false;
    for (char16_t unit : line) {
        if (unit == u'"') {
            quoted = !quoted;
            inWord = true;
        } else if (IsSpaceOrTab(unit) && !quoted) {
            if (inWord) {
                words.push_back(std::move(word));
                // A moved-from string has no specified content, so it is emptied before the next
                // word.
                word.clear();
                inWord = false;
            }
        } else {
            word += unit;
            inWord = true;
        }
    }
    if (inWord) {
        words.push_back(std::move(word));
    }
    return words;
}

}  // namespace

KCCommandLine::KCCommandLine(const KCString& line, std::u16string_view switchChars,
                             std::u16string_view separators, bool caseSensitive)
    : compareMode_(caseSensitive ? KCString::kExact : KCString::kNoCase) {
    for (const std::u16string& word : SplitWords(line.view())) {
        if (word.empty() || switchChars.find(word[0]) == std::u16string_view::npos) {
            plainWords_.push_back(KCString(word));
            continue;
        }
        std::u16string_view option = std::u16string_view(word).substr(1);
        // With ":=" as separators, "/a:b=c" gives the name "a" and the value "b=c".
        std::size_t separator = option.find_first_of(separators);
        if (separator == std::u16string_view::npos) {
            options_.push_back({KCString(option), KCString()});
        } else {
            options_.push_back(
                {KCString(option.substr(0, separator)), KCString(option.substr(separator + 1))});
        }
    }
}

KCString KCCommandLine::GetArg(const KCString& name, const KCString& defaultValue) const {
    const Option* option = Find(name);
    // An option given without a value yields its empty value, not the default.
    return option != nullptr ? option->value : defaultValue;
}

bool KCCommandLine::IsArgPresent(const KCString& name) const {
    return Find(name) != nullptr;
}

std::vector<KCString> KCCommandLine::OptionNames() const {
    std::vector<KCString> names;
    names.reserve(options_.size());
    for (const Option& option : options_) {
        names.push_back(option.name);
    }
    return names;
}

const KCCommandLine::Option* KCCommandLine::Find(const KCString& name) const {
    for (const Option& option : options_) {
        if (option.name.Compare(name, compareMode_) == 0) {
            return &option;
        }
    }
    return nullptr;
}
