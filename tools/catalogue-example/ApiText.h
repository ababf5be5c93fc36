// Strings of the client API as this program uses them: the API is left in
// its narrow form, in which texts go in and come out as UTF-8.
#ifndef TOOLS_CATALOGUE_EXAMPLE_APITEXT_H_
#define TOOLS_CATALOGUE_EXAMPLE_APITEXT_H_

#include <string>
#include <vector>

#include "NXApi.h"
#include "NXApiTypes.h"

namespace catalogue_example {

inline const NXChar* Api(const std::string& text) {
    return reinterpret_cast<const NXChar*>(text.c_str());
}

// A text that the API returned; null reads as empty.
inline std::string Text(const NXChar* text) {
    return text != nullptr ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

// An array of texts that the API returned.
inline std::vector<std::string> Texts(const NXChar* const* texts, UINT count) {
    std::vector<std::string> result;
    for (UINT i = 0; i < count; ++i) {
        result.push_back(Text(texts[i]));
    }
    return result;
}

// A code that an entry point answered, with the API's text for it:
// "error 6201: Connection with the server has been lost.".
inline std::string Cause(int code) {
    const std::string text = Text(NXFormatMessage(nullptr, code, 0));
    return "error " + std::to_string(code) + (text.empty() ? "" : ": " + text);
}

}  // namespace catalogue_example

#endif  // TOOLS_CATALOGUE_EXAMPLE_APITEXT_H_
