// CommFailureWatch: listens to the client API's events for the whole process
// while it lives, and keeps the first communication error among them.  The
// catalogue entry points answer an empty list both for a class that has
// nothing and for a connection that broke on the way; the event tells the
// two apart.  One watch at a time: it holds the process-wide callback.
#ifndef TOOLS_CATALOGUE_EXAMPLE_COMMFAILUREWATCH_H_
#define TOOLS_CATALOGUE_EXAMPLE_COMMFAILUREWATCH_H_

#include <mutex>
#include <optional>
#include <string>

#include "NXApiTypes.h"

namespace catalogue_example {

class CommFailureWatch {
  public:
    CommFailureWatch();
    ~CommFailureWatch();
    CommFailureWatch(const CommFailureWatch&) = delete;
    CommFailureWatch& operator=(const CommFailureWatch&) = delete;

    // The first failure, as "error 6201: <its text>"; nullopt while none
    // came.
    std::optional<std::string> Failure() const;

  private:
    static void OnEvent(NXEvent* event, UserWord watch);

    mutable std::mutex lock_;
    std::optional<std::string> failure_;
};

}  // namespace catalogue_example

#endif  // TOOLS_CATALOGUE_EXAMPLE_COMMFAILUREWATCH_H_
