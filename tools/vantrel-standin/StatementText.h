// How the stand-in reads the statement texts that a client sends: the form in
// which texts are compared, and the parameters that a text declares.
#ifndef TOOLS_VANTREL_STANDIN_STATEMENTTEXT_H_
#define TOOLS_VANTREL_STANDIN_STATEMENTTEXT_H_

#include <vector>

#include "KCString.h"

namespace standin {

// The text with every run of blanks (space, tab, CR, LF) outside quoted
// literals made one space, and leading and trailing blanks removed.  Literals
// are quoted with ' or " and hold a doubled quote as one; an unclosed literal
// runs to the end.  Literals keep their blanks: "a  b" and "a b" are different
// names.
KCString NormaliseStatement(const KCString& text);

// The names of the ":Name" tokens outside literals, in the order of their
// first appearance, each once.  A name begins with a letter or "_" and goes
// on with letters, digits and "_"; a ":" followed by anything else (a blank,
// as in "TrnName: :TrnName") declares nothing.
std::vector<KCString> ParameterNames(const KCString& text);

}  // namespace standin

#endif  // TOOLS_VANTREL_STANDIN_STATEMENTTEXT_H_
