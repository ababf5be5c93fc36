// Translator: the server's SQL dialect turned into SQLite's SQL and the
// store's steps (Program.h).
//
// A class in a FROM is read through its view, so that its descendants come
// along; a FROM path follows references (a field), links (a local index,
// through the NN link class for an NN link) and classes in angle brackets,
// each element joined to the one before it.  The first element is named
// SQLIndexChain1 (the next SQLIndexChain2, ...), is also named by its
// class, and the last takes the FROM's alias; names without a qualifier
// are fields of the last element.  A dotted name follows references from a
// field to the referenced object's fields.  In a subquery, a path whose
// first element the WHERE does not name starts at the enclosing query's
// object.
//
// Names are checked against the schema and written quoted; values (the
// client's parameters and the text's constants alike) are bound, never
// written into the SQLite text.  A text the translator cannot translate is
// refused with an error that says why, never guessed at.
#ifndef TOOLS_VANTREL_STANDIN_STORE_TRANSLATOR_H_
#define TOOLS_VANTREL_STANDIN_STORE_TRANSLATOR_H_

#include "KCString.h"
#include "Procedures.h"
#include "Program.h"
#include "Schema.h"
#include "StoreLayout.h"

namespace standin::store {

class Translator {
  public:
    Translator(const Schema& schema, const StoreLayout& layout, const ProcedureTable& procedures)
        : schema_(schema), layout_(layout), procedures_(procedures) {}

    // Throws StoreFailure (untranslatable text, unknown name).
    Program Translate(const KCString& text) const;

  private:
    Program TranslateHere(const KCString& text) const;

    const Schema& schema_;
    const StoreLayout& layout_;
    const ProcedureTable& procedures_;
};

}  // namespace standin::store

#endif  // TOOLS_VANTREL_STANDIN_STORE_TRANSLATOR_H_
