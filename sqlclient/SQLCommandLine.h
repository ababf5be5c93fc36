// SQLCommandLine: option strings made of entries separated by ";", each a
// key optionally followed by "=" and a value, as in
// "SimpleCursorFields=1;CommErrorToSessionCallback=1".
#ifndef SQLCLIENT_SQLCOMMANDLINE_H_
#define SQLCLIENT_SQLCOMMANDLINE_H_

#include <vector>

#include "KCString.h"

class SQLCommandLine {
  public:
    struct Arg {
        KCString name;
        KCString value;  // empty when the entry has no "="
    };

    // Every text parses: there is no quoting or escaping, blanks and tabs
    // around keys, "=" and values are dropped, empty entries are skipped, and
    // every entry is kept in the order of the text, duplicates included.
    explicit SQLCommandLine(const KCString& text);

    // Lookups take the first entry whose key matches, ignoring letter case.

    // The integer reading of the value, or `defaultValue` when absent.
    int GetArg(const KCString& key, int defaultValue) const;
    // The value, or `defaultValue` when absent.
    KCString GetArg(const KCString& key, const KCString& defaultValue) const;
    // Whether an entry matches, with or without a value.
    bool IsArgPresent(const KCString& key) const;

    const std::vector<Arg>& Args() const { return args_; }

  protected:
    const Arg* FindArg(const KCString& key) const;

  private:
    std::vector<Arg> args_;
};

#endif  // SQLCLIENT_SQLCOMMANDLINE_H_
