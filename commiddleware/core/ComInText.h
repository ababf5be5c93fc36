// A string argument of a COM entry point as the row's call receives it.
#ifndef COMMIDDLEWARE_CORE_COMINTEXT_H_
#define COMMIDDLEWARE_CORE_COMINTEXT_H_

#include "KCString.h"
#include "NXApiTypes.h"

class ComInText {
  public:
    // Wide mode keeps the caller's text.  Narrow mode decodes the UTF-8
    // bytes (invalid sequences become U+FFFD) into a copy on the heap, never
    // on the stack, so that no argument, however long, can exhaust the
    // caller's stack.  A null text stays null.
    explicit ComInText(const NXChar* text);

    const NXChar* get() const;

  private:
    const NXChar* text_;
    bool copied_ = false;
    KCString copy_;
};

#endif  // COMMIDDLEWARE_CORE_COMINTEXT_H_
