/*
 * Cuts the text in one pass from left to right, copying out the non-empty pieces.
 */
#include "KCTokenizer.h"

std::vector<KCString> KCTokenizer::Tokenize() const {
    std::vector<KCString> tokens;
    std::size_t from = 0;
    while (from < text_.length()) {
        std::size_t end = text_.FindFirstOf(separators_.view(), from);
        if (end == KCString::npos) {
            end = text_.length();
        }
        if (end > from) {
            tokens.push_back(text_.Mid(from, end - from));
        }
        // After the last piece this passes the length and ends the loop.
        from = end + 1;
    }
    return tokens;
}
