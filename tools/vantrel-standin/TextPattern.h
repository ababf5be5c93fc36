// TextPattern: a regular expression that must match the whole of a text, as
// the scripted engine and the service runs find a statement by its text.
//
// The texts come from clients, as long as a frame carries them.  The
// matcher steps through a text once, keeping the set of places the pattern
// may have reached: its time grows with the text's length times the
// pattern's size, its memory with the pattern's size alone, and nothing in
// it recurses over the text, so that no text can exhaust the server's stack.
//
// The language is a part of ECMAScript's, over characters (code points):
//
//   x          the character x, unless it is one of \ ^ $ . | ? * + ( ) [ {
//   \x         that character, for an x that is neither letter nor digit;
//              \t \n \r \f \v, \0, \xHH and \uHHHH the characters they name;
//              \d \w \s the digits, the word characters [A-Za-z0-9_] and
//              the blanks [ \t\n\r\f\v], \D \W \S what they leave out
//   .          any character, line ends too
//   [...]      one of the characters, ranges (a-z) and classes given;
//              [^...] one of none of them
//   (...)      a group, also written (?:...)
//   a|b        either
//   * + ?      none or more, one or more, none or one; {n}, {n,}, {n,m}
//              counted (at most kMaxCount); a ? after any of them changes
//              nothing, since only whether the whole text matches counts
//   ^ $        the start and the end of the text
//
// Backreferences, lookarounds and word boundaries are refused.
#ifndef TOOLS_VANTREL_STANDIN_TEXTPATTERN_H_
#define TOOLS_VANTREL_STANDIN_TEXTPATTERN_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

class TextPattern {
  public:
    // The largest count of a counted repetition.
    static constexpr int kMaxCount = 1000;
    // The deepest nesting of groups.
    static constexpr int kMaxNesting = 100;

    // The pattern written in `utf8`; null, with the reason in *why when it
    // is given, for a text that is no pattern of the language.
    static std::unique_ptr<const TextPattern> Compile(std::string_view utf8, std::string* why);

    ~TextPattern();
    TextPattern(const TextPattern&) = delete;
    TextPattern& operator=(const TextPattern&) = delete;

    // Whether the pattern matches all of `text` (UTF-16; a unit of no
    // character is a character of its own).
    bool MatchesWhole(std::u16string_view text) const;

    // The machine's parts, which the pattern's reader and writer build.
    enum class Op : unsigned char;
    struct CodeRange;
    struct Instruction;
    struct CharClass;

  private:
    TextPattern();

    // Adds to `places` the instruction `first` and every one reached from it
    // without reading a character, at `position` of a text of `length`
    // units.
    class Places;
    void Reach(Places& places, int first, std::size_t position, std::size_t length,
               std::vector<int>& pending) const;

    std::vector<Instruction> program_;
    std::vector<CharClass> classes_;
};

}  // namespace standin

#endif  // TOOLS_VANTREL_STANDIN_TEXTPATTERN_H_
