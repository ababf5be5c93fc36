// What the stand-in's text files (scripts and schemas) share: one line read
// word by word, numbers, value kinds and column flags by name, and the
// server settings that both kinds of file may give.
#ifndef TOOLS_VANTREL_STANDIN_SCRIPTWORDS_H_
#define TOOLS_VANTREL_STANDIN_SCRIPTWORDS_H_

#include <charconv>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

#include "SQLValue.h"
#include "ServerContext.h"

namespace standin {

// The words of one line.  A word runs to the next blank; double quotes
// inside it enclose blanks, and "" inside quotes stands for one quote.
class LineReader {
  public:
    explicit LineReader(std::string_view line) : line_(line) {}

    // False at the end of the line or for an unclosed quote.  `quoted` tells
    // whether any part of the word was quoted.
    bool Word(std::string& word, bool& quoted);
    bool Word(std::string& word) {
        bool quoted = false;
        return Word(word, quoted);
    }
    // The rest of the line without its surrounding blanks, as written.
    std::string Rest();
    bool AtEnd();

  private:
    void SkipBlanks();

    std::string_view line_;
    std::size_t pos_ = 0;
};

// Reads `in` line by line and hands each line's first word and its reader to
// `directive`; blank lines and lines whose first word begins with "#" are
// skipped.  False as soon as `directive` is; `line` counts the lines read.
bool ReadDirectives(
    std::istream& in, int& line,
    const std::function<bool(const std::string& keyword, LineReader& reader)>& directive);

// The whole of `text` as a decimal number of the type.
template <class Number>
bool ParseNumber(const std::string& text, Number& number) {
    const char* end = text.data() + text.size();
    auto [stop, failure] = std::from_chars(text.data(), end, number);
    return failure == std::errc() && stop == end;
}

// A value kind by its name (UNDEFINED, BOOL, ..., BLOB).
std::optional<SQLValueI::Kind> KindNamed(std::string_view name);
std::string_view KindName(SQLValueI::Kind kind);
// A column flag bit by its name (ID, FK, ENUM, MONEY).
std::optional<int> ColumnFlagNamed(std::string_view name);

// One value of `kind` from a word: a bare NULL is the null value.  False
// when the word is no value of the kind.
bool ValueFromWord(SQLValueI::Kind kind, const std::string& word, bool quoted, SQLValue& value);

enum class DirectiveResult { kNotMine, kDone, kMistake };
// The server settings: "server NAME", "version N", "instance N",
// "user NAME PASSWORD", "database NAME".  A mistake is described in
// *mistake.
DirectiveResult ServerDirective(const std::string& keyword, LineReader& reader,
                                StandinOptions& options, std::string* mistake);

}  // namespace standin

#endif  // TOOLS_VANTREL_STANDIN_SCRIPTWORDS_H_
