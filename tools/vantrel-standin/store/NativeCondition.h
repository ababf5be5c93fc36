// NativeCondition: a condition in the core library's native '@' form, as
// the object search message, a batch's reference and the DCOM face's calls
// carry it, read into a search condition of the dialect over one class.
//
// The form: "@@", the left length, "@", the left text, "@", the operator
// code, "@", the value kind, "@", the value, the term count, "@", then per
// term its conjunction, "@" and a whole condition in native form.  A value
// of kind 1 (string), 4 (pattern) or 5 (expression) is its length, "@", its
// text and "@"; any other value is its text and "@".  Operators: 1 <, 2 <=,
// 3 =, 4 !=, 5 >=, 6 > (for a pattern 3 matches, 4 does not).  Kinds: 0 the
// left text alone is the condition, 1 string, 2 number, 3 date (the stored
// integer), 4 pattern, 5 expression (a text of the condition language; one
// that reads as none is a string).  Conjunction 0 is OR, any other AND;
// terms combine from the left.
//
// The left text and an expression are texts of the clients' condition
// language (ConditionText.h), which holds what the form has no operator
// for: "NOT a = 1", "flag", "a IS NULL", "creditLimit * 2".  Names are
// written in brackets and every value becomes a parameter, so nothing of
// the text reaches the dialect as anything but names and values.
#ifndef TOOLS_VANTREL_STANDIN_STORE_NATIVECONDITION_H_
#define TOOLS_VANTREL_STANDIN_STORE_NATIVECONDITION_H_

#include <string>
#include <vector>

#include "KCString.h"
#include "Schema.h"
#include "StandinTypes.h"

namespace standin::store {

struct DialectCondition {
    KCString text;
    // The values of the text's parameters, by name.
    std::vector<BoundParam> params;
};

// The most units of a condition that the store reads: as many as one
// request to the server holds, two bytes a unit.  Whatever face it comes
// through, a longer one is one that the SQL service's clients refuse to
// send.
std::size_t LongestCondition();

// Lowers LongestCondition for the guard's life, so that tests reach it with
// short texts.
class ScopedLongestCondition {
  public:
    explicit ScopedLongestCondition(std::size_t units);
    ~ScopedLongestCondition();
    ScopedLongestCondition(const ScopedLongestCondition&) = delete;
    ScopedLongestCondition& operator=(const ScopedLongestCondition&) = delete;

  private:
    const std::size_t before_;
};

// Throws StoreFailure (kErrorUntranslatable) for a text that is no
// condition in native form, quoting it around where it stopped, and the
// refusal of a name that `cls` (of `schema`) does not have; 9017 for one
// longer than LongestCondition.
DialectCondition ReadNativeCondition(const KCString& native, const Class& cls,
                                     const Schema& schema);

// The SELECT of the dialect that finds the object a reference given by a
// condition refers to, among the objects of `from` (a class, or a class of
// a transaction, "{:TrnName}.Person"): of several, the first by record id
// of the least derived class among them, as the clients' own texts for such
// a reference ask.  One row, its record id; none when the condition finds
// none.
KCString ReferredObjectQuery(const KCString& from, const DialectCondition& condition);

// The condition as the condition language writes it ("code = "A""), for a
// message that names it; the native text itself when it reads as none.
std::string ReadableCondition(const KCString& native);

// A name of the dialect for a chain of names ("owner.name"): each segment
// in brackets, a class segment ("[Manager]") as "[<Manager>]".  Throws
// StoreFailure (kErrorUnknownName) for a text that is no such chain: an
// empty segment, or units other than those of names.
KCString DialectChain(const KCString& chain);

}  // namespace standin::store

#endif  // TOOLS_VANTREL_STANDIN_STORE_NATIVECONDITION_H_
