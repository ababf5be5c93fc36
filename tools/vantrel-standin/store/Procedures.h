// The procedures a CALL reaches, by name: each declares the columns it
// answers (known when the text is prepared) and runs against the store.
// The catalogue, transaction and server procedures register here; later
// parts of the store add theirs the same way.
#ifndef TOOLS_VANTREL_STANDIN_STORE_PROCEDURES_H_
#define TOOLS_VANTREL_STANDIN_STORE_PROCEDURES_H_

#include <functional>
#include <memory>
#include <vector>

#include "KCString.h"
#include "SQLValue.h"
#include "StandinTypes.h"

namespace standin::store {

class ProcedureCall;

struct Procedure {
    KCString name;
    // The names of the arguments it takes; others are refused when the text
    // is prepared.
    std::vector<KCString> arguments;
    std::vector<Column> columns;
    // Runs one call; throws StoreFailure to refuse it.
    std::function<void(ProcedureCall&)> run;
};

class ProcedureTable {
  public:
    // Finds what runs a CALL of a bracketed name: a signal's
    // ("CALL [S](...)") or a service's ("CALL {:TrnName}.[S](...)"); null
    // when nothing does.  The procedure it gives must outlive the store.
    using BracketedFinder = std::function<const Procedure*(const KCString& name)>;

    // A later procedure of the same name (letter case aside) replaces an
    // earlier one.
    void Add(Procedure procedure);
    const Procedure* Find(const KCString& name) const;

    // Without a finder, CALLs of bracketed names are refused.
    void SetBracketed(BracketedFinder finder) { bracketed_ = std::move(finder); }
    bool HasBracketed() const { return static_cast<bool>(bracketed_); }
    const Procedure* FindBracketed(const KCString& name) const {
        return bracketed_ ? bracketed_(name) : nullptr;
    }

  private:
    std::vector<std::unique_ptr<Procedure>> procedures_;
    BracketedFinder bracketed_;
};

}  // namespace standin::store

#endif  // TOOLS_VANTREL_STANDIN_STORE_PROCEDURES_H_
