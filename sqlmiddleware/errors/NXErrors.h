// The errors behind the SQL middleware's codes, kept so that a caller can
// ask for their texts afterwards:
//
//   NXLastErrors  five process-wide slots, one per operation that returns a
//                 handle instead of a code, each holding the error of the
//                 latest call of that operation (nothing after a success)
//   NXErrorISP    the error holder of every other operation; what it holds
//                 when it goes out of scope enters the history of the last
//                 64 errors
#ifndef SQLMIDDLEWARE_NXERRORS_H_
#define SQLMIDDLEWARE_NXERRORS_H_

#include <cstddef>

#include "KCString.h"
#include "SQLClient.h"
#include "WinTypes.h"

enum class NXLastErrorSlot : int {
    Connect = 0,
    SessionCreation = 1,
    SignalInstantiation = 2,
    TransactionStart = 3,
    CursorCreation = 4,
};
inline constexpr int kNXLastErrorSlotCount = 5;

// The slots are shared by every thread: each access holds their lock, so a
// reader gets the error whole, never one being replaced under it.
class NXLastErrors {
  public:
    // Replaces what a slot holds; a null error empties it.  Writers pass a
    // local error to their SQL client call and store it here afterwards.
    static void Set(NXLastErrorSlot slot, const SQLErrorPtr& error);
    static SQLErrorPtr Get(NXLastErrorSlot slot);
    // The code of the error a slot holds; 0 when it is empty.
    static LONG GetErrCode(NXLastErrorSlot slot);
};

class NXErrorISP {
  public:
    static constexpr std::size_t kHistorySize = 64;

    NXErrorISP() = default;
    // Records the error held, warnings included, then drops it.
    ~NXErrorISP();
    NXErrorISP(const NXErrorISP&) = delete;
    NXErrorISP& operator=(const NXErrorISP&) = delete;

    // The holder as the error out-parameter of an SQL client call.
    operator SQLErrorPtr&() { return error_; }
    SQLErrorI* get() const { return error_.get(); }
    SQLErrorI* operator->() const { return error_.get(); }
    explicit operator bool() const { return error_ != nullptr; }

    // Appends `error` to the history, dropping the oldest entry once it
    // holds kHistorySize.
    static void Record(const SQLErrorPtr& error);
    // The newest recorded error that is, or holds among its transaction
    // errors, an error of `code`; null when none is.
    static SQLErrorPtr FindInHistory(LONG code);
    static void ClearHistoryForTesting();

  private:
    SQLErrorPtr error_;
};

// A communication error of the SQL client: codes 6200 to 6299.
bool IsCommErr(const SQLErrorI& error);

// The error of an operation that failed although no server error said why:
// code -2, whose text is the client API's own.  A failure must carry a code,
// or the caller reads 0, "Successful completion".
SQLErrorPtr NXUndefinedError();

// The server's refusal of a name that its catalogue does not have (9011), in
// `words` ("Class Customer has no field nosuch"), for a name the middleware
// refuses before any statement holds it.
SQLErrorPtr NXUnknownNameError(const KCString& words);

// An error that makes a call fail: one that is set and is not a warning.
inline bool IsFailure(const SQLErrorI* error) {
    return error != nullptr && error->GetSeverity() != SQLErrorI::SEV_WARNING;
}

inline bool IsFailure(const SQLErrorPtr& error) {
    return IsFailure(error.get());
}

// The first error of `code` in depth-first order: `error` itself, then the
// search in each of its transaction errors in their order.  Null entries are
// passed over; null when nothing matches.
SQLErrorPtr FindInSubErrors(LONG code, SQLErrorI* error);

#endif  // SQLMIDDLEWARE_NXERRORS_H_
