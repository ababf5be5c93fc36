#include "DeltaFile.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "Printer.h"
#include "ZTXNoCase.h"

namespace ztxhost {

namespace {

std::string TrimmedLine(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return std::string();
    }
    return text.substr(first, text.find_last_not_of(" \t") + 1 - first);
}

}  // namespace

const char kKeptMarker[] = "# Kept by the delta:";

std::string PropertyNames(const ZTXCollection<ZTXProperty>& properties) {
    std::string names;
    for (const ZTXProperty& property : properties) {
        names += (names.empty() ? "" : ", ") + Utf8(property.Name());
    }
    return names;
}

bool ReadDeltaFile(const std::string& path, ZTXCollection<ZTXProperty>& properties,
                   std::string* error, DeltaFileLines* lines) {
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) {
        *error = path + ": is a folder, not a delta file";
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        *error = "the delta file " + path + " cannot be read";
        return false;
    }
    std::set<ZTXString, ZTXNoCase> given;
    bool kept = false;
    std::string line;
    for (int number = 1; std::getline(file, line); ++number) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const std::string where = path + ", line " + std::to_string(number) + ": ";
        if (TrimmedLine(line) == kKeptMarker) {
            kept = true;
            continue;
        }
        if (TrimmedLine(line).empty() || line.front() == '#') {
            continue;
        }
        const std::size_t equals = line.find('=');
        const std::string name = TrimmedLine(line.substr(0, equals));
        if (equals == std::string::npos || name.empty()) {
            *error = where + "\"" + line + "\" is not written NAME=VALUE";
            return false;
        }
        const ZTXString wide = Wide(name);
        if (properties.GetP(wide) == nullptr && !kept) {
            *error = where + "the adapter has no delta property \"" + name + "\"; it has " +
                     PropertyNames(properties);
            return false;
        }
        if (!given.insert(wide).second) {
            *error = where + "the delta property \"" + name + "\" is given twice";
            return false;
        }
        properties.Set(wide, ZTXData{std::u16string_view(Wide(line.substr(equals + 1)))});
        if (lines != nullptr) {
            (*lines)[wide] = number;
        }
    }
    if (file.bad()) {
        *error = "the delta file " + path + " cannot be read";
        return false;
    }
    if (given.empty()) {
        *error = "the delta file " + path + " holds no delta property";
        return false;
    }
    return true;
}

bool WriteDeltaFile(const std::string& path, const ZTXCollection<ZTXProperty>& properties,
                    const ZTXCollection<ZTXProperty>& declared, std::string* error) {
    std::ostringstream text;
    for (const bool declaredOnes : {true, false}) {
        bool marked = declaredOnes;
        for (const ZTXProperty& property : properties) {
            if ((declared.GetP(property.Name()) != nullptr) != declaredOnes) {
                continue;
            }
            const std::string value = Utf8(property.Value().AsString());
            if (value.find_first_of("\r\n") != std::string::npos) {
                *error = "the delta property \"" + Utf8(property.Name()) +
                         "\" holds a line break and cannot be written to " + path;
                return false;
            }
            if (!marked) {
                text << kKeptMarker << '\n';
                marked = true;
            }
            text << Utf8(property.Name()) << '=' << value << '\n';
        }
    }
    const std::string written = path + ".new";
    {
        std::ofstream file(written, std::ios::binary | std::ios::trunc);
        file << text.str();
        file.close();
        if (!file) {
            std::remove(written.c_str());
            *error = "the delta file " + path + " cannot be written";
            return false;
        }
    }
    if (std::rename(written.c_str(), path.c_str()) != 0) {
        std::remove(written.c_str());
        *error = "the delta file " + path + " cannot be replaced";
        return false;
    }
    return true;
}

}  // namespace ztxhost
