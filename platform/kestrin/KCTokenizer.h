// KCTokenizer: a text cut at every one of a set of separator characters.
#ifndef PLATFORM_KESTRIN_KCTOKENIZER_H_
#define PLATFORM_KESTRIN_KCTOKENIZER_H_

#include <vector>

#include "KCString.h"

class KCTokenizer {
  public:
    // Every unit of `separators` is a separator on its own.
    KCTokenizer(const KCString& text, const KCString& separators)
        : text_(text), separators_(separators) {}

    // The pieces between separators, in order.  Empty pieces (separators
    // side by side, or at either end) are left out; white space is kept.
    std::vector<KCString> Tokenize() const;

  private:
    KCString text_;
    KCString separators_;
};

#endif  // PLATFORM_KESTRIN_KCTOKENIZER_H_
