#include "StepLine.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "KCString.h"

namespace ztxhost {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

std::string Trimmed(const std::string& text) {
    std::size_t first = 0;
    while (first < text.size() && IsBlank(text[first])) {
        ++first;
    }
    std::size_t last = text.size();
    while (last > first && IsBlank(text[last - 1])) {
        --last;
    }
    return text.substr(first, last - first);
}

bool ReadSteps(std::istream& in, const std::string& path, std::vector<StepLine>* steps,
               std::string* error) {
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        StepLine step;
        if (!ParseStepLine(line, path + ", line " + std::to_string(number), &step, error)) {
            return false;
        }
        if (!step.name.empty()) {
            steps->push_back(std::move(step));
        }
    }
    return true;
}

// What of a step's words is not UTF-8 text, and from which byte; empty
// when all of them are.  The adapter is given text, and bytes that read as
// no character would reach it, and its store, as U+FFFD.
std::string NotUtf8(const std::vector<std::string>& words) {
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        const std::size_t invalid = KCString::FirstInvalidUTF8(word);
        if (invalid == std::string::npos) {
            continue;
        }
        std::string what = i == 0 ? "the step's name" : "argument " + std::to_string(i);
        std::size_t from = 0;
        const std::size_t equals = word.find('=');
        if (i > 0 && equals != std::string::npos && equals > 0 && equals < invalid) {
            what = "the value of " + word.substr(0, equals);
            from = equals + 1;
        }
        return what + " " + NotUtf8Words(word, invalid, from);
    }
    return std::string();
}

}  // namespace

std::string NotUtf8Words(const std::string& text, std::size_t invalid, std::size_t from) {
    char byte[8];
    std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(text[invalid]));
    return "is not UTF-8 text: its byte " + std::to_string(invalid - from + 1) + " (" + byte +
           ") begins no character";
}

bool SplitWords(const std::string& line, std::vector<std::string>* words, std::string* error) {
    words->clear();
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c != '"') {
                word += c;
            } else if (i + 1 < line.size() && line[i + 1] == '"') {
                word += '"';
                ++i;
            } else {
                quoted = false;
            }
        } else if (c == '"') {
            quoted = true;
            inWord = true;
        } else if (IsBlank(c)) {
            if (inWord) {
                words->push_back(std::move(word));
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
    if (words.empty() || (!words.front().empty() && words.front().front() == '#')) {
        return true;
    }
    if (words.front().empty()) {
        *error = origin + ": a step has no name";
        return false;
    }
    if (const std::string notUtf8 = NotUtf8(words); !notUtf8.empty()) {
        *error = origin + ": " + notUtf8;
        return false;
    }
    step->name = words.front();
    step->arguments.assign(words.begin() + 1, words.end());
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
