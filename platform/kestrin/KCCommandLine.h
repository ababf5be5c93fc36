// KCCommandLine: reads options out of a command-line style text such as
//     /LogFile:"/var/log/api-%s.log" -UseCOM
//
// The text is split into words at blanks (space, tab); a stretch between
// double quotes keeps its blanks, and the quotes themselves are dropped.  A
// word that begins with one of the switch characters is an option: its name
// runs up to the first value separator, its value is the rest of the word
// (empty when there is no separator).  Any other word, a first word
// included, is a plain argument that lookups pass over, so a text may or
// may not begin with a program name.  A switch with no value is written as
// the bare option, e.g. "/UseCOM".  When an option is given twice the first
// one counts.
#ifndef PLATFORM_KESTRIN_KCCOMMANDLINE_H_
#define PLATFORM_KESTRIN_KCCOMMANDLINE_H_

#include <string_view>
#include <vector>

#include "KCString.h"

class KCCommandLine {
  public:
    // Option names are compared exactly when `caseSensitive` is set, else
    // with KCString::kNoCase.
    KCCommandLine(const KCString& line, std::u16string_view switchChars,
                  std::u16string_view separators, bool caseSensitive);

    // The value of option `name`, or `defaultValue` when it is absent.
    KCString GetArg(const KCString& name, const KCString& defaultValue) const;
    // Whether option `name` is given, with or without a value.
    bool IsArgPresent(const KCString& name) const;
    // The names of the options in the order given, repeats included.
    std::vector<KCString> OptionNames() const;
    // The words that are no option, in order.
    const std::vector<KCString>& PlainWords() const { return plainWords_; }

  private:
    struct Option {
        KCString name;
        KCString value;
    };

    const Option* Find(const KCString& name) const;

    std::vector<Option> options_;
    std::vector<KCString> plainWords_;
    int compareMode_;
};

#endif  // PLATFORM_KESTRIN_KCCOMMANDLINE_H_
