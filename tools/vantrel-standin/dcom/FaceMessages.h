// MessageTexts: the texts of the store's errors that a session met, by code,
// so that a client that holds only an error's code can ask for its text.
// The store words each error as it raises it; a code's text is that of its
// latest error, as the SQL road's client finds the text of a code among the
// errors it received.
//
// Thread-safe: a session's objects are called from any thread.
#ifndef TOOLS_VANTREL_STANDIN_DCOM_FACEMESSAGES_H_
#define TOOLS_VANTREL_STANDIN_DCOM_FACEMESSAGES_H_

#include <map>
#include <mutex>

#include "KCString.h"
#include "StandinTypes.h"
#include "WinTypes.h"

namespace standin::dcom {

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

}  // namespace standin::dcom

#endif  // TOOLS_VANTREL_STANDIN_DCOM_FACEMESSAGES_H_
