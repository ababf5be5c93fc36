// MessageTexts: the texts of the store's errors that a session met, by code,
// so that a client that holds only an error's code can ask for its text.
// The store words each error as it raises it; a code's text is that of its
// latest error, as the SQL road's client finds the text of a code among the
// errors it received.
//
// A transaction's errors that the face lists for a client (ListedError)
// keep their own words with the transaction (TransactionErrors), under what
// their records carry besides the code: the number and the unique code, by
// which the client asks for them.
//
// Thread-safe: a session's objects are called from any thread.
#ifndef TOOLS_VANTREL_STANDIN_DCOM_FACEMESSAGES_H_
#define TOOLS_VANTREL_STANDIN_DCOM_FACEMESSAGES_H_

#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "KCString.h"
#include "StandinTypes.h"
#include "WinTypes.h"

namespace standin::dcom {

// One error or warning of a transaction as a client reads it: those the
// store keeps for the transaction, numbered by the store, and the refusals
// of the statements run in it.
struct ListedError {
    LONG code = 0;
    LONG number = 0;
    // The store's: 0 an error, 1 a warning, 2 a graver one.
    int severity = 0;
    KCString uniqueCode;
    // The object it concerns; 0 for none.
    LONG objectId = 0;
    KCString text;
};

class MessageTexts {
  public:
    // Keeps the text of `error` and of every error it nests; an error
    // without a text leaves its code's text alone.
    void Keep(const Error& error);
    // The text of the latest error of `code`; empty when none had one.
    KCString Of(LONG code) const;

  private:
    void KeepLocked(const Error& error);

    mutable std::mutex mutex_;
    std::map<LONG, KCString> texts_;
};

// What the face keeps of one transaction for its client, for as long as any
// of the face's objects of that transaction lives: the refusals of the
// statements run in it, and the words of the errors listed for it.
class TransactionErrors {
  public:
    void AddRefusals(std::vector<ListedError> refusals);
    // Oldest first.
    std::vector<ListedError> Refusals() const;
    // The transaction ended with its refusals told.
    void ForgetRefusals();
    // Keeps the words of a listed error for the record that names it.
    void Keep(const ListedError& error);
    // The words of the listed error of that code, number and unique code;
    // empty when none was listed.
    KCString Words(LONG code, LONG number, const KCString& uniqueCode) const;

  private:
    using RecordKey = std::tuple<LONG, LONG, std::u16string>;

    mutable std::mutex mutex_;
    std::vector<ListedError> refusals_;
    std::map<RecordKey, KCString> words_;
};

}  // namespace standin::dcom

#endif  // TOOLS_VANTREL_STANDIN_DCOM_FACEMESSAGES_H_
