// KCErrorID: names the reason a core-library operation failed.
//
// The null id (number 0) means success, so a caller tests a result with
// IsNull().  Message numbers of a message source are ids too; the core
// library's own conversions use the small numbers below, which no message
// file of the system uses.
#ifndef PLATFORM_KESTRIN_KCERRORID_H_
#define PLATFORM_KESTRIN_KCERRORID_H_

#include "WinTypes.h"

class KCErrorID {
  public:
    constexpr KCErrorID() = default;
    constexpr explicit KCErrorID(LONG number) : number_(number) {}

    static const KCErrorID null;

    constexpr bool IsNull() const { return number_ == 0; }
    constexpr LONG Number() const { return number_; }

    friend constexpr bool operator==(KCErrorID a, KCErrorID b) = default;

  private:
    LONG number_ = 0;
};

inline constexpr KCErrorID KCErrorID::null{};

// A text that does not read as a date, time or date-time in the form asked.
inline constexpr KCErrorID kcErrBadDateTimeText{1};
// A date, time or date-time that the target type cannot hold.
inline constexpr KCErrorID kcErrDateTimeOutOfRange{2};
// A date-time format with a specifier the core library does not know.
inline constexpr KCErrorID kcErrBadDateTimeFormat{3};

#endif  // PLATFORM_KESTRIN_KCERRORID_H_
