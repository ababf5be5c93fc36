// Step lines: what the host is told to do, one step a line.
//
// A step line is the step's name and its arguments, separated by blanks;
// "..." keeps blanks in an argument, and "" inside quotes is one quote.
// In a step file, blank lines and lines whose first word begins with "#"
// are passed over.
#ifndef TOOLS_ZTXHOST_STEPLINE_H_
#define TOOLS_ZTXHOST_STEPLINE_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ztxhost {

struct StepLine {
    std::string name;
    std::vector<std::string> arguments;
    // The line after the name, blanks around it dropped, quotes kept: for a
    // step that takes a text of its own syntax.
    std::string rest;
    // Where it came from, for messages ("line 3", "argument 2").
    std::string origin;
};

// The words of a line, quotes removed.  False with a message for a quote
// that is not closed.
bool SplitWords(const std::string& line, std::vector<std::string>* words, std::string* error);

// The offset of the first byte of `text` that no text given to the host
// may hold, or npos when there is none: a NUL byte, before which a value
// would be cut short where it is handed on, or a byte that begins no UTF-8
// character, which would reach the adapter as U+FFFD.
std::size_t FirstNoTextByte(std::string_view text);

// Why `text`, whose byte `at` FirstNoTextByte found, is no text, its bytes
// counted from `from`: "holds a NUL byte (its byte 3), which no text
// holds", "is not UTF-8 text: its byte 4 (0xE2) begins a character of 3
// bytes, but the text ends after 2 of them".
std::string NoTextWords(std::string_view text, std::size_t at, std::size_t from = 0);

// One step from a line; false with a message when the line is malformed.
// An empty line or a comment gives a step with an empty name.
bool ParseStepLine(const std::string& line, const std::string& origin, StepLine* step,
                   std::string* error);

// The steps of a file ("-": the standard input).
bool ReadStepFile(const std::string& path, std::vector<StepLine>* steps, std::string* error);

}  // namespace ztxhost

#endif  // TOOLS_ZTXHOST_STEPLINE_H_
