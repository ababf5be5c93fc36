// A condition handle that a call takes over: held from the lookup on and
// released when the call ends, however it ends, so that a failure thrown
// by the server's call loses no handle.
#ifndef COMMIDDLEWARE_CONDITION_TAKENCONDITION_H_
#define COMMIDDLEWARE_CONDITION_TAKENCONDITION_H_

#include <utility>

#include "KCSmartPtr.h"
#include "condition/APICondition.h"

class TakenCondition {
  public:
    explicit TakenCondition(KCSmartPtr<APICondition> condition)
        : condition_(std::move(condition)) {}
    ~TakenCondition() {
        if (condition_) {
            condition_->FreeHandle();
        }
    }
    TakenCondition(const TakenCondition&) = delete;
    TakenCondition& operator=(const TakenCondition&) = delete;

    APICondition* operator->() const { return condition_.get(); }

  private:
    KCSmartPtr<APICondition> condition_;
};

#endif  // COMMIDDLEWARE_CONDITION_TAKENCONDITION_H_
