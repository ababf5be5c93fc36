/*
 * Registers a static callback with the watch's own address as the user word, which is how an event
 * finds its way back to the object. The lock guards the one stored text, written by the callback
 * and copied out by Failure, so the two may run on different threads.
 */
#include "CommFailureWatch.h"

#include "ApiText.h"
#include "NXApi.h"

namespace catalogue_example {

CommFailureWatch::CommFailureWatch() {
    NXRegisterEventCallback(nullptr, &CommFailureWatch::OnEvent, reinterpret_cast<UserWord>(this));
}

CommFailureWatch::~CommFailureWatch() {
    // Takes the callback away while the members still exist, since the registration holds this
    // object's address.
    NXRegisterEventCallback(nullptr, nullptr, 0);
}

std::optional<std::string> CommFailureWatch::Failure() const {
    std::lock_guard<std::mutex> guard(lock_);
    return failure_;
}

void CommFailureWatch::OnEvent(NXEvent* event, UserWord word) {
    // The process-wide callback hears errors only when they are
    // communication errors; server notifications are of no interest here.
    if (event == nullptr || event->type != NXEV_ERROR) {
        return;
    }
    std::string text;
    // The text is taken only from a first argument that is a string; otherwise the number stands
    // alone, as in "error 6201".
    if (event->argCount > 0 && event->args[0].type == NXFT_STRING) {
        text = Text(event->args[0].value.text);
    }
    auto* watch = reinterpret_cast<CommFailureWatch*>(word);
    std::lock_guard<std::mutex> guard(watch->lock_);
    if (!watch->failure_) {
        watch->failure_ =
            "error " + std::to_string(event->nativeNumber) + (text.empty() ? "" : ": " + text);
    }
}

}  // namespace catalogue_example
