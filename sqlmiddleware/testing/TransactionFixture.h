// What the transaction tests share: a session on the stand-in whose
// transaction statements answer, per transaction name, what the test set:
// the commit's reply (with notifications before it), whether the server
// still lists a transaction and with which flags, and the errors that the
// error download carries.  Executions are read back from the request record
// as lines of their parameters.
#ifndef SQLMIDDLEWARE_TESTS_TRANSACTIONFIXTURE_H_
#define SQLMIDDLEWARE_TESTS_TRANSACTIONFIXTURE_H_

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "NXApi.h"
#include "testing/SessionFixture.h"

namespace sqlmwtest {

inline constexpr char16_t kBeginText[] =
    u"BEGIN TRANSACTION :TrnName AS Version: :VersionFlag, ReadOnly: :ReadOnlyFlag, NoCommit: "
    u":NoCommitFlag, AllowNoCommit: :AllowNoCommitFlag, Persistent: :PersistentFlag, Private: "
    u":PrivateFlag, Protected: :ProtectedFlag, AdjustIfErrors: :AdjustIfErrors UNDER "
    u":UnderTrnName";
inline constexpr char16_t kCommitText[] =
    u"COMMIT TRANSACTION :TrnName OPTIONS PHASE: :Phase, WITHRESTART: :WithRestart, "
    u"PROGRESSION: :Progression";
inline constexpr char16_t kRollbackText[] = u"ROLLBACK TRANSACTION :TrnName";
inline constexpr char16_t kCloseText[] = u"CLOSE TRANSACTION :TrnName";
inline constexpr char16_t kDescribeText[] =
    u"CALL SetTrnDescription( TrnName: :TrnName, Description: :TrnDescr )";
inline constexpr char16_t kListText[] =
    u"CALL ListTransactions( DatabaseName: '', VersionOnly: false, TrnName: :TrnName )";
inline constexpr char16_t kErrorsText[] = u"CALL GetTrnErrors( TrnName: :TrnName )";

// The parameters of an execution as "Name=value" joined by blanks, in the
// statement's order; Booleans read 1 or 0.
std::string ParamLine(const standin::Request& execution);

// Waits for an asynchronous commit of `transaction` to end; gives what it
// answered.
int AsyncOutcome(NXTRNHDL_HDLS* transaction);

// Notifications of the server about a transaction.
standin::Notification Progression(const char16_t* transaction, LONG percent, const char16_t* text);
standin::Notification ErrorAdded(const char16_t* transaction, LONG number, LONG code,
                                 const char16_t* message, LONG severity,
                                 const char16_t* uniqueCode = u"", LONG objectId = 0);
standin::Notification ErrorDeleted(const char16_t* transaction, LONG number);

// The flags columns of the server's list of transactions, in its order.
struct ListedFlags {
    bool isVersion = false;
    bool isReadOnly = false;
    bool isNoCommit = false;
    bool isPrivate = false;
    bool isProtected = false;
    bool isLogging = false;
    bool isPersistent = false;
    bool isLocked = false;
};

// The calls of a commit's progress callback, kept for the whole process:
// the callback has no word of its own (its last argument is the
// transaction's handle).  Calls may come on any thread.
class ProgressRecorder {
  public:
    struct Call {
        SHORT percent;
        std::string text;
        INT complete;
        UserWord handle;
    };

    static void Callback(SHORT percent, const NXChar* text, INT complete, UserWord handle);
    static std::vector<Call> Calls();
    static void Clear();
    // Runs on each call after it is recorded; none when empty.
    static void OnEach(std::function<void(const Call&)> action);
};

class TransactionTest : public SessionTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    NXTRNHDL_HDLS* Root() const { return NXGetRootTrn(session_); }
    NXTRNHDL_HDLS* Start(NXTRNHDL_HDLS* parent, const char* name, LONG flags = 0) {
        return NXStartTransaction(parent, flags, Api(name));
    }

    // The executions of the prepared statement `text` since the log was
    // last cleared, each as its ParamLine.
    std::vector<std::string> Executions(const char16_t* text);
    // Every statement text executed since then, in order.
    std::vector<std::string> ExecutedTexts();

    // What the statement `text` (one of the texts above) answers for
    // `transaction` from now on; a plain success for any other.  The list of
    // transactions answers so only for a reply with an error.
    void Answer(const char16_t* text, const std::string& transaction, standin::Reply reply);
    // Runs before each commit's reply, on the stand-in's thread, with the
    // transaction's name.
    void BeforeCommitReply(std::function<void(const std::string&)> hook);
    // Whether the server lists `transaction`, and with which flags.
    void List(const std::string& transaction, ListedFlags flags = {});
    void Unlist(const std::string& transaction);

    NXSESSION_HDLS* session_ = nullptr;

  private:
    // A statement that answers as Answer said.
    standin::Statement Scripted(const char16_t* text);
    // The reply Answer set for the call, if any.
    bool FindAnswer(const KCString& text, const standin::Call& call, standin::Reply& reply);

    std::mutex mutex_;
    // By statement text (UTF-8) and transaction name.
    std::map<std::pair<std::string, std::string>, standin::Reply> answers_;
    std::function<void(const std::string&)> beforeCommitReply_;
    std::map<std::string, ListedFlags> listed_;
};

}  // namespace sqlmwtest

#endif  // SQLMIDDLEWARE_TESTS_TRANSACTIONFIXTURE_H_
