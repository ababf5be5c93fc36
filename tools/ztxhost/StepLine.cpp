/*
 * Turns lines of text into steps, read from a file, the standard input or handed in singly.
 * ReadStepFile picks the source and ReadSteps passes each line with its origin to ParseStepLine,
 * which splits it into words, refuses bytes that are no text and fills in the step. The first bad
 * line ends the reading: its message goes back through `error`, while the steps before it stay in
 * the caller's vector. Nothing is carried from one line to the next, so a quote must close on the
 * line it opens.
 */
#include "StepLine.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "KCString.h"

namespace ztxhost {

namespace {

bool IsBlank(char c) {
    // The carriage return counts as a blank so that lines ending in CR LF do not leave one on
    // their last word.
    return c == ' ' || c == '\t' || c == '\r';
}

std::string Trimmed(const std::string& text) {
    std::size_t first = 0;
    while (first < text.size() && IsBlank(text[first])) {
        ++first;
    }
    // Stops at `first`, so a text of blanks alone gives an empty string.
    std::size_t last = text.size();
    while (last > first && IsBlank(text[last - 1])) {
        --last;
    }
    return text.substr(first, last - first);
}

bool ReadSteps(std::istream& in, const std::string& path, std::vector<StepLine>* steps,
               std::string* error) {
    std::string line;
    // Passed over lines are counted too, so the number in a message is the line's place in the
    // file.
    for (int number = 1; std::getline(in, line); ++number) {
        StepLine step;
        if (!ParseStepLine(line, path + ", line " + std::to_string(number), &step, error)) {
            return false;
        }
        // An empty name marks a blank line or a comment.
        if (!step.name.empty()) {
            steps->push_back(std::move(step));
        }
    }
    return true;
}

// What of a step's words is no text, and from which byte; empty when all
// of them are.
std::string NoText(const std::vector<std::string>& words) {
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        const std::size_t at = FirstNoTextByte(word);
        if (at == std::string::npos) {
            continue;
        }
        std::string what = i == 0 ? "the step's name" : "argument " + std::to_string(i);
        std::size_t from = 0;
        const std::size_t equals = word.find('=');
        // The value is named apart only when the "=" lies before the bad byte, so the quoted name
        // is itself good text. For "AB=x" followed by 0xE9, `at` is 4 and `from` is 3, and the
        // message speaks of byte 2 of the value of AB.
        if (i > 0 && equals != std::string::npos && equals > 0 && equals < at) {
            what = "the value of " + word.substr(0, equals);
            from = equals + 1;
        }
        return what + " " + NoTextWords(word, at, from);
    }
    return std::string();
}

// "0xE9".
std::string ByteText(unsigned char byte) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

// Why the bytes of `text` from `at`, where UTF-8 text stops, read as no
// character; `number` is the byte's number as the message counts it.
std::string WhyNoCharacter(std::string_view text, std::size_t at, std::size_t number) {
    // Read as unsigned, because a signed char would make bytes from 0x80 up negative and upset the
    // range tests.
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    // 0x80 to 0xBF only continue a character, 0xC0 and 0xC1 could only begin overlong forms, and
    // leads above 0xF4 lie beyond the last character.
    if (lead < 0xC2 || lead > 0xF4) {
        return "begins no character";
    }
    // After some leads, a second byte that goes on with them all the same
    // gives what is no character.
    if (at + 1 < text.size()) {
        const unsigned char second = byte(at + 1);
        // Three bytes are for U+0800 and up, four for U+10000 and up; these second bytes would
        // give a smaller number.
        if ((lead == 0xE0 && second >= 0x80 && second < 0xA0) ||
            (lead == 0xF0 && second >= 0x80 && second < 0x90)) {
            return "begins a character written in more bytes than it takes (an overlong form)";
        }
        if (lead == 0xED && second >= 0xA0 && second <= 0xBF) {
            return "begins the form of a surrogate (U+D800 to U+DFFF), which is no character";
        }
        if (lead == 0xF4 && second >= 0x90 && second <= 0xBF) {
            return "begins a number beyond U+10FFFF, the last character";
        }
    }
    // Relies on the lead's range checked above: 0xE2 gives 3.
    const std::size_t length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const std::string begins = "begins a character of " + std::to_string(length) + " bytes, but ";
    for (std::size_t i = 1; i < length; ++i) {
        if (at + i >= text.size()) {
            return begins + "the text ends after " + std::to_string(i) + " of them";
        }
        if ((byte(at + i) & 0xC0) != 0x80) {
            return begins + "its byte " + std::to_string(number + i) + " (" +
                   ByteText(byte(at + i)) + ") does not go on with it";
        }
    }
    return "begins no character";
}

}  // namespace

std::size_t FirstNoTextByte(std::string_view text) {
    // npos is the greatest std::size_t, so min gives the earlier find, and npos only when both
    // searches find nothing.
    return std::min(text.find('\0'), KCString::FirstInvalidUTF8(text));
}

std::string NoTextWords(std::string_view text, std::size_t at, std::size_t from) {
    // Counts from 1; `from` must not be beyond `at`, or the subtraction wraps.
    const std::size_t number = at - from + 1;
    // NUL is valid UTF-8, so it needs words of its own.
    if (text[at] == '\0') {
        return "holds a NUL byte (its byte " + std::to_string(number) + "), which no text holds";
    }
    return "is not UTF-8 text: its byte " + std::to_string(number) + " (" +
           ByteText(static_cast<unsigned char>(text[at])) + ") " + WhyNoCharacter(text, at, number);
}

bool SplitWords(const std::string& line, std::vector<std::string>* words, std::string* error) {
    words->clear();
    std::string word;
    // Kept apart from `word` being empty, so that "" counts as an empty argument.
    bool inWord = false;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c != '"') {
                word += c;
            } else if (i + 1 < line.size() && line[i + 1] == '"') {
                // A doubled quote gives one and the second is skipped: "a""b" in quotes reads as
                // a"b.
                word += '"';
                ++i;
            } else {
                // Closing a quote does not end the word; text right after it is joined on.
                quoted = false;
            }
        } else if (c == '"') {
            quoted = true;
            inWord = true;
        } else if (IsBlank(c)) {
            if (inWord) {
                words->push_back(std::move(word));
                // A moved-from string has no promised content, so it is cleared before reuse.
                word.clear();
                inWord = false;
            }
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quoted) {
        *error = "a quote is not closed";
        return false;
    }
    // The last word has no blank after it to push it.
    if (inWord) {
        words->push_back(std::move(word));
    }
    return true;
}

bool ParseStepLine(const std::string& line, const std::string& origin, StepLine* step,
                   std::string* error) {
    *step = StepLine();
    step->origin = origin;
    std::vector<std::string> words;
    if (!SplitWords(line, &words, error)) {
        *error = origin + ": " + *error;
        return false;
    }
    // The empty test guards the look at the first character.
    if (words.empty() || (!words.front().empty() && words.front().front() == '#')) {
        return true;
    }
    // Refused here, since ReadSteps would take the empty name for a blank line and drop the step
    // silently.
    if (words.front().empty()) {
        *error = origin + ": a step has no name";
        return false;
    }
    // Comes after the comment test, so comments may hold any bytes.
    if (const std::string noText = NoText(words); !noText.empty()) {
        *error = origin + ": " + noText;
        return false;
    }
    step->name = words.front();
    step->arguments.assign(words.begin() + 1, words.end());
    // Blanks in front must go first, or the search below would stop before the name.
    const std::string trimmed = Trimmed(line);
    const std::size_t afterName = trimmed.find_first_of(" \t");
    step->rest =
        afterName == std::string::npos ? std::string() : Trimmed(trimmed.substr(afterName));
    return true;
}

bool ReadStepFile(const std::string& path, std::vector<StepLine>* steps, std::string* error) {
    if (path == "-") {
        return ReadSteps(std::cin, "standard input", steps, error);
    }
    // A folder opens as a stream that reads nothing: the run would end at
    // once with nothing done and nothing said.
    std::error_code ignored;
    // With an error code nothing is thrown; a path that does not exist gives false and is reported
    // by the open below.
    if (std::filesystem::is_directory(path, ignored)) {
        *error = path + ": is a folder, not a file of steps";
        return false;
    }
    std::ifstream file(path);
    if (!file) {
        *error = path + ": cannot be read";
        return false;
    }
    return ReadSteps(file, path, steps, error);
}

}  // namespace ztxhost
