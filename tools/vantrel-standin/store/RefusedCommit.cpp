/*
 * Builds a statement whose handler answers a commit with a refusal and one notification for each
 * error supplied. The handler owns the supplier and calls it on each run, so the errors may differ
 * from commit to commit, and the numbering starts over because the counter is local to the run.
 */
#include "RefusedCommit.h"

#include <utility>

#include "TransactionNotifications.h"

namespace standin::store {

const char16_t kCommitStatementText[] =
    u"COMMIT TRANSACTION :TrnName OPTIONS PHASE: :Phase, WITHRESTART: :WithRestart, "
    u"PROGRESSION: :Progression";

Statement RefusedCommit(std::function<std::vector<PushedError>()> errors) {
    Statement commit;
    commit.handler = [errors = std::move(errors)](const Call& call) {
        // Without a TrnName parameter the name stays empty, and the notifications are made with
        // that.
        KCString name;
        for (const BoundParam& param : call.params) {
            if (param.name == KCString(u"TrnName")) {
                name = param.value.AsString(nullptr);
            }
        }
        Reply reply;
        reply.error = {kCommitRefused, 0, u"The commit is refused.", {}};
        LONG number = 0;
        for (const PushedError& error : errors()) {
            TransactionError pushed;
            pushed.number = ++number;
            pushed.code = 9100 + number;
            pushed.message = error.message;
            pushed.severity = error.severity;
            pushed.uniqueCode = u"check:" + KCString::FromInt(number);
            pushed.objectId = error.objectId;
            reply.notifications.push_back(ErrorAddedNotification(name, pushed));
        }
        return reply;
    };
    return commit;
}

}  // namespace standin::store
