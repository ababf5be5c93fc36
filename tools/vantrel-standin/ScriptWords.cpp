/*
 * Turns the text of script lines into words, numbers, kinds, values and server settings.
 * ReadDirectives drives the work: for each line it makes a LineReader, takes the first word as
 * keyword and passes both to a callback, which reads on from where the keyword ended.
 * ServerDirective can serve such a callback, filling the options or answering that the keyword
 * belongs to someone else. A reader only moves forward and holds a view of its line, so it must
 * not outlive that line's string.
 */
#include "ScriptWords.h"

#include <array>
#include <utility>

namespace standin {

namespace {

// Indexed by the numeric value of the kind: KindNamed casts the index to a kind and KindName goes
// the other way, so the order must follow the enumeration.
constexpr std::array<std::string_view, SQLValueI::kKindCount> kKindNames = {
    "UNDEFINED", "BOOL",    "INT",        "UINT",         "LONG",     "ULONG",      "INT64",
    "UINT64",    "DOUBLE",  "KCDOUBLE",   "KCDATEEX",     "KCTIMEEX", "KCDATETIME", "KCDATETIMEEX",
    "KCSTRING",  "OBJECTP", "KCDURATION", "KCDURATIONEX", "BLOB"};

constexpr std::array<std::pair<std::string_view, int>, 4> kFlagNames = {
    {{"ID", kColumnID}, {"FK", kColumnFK}, {"ENUM", kColumnEnum}, {"MONEY", kColumnMoney}}};

bool IsScriptBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

// Quotes may open and close in the middle of a word: a"b c"d gives ab cd, and "a""b" gives a"b. A
// bare pair of quotes gives an empty word and still returns true, which is how an empty value
// differs from the end of the line.
bool LineReader::Word(std::string& word, bool& quoted) {
    SkipBlanks();
    word.clear();
    quoted = false;
    if (pos_ >= line_.size()) {
        return false;
    }
    bool inQuotes = false;
    while (pos_ < line_.size() && (inQuotes || !IsScriptBlank(line_[pos_]))) {
        const char c = line_[pos_++];
        if (c != '"') {
            word += c;
        } else if (!inQuotes) {
            inQuotes = quoted = true;
        } else if (pos_ < line_.size() && line_[pos_] == '"') {
            word += '"';
            ++pos_;
        } else {
            inQuotes = false;
        }
    }
    return !inQuotes;
}

// Quotes are not interpreted here, so they stay in the result. The reader is at its end
// afterwards.
std::string LineReader::Rest() {
    SkipBlanks();
    std::string_view rest = line_.substr(pos_);
    while (!rest.empty() && IsScriptBlank(rest.back())) {
        rest.remove_suffix(1);
    }
    pos_ = line_.size();
    return std::string(rest);
}

bool LineReader::AtEnd() {
    SkipBlanks();
    return pos_ >= line_.size();
}

void LineReader::SkipBlanks() {
    while (pos_ < line_.size() && IsScriptBlank(line_[pos_])) {
        ++pos_;
    }
}

bool ReadDirectives(
    std::istream& in, int& line,
    const std::function<bool(const std::string& keyword, LineReader& reader)>& directive) {
    std::string text;
    while (std::getline(in, text)) {
        // Counted before the callback runs, so that after a false return `line` is the number of
        // the line that failed.
        ++line;
        LineReader reader(text);
        std::string keyword;
        if (!reader.Word(keyword) || keyword.front() == '#') {
            continue;
        }
        if (!directive(keyword, reader)) {
            return false;
        }
    }
    return true;
}

std::optional<SQLValueI::Kind> KindNamed(std::string_view name) {
    for (std::size_t i = 0; i < kKindNames.size(); ++i) {
        if (kKindNames[i] == name) {
            return static_cast<SQLValueI::Kind>(i);
        }
    }
    return std::nullopt;
}

// A kind out of range gives "?" rather than an index past the table.
std::string_view KindName(SQLValueI::Kind kind) {
    return SQLValueI::IsValidKind(kind) ? kKindNames[kind] : std::string_view("?");
}

std::optional<int> ColumnFlagNamed(std::string_view name) {
    for (const auto& [flagName, bit] : kFlagNames) {
        if (flagName == name) {
            return bit;
        }
    }
    return std::nullopt;
}

bool ValueFromWord(SQLValueI::Kind kind, const std::string& word, bool quoted, SQLValue& value) {
    value = SQLValue(kind);
    // Only the bare word is null; "NULL" in quotes goes on to FromString as four letters. The
    // value got its kind first, so a null still carries the kind of its column.
    if (!quoted && word == "NULL") {
        value.SetNull(true);
        return true;
    }
    return value.FromString(KCString::FromUTF8(word), nullptr);
}

// kNotMine leaves the options and *mistake untouched, so the caller can try its own keywords with
// the same reader. `mistake` must not be null, since a failure writes through it.
DirectiveResult ServerDirective(const std::string& keyword, LineReader& reader,
                                StandinOptions& options, std::string* mistake) {
    auto fail = [mistake](std::string what) {
        *mistake = std::move(what);
        return DirectiveResult::kMistake;
    };
    std::string word;
    if (keyword == "server") {
        // Takes the rest of the line, so a server name may hold blanks without quotes.
        options.serverName = KCString::FromUTF8(reader.Rest());
        return options.serverName.empty() ? fail("\"server\" wants a name")
                                          : DirectiveResult::kDone;
    }
    if (keyword == "version") {
        // ParseNumber wants the whole word: 13 passes, 13x does not, because parsing stops before
        // the end.
        return reader.Word(word) && ParseNumber(word, options.protocolVersion)
                   ? DirectiveResult::kDone
                   : fail("\"version\" wants a number");
    }
    if (keyword == "instance") {
        return reader.Word(word) && ParseNumber(word, options.instanceId)
                   ? DirectiveResult::kDone
                   : fail("\"instance\" wants a number");
    }
    if (keyword == "user") {
        std::string name;
        std::string password;
        if (!reader.Word(name) || !reader.Word(password)) {
            return fail("\"user\" wants a name and a password");
        }
        // Each "user" line adds one more user. An empty password is written as a pair of quotes.
        options.users.push_back(User{KCString::FromUTF8(name), KCString::FromUTF8(password)});
        return DirectiveResult::kDone;
    }
    if (keyword == "database") {
        if (!reader.Word(word)) {
            return fail("\"database\" wants a name");
        }
        options.databases.push_back(KCString::FromUTF8(word));
        return DirectiveResult::kDone;
    }
    return DirectiveResult::kNotMine;
}

}  // namespace standin
