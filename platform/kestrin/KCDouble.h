// KCDouble: a double under the core library's zero rule.
//
// While zeroValueOnAssign is set, a number whose magnitude lies below
// thePrecision is stored as 0.0 whenever a KCDouble is made or assigned from
// a double, so that rounding noise of money amounts does not survive as
// tiny non-zero values.  The rule is off by default: nothing is changed
// unless a program asks for it.  Both settings are process-wide and meant to
// be set once at start-up.
//
// The largest double and its negative are the null values of the SQL value
// model.  On the wire a KCDouble travels as its double.
#ifndef PLATFORM_KESTRIN_KCDOUBLE_H_
#define PLATFORM_KESTRIN_KCDOUBLE_H_

#include <cfloat>
#include <cmath>

class KCDouble {
  public:
    inline static bool zeroValueOnAssign = false;
    inline static double thePrecision = 1e-9;

    KCDouble() = default;
    explicit KCDouble(double value) : value_(ApplyZeroRule(value)) {}

    KCDouble& operator=(double value) {
        value_ = ApplyZeroRule(value);
        return *this;
    }

    double Value() const { return value_; }
    bool IsNull() const { return value_ == DBL_MAX || value_ == -DBL_MAX; }

    // The zero rule alone, for values copied between KCDoubles.
    static double ApplyZeroRule(double value) {
        return zeroValueOnAssign && std::fabs(value) < thePrecision ? 0.0 : value;
    }

    friend bool operator==(const KCDouble& a, const KCDouble& b) { return a.value_ == b.value_; }

  private:
    double value_ = 0.0;
};

#endif  // PLATFORM_KESTRIN_KCDOUBLE_H_
