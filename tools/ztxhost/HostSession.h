// HostSession: what the host holds while it runs steps: the adapter library,
// its adapter and version information, and the connection the steps work
// on, with the streams it writes to.
//
// Steps report through Fail (a message on the error stream) and the global
// error list, which the session prints after every step.
#ifndef TOOLS_ZTXHOST_HOSTSESSION_H_
#define TOOLS_ZTXHOST_HOSTSESSION_H_

#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "TerminalSecret.h"
#include "ZTXAdapter.h"
#include "ZTXAdapterLibrary.h"
#include "ZTXConnection.h"
#include "ZTXObject.h"
#include "ZTXStatus.h"
#include "ZTXTransaction.h"
#include "ZTXVersionInfo.h"

namespace ztxhost {

class HostSession {
  public:
    // A server that stops answering is given this long per request before
    // a step gives up; the client API itself would wait for ever.
    static constexpr long kDefaultTimeoutMs = 30000;
    // The environment variable that holds the password when no file gives it.
    static constexpr char kSecretVariable[] = "ZTXHOST_PASSWORD";

    HostSession(std::ostream& out, std::ostream& err);
    // Releases the connection and the adapter, then unloads the library.
    ~HostSession();
    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;

    // Reads the library's version information from its file, loads it and
    // makes its adapter; false after saying why on the error stream.
    bool Load(const std::string& path);

    std::ostream& Out() { return out_; }
    // The file descriptor that Out() writes to; -1 when it writes to none.
    void SetOutputDescriptor(int descriptor) { outputDescriptor_ = descriptor; }
    // Whether what Out() wrote, and flushed, was taken by whoever reads the
    // output.  Written into a pipe is not taken until its reader reads it:
    // there this waits for that, and gives false when the reader goes with
    // some of it unread.
    bool OutputTaken() const;
    // The error stream, for reasons that take more than a status.
    std::ostream& Err() { return err_; }
    // Writes "ztxhost: <message>" to the error stream; gives false, so that
    // a step can return it.
    bool Fail(const std::string& message);
    // The step that runs now, named in the heading of warnings; empty while
    // none does.
    void SetStepName(std::string name) { stepName_ = std::move(name); }
    // What a heading of Report says: that something failed ("The object
    // was not found"), which would be untrue of warnings alone, or only
    // what was done ("Setting name").
    enum class Heading { kFailure, kNeutral };
    // Prints a status that is not success on the error stream, under the
    // heading; warnings alone under a failure heading go under one that
    // names the step instead, since what the step did went through.  Gives
    // whether the status is no error.
    bool Report(const std::string& heading, const ZTXStatus& status,
                Heading kind = Heading::kFailure);
    // Prints and empties the global error list as Report does; gives
    // whether it held no error (warnings pass).
    bool ReportFrameworkErrors(const std::string& heading, Heading kind = Heading::kFailure);

    const std::string& GetLibraryPath() const { return library_.GetPath(); }
    const ZTXVersionInfo& GetVersionInfo() const { return versionInfo_; }
    ZTXAdapter& GetAdapter() const { return *adapter_; }

    // Milliseconds a request to a server may take, which the connect steps
    // pass on; 0 waits without limit.
    long GetTimeoutMs() const { return timeoutMs_; }
    void SetTimeoutMs(long timeoutMs) { timeoutMs_ = timeoutMs; }

    // The value of the adapter's secret connect properties (a password) when
    // a connect step does not give it: the one the host was given, else what
    // the prompt gets typed, asked the first time a connect step needs it.
    // None when nobody can be asked, or after saying on the error stream
    // why the prompt got nothing.
    const std::optional<std::string>& GetSecret();
    void SetSecret(std::optional<std::string> secret) { secret_ = std::move(secret); }
    // Empty: nobody to ask.
    void SetSecretPrompt(toolsecrets::SecretPrompt prompt) { prompt_ = std::move(prompt); }

    // The delta-properties file of the delta steps (DeltaFile.h); empty
    // when there is none.
    const std::string& GetDeltaFile() const { return deltaFile_; }
    void SetDeltaFile(std::string path) { deltaFile_ = std::move(path); }

    // The connection the steps work on; null when there is none.
    ZTXConnection* GetConnection() const { return connection_; }
    // Takes the connection's reference over, giving back the one held
    // after EndTransactions (`when` as there), whose answer it gives.
    bool SetConnection(ZTXConnection* connection, const std::string& when);
    // Drops the objects the steps hold, then rolls back the transactions
    // they left open, innermost first.  Each rollback is said on the error
    // stream, `when` telling the moment ("when the steps ended"), since
    // what was saved into the transaction is then not stored; so is what
    // the rollback reports.  Gives whether every rollback went without
    // error.
    bool EndTransactions(const std::string& when);

    // The object the object steps work on; an empty handle when there is
    // none.  Replacing it releases the one held.
    ZTXObject& GetObject() { return object_; }
    void SetObject(ZTXObject object) { object_ = std::move(object); }

    // Objects the steps gave names to, so that later steps can refer to
    // them.
    std::map<std::string, ZTXObject>& KeptObjects() { return kept_; }
    // The transactions the steps began on the connection, innermost last.
    std::vector<std::unique_ptr<ZTXTransaction>>& Transactions() { return transactions_; }
    // Whether a save writes its object to the server at once, within the
    // open transaction, rather than queueing it for the commit: so it does
    // where the connection's BufferingMode was ByRecord or Direct when the
    // last transaction began, which is when the Vantrel adapter reads it.
    bool SavesWriteAtOnce() const { return savesWriteAtOnce_; }
    void SetSavesWriteAtOnce(bool atOnce) { savesWriteAtOnce_ = atOnce; }

    // The signal that came while a step held it (a commit runs to its end
    // first), after which the run ends; 0 while none came.
    int InterruptedBy() const { return interruptedBy_; }
    void SetInterruptedBy(int signal) { interruptedBy_ = signal; }

  private:
    std::ostream& out_;
    int outputDescriptor_ = -1;
    std::ostream& err_;
    ZTXAdapterLibrary library_;
    ZTXVersionInfo versionInfo_;
    ZTXAdapter* adapter_ = nullptr;
    ZTXConnection* connection_ = nullptr;
    ZTXObject object_;
    std::map<std::string, ZTXObject> kept_;
    std::vector<std::unique_ptr<ZTXTransaction>> transactions_;
    bool savesWriteAtOnce_ = false;
    int interruptedBy_ = 0;
    long timeoutMs_ = kDefaultTimeoutMs;
    std::optional<std::string> secret_;
    toolsecrets::SecretPrompt prompt_;
    std::string deltaFile_;
    std::string stepName_;
};

}  // namespace ztxhost

#endif  // TOOLS_ZTXHOST_HOSTSESSION_H_
