// ConditionText: the clients' condition language, as the store reads it
// where a condition in native form carries it: the left side of a
// comparison, a value of the kind "expression", and a condition that is a
// text of its own ("NOT a = 1", "flag", "creditLimit * 2 > 9000").
//
// The language is the one the clients take from their users: OR, AND, NOT,
// the comparisons = != <> < > <= >=, the patterns % and /=, IS NULL, the
// operators + - * / and signs, field chains (a.b, a class segment
// [Order].total) with .AsText(), .Count(), .OldValue(),
// .Contains(condition), .Item(n) and .AsCondition(), numbers (12, .5,
// 1e+308), strings in double quotes, TRUE, FALSE, TO_DATE("text"),
// TO_DATE("format", "text"), TO_DATE(seconds), parentheses, and conditions
// in native form after "@@".
//
// It becomes a search condition of the dialect over one class, as the SQL
// road's clients write theirs: names in brackets, a name beside a
// comparison that names no field of the class a text, every value a
// parameter, a run of ANDs or ORs one run in one pair of parentheses.
#ifndef TOOLS_VANTREL_STANDIN_STORE_CONDITIONTEXT_H_
#define TOOLS_VANTREL_STANDIN_STORE_CONDITIONTEXT_H_

#include <cstddef>
#include <string_view>
#include <vector>

#include "KCString.h"
#include "SQLValue.h"
#include "Schema.h"
#include "StandinTypes.h"

namespace standin::store {

// What the texts of one condition share while they are read: the schema,
// the values given so far (the parameters of the condition's dialect) and
// how deeply the texts nest.
class ConditionScope {
  public:
    // Deeper nesting is refused rather than read on the stack.
    static constexpr int kMaxDepth = 1200;

    explicit ConditionScope(const Schema& schema) : schema_(schema) {}

    const Schema& GetSchema() const { return schema_; }

    // The parameter that holds `value`: ":NativeValue" and its number.
    KCString Param(SQLValue value);
    std::size_t ParamCount() const { return params_.size(); }
    // Forgets the values given after the first `count`.
    void DropParams(std::size_t count) { params_.resize(count); }
    std::vector<BoundParam> TakeParams() { return std::move(params_); }

    // One level deeper while it lives; refused with the words of `what`
    // past kMaxDepth.
    class Deeper {
      public:
        explicit Deeper(ConditionScope& scope);
        ~Deeper() { --scope_.depth_; }
        Deeper(const Deeper&) = delete;
        Deeper& operator=(const Deeper&) = delete;

      private:
        ConditionScope& scope_;
    };

  private:
    const Schema& schema_;
    std::vector<BoundParam> params_;
    int depth_ = 0;
};

// The dialect of `text`, a condition over `cls`.  Throws StoreFailure
// (kErrorUntranslatable) quoting the text around where it stopped when it
// reads as none, or the refusal of a name the class does not have.
KCString ConditionTextSql(const KCString& text, const Class& cls, ConditionScope& scope);

// The native form that begins at `pos` of `text`, just after its "@@";
// `pos` moves past it.  Throws StoreFailure (kErrorUntranslatable) quoting
// the form around where it stopped when it is malformed.
KCString NativeConditionAt(std::u16string_view text, std::size_t& pos, const Class& cls,
                           ConditionScope& scope);

// A chain of names as the dialect writes it: each name in brackets, a
// class segment ("[Manager]") as "[<Manager>]".
KCString DialectNames(const std::vector<KCString>& chain);

}  // namespace standin::store

#endif  // TOOLS_VANTREL_STANDIN_STORE_CONDITIONTEXT_H_
