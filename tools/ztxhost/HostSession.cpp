#include "HostSession.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <cstdlib>

#include "ComRegistry.h"
#include "Printer.h"
#include "ZTXCommFailureException.h"

namespace ztxhost {

namespace {

// A pipe tells its writer nothing when its reader has emptied it: the
// writer looks again this often.
constexpr int kPipeLookMs = 10;

// The bytes written into the pipe `pipe` that its reader has not read.
int UnreadBytes(int pipe) {
    int unread = 0;
    return ::ioctl(pipe, FIONREAD, &unread) == 0 ? unread : 0;
}

}  // namespace

HostSession::HostSession(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}

HostSession::~HostSession() {
    SetConnection(nullptr, "when the steps ended");
    delete adapter_;
    library_.Unload();
}

bool HostSession::Load(const std::string& path) {
    std::string error;
    if (!versionInfo_.Read(path, &error) || !library_.Load(path, &error)) {
        return Fail(error);
    }
    ZTXAdapter::gGetError(true);
    adapter_ = library_.NewAdapter();
    if (adapter_ == nullptr) {
        ReportFrameworkErrors("the library made no adapter");
        return Fail(path + ": the library made no adapter");
    }
    const ZTXStatus started = ZTXAdapter::gGetError(true);
    if (!started.IsError()) {
        return Report("The adapter did not start", started);
    }
    // An adapter that lives on COM finds its system folder and its classes
    // through the registry file; without one its complaint names neither,
    // so the cause leads.
    if (std::getenv(com::kRegistryFileVariable) == nullptr) {
        Fail(std::string("no registry file is named (") + com::kRegistryFileVariable +
             "); an adapter that lives on COM finds its classes through one, and this one "
             "did not start");
    }
    Report("The adapter did not start", started);
    return false;
}

bool HostSession::OutputTaken() const {
    struct stat status;
    if (outputDescriptor_ < 0 || ::fstat(outputDescriptor_, &status) != 0 ||
        !S_ISFIFO(status.st_mode)) {
        return true;
    }
    while (UnreadBytes(outputDescriptor_) != 0) {
        // No events asked: poll tells only that the reader has gone.
        pollfd pipe{outputDescriptor_, 0, 0};
        if (::poll(&pipe, 1, kPipeLookMs) > 0 && (pipe.revents & POLLERR) != 0) {
            return UnreadBytes(outputDescriptor_) == 0;
        }
    }
    return true;
}

bool HostSession::Fail(const std::string& message) {
    err_ << "ztxhost: " << message << '\n';
    return false;
}

bool HostSession::Report(const std::string& heading, const ZTXStatus& status, Heading kind) {
    if (status.IsSuccess()) {
        return true;
    }
    if (status.IsError() || kind == Heading::kNeutral) {
        err_ << heading << ":\n";
    } else if (stepName_.empty()) {
        err_ << "The adapter warns while it starts:\n";
    } else {
        err_ << "The framework warns during " << stepName_ << ":\n";
    }
    PrintStatus(err_, status, "  ");
    return !status.IsError();
}

const std::optional<std::string>& HostSession::GetSecret() {
    if (!secret_ && prompt_) {
        // Asked once: an answer that did not come would not come later.
        const toolsecrets::SecretPrompt prompt = std::move(prompt_);
        prompt_ = nullptr;
        std::string typed;
        std::string error;
        if (prompt(&typed, &error)) {
            secret_ = std::move(typed);
        } else {
            Fail("no password: " + error);
        }
    }
    return secret_;
}

bool HostSession::ReportFrameworkErrors(const std::string& heading, Heading kind) {
    return Report(heading, ZTXAdapter::gGetError(true), kind);
}

bool HostSession::EndTransactions(const std::string& when) {
    // Objects go before their transactions.
    object_ = ZTXObject();
    kept_.clear();
    bool clean = true;
    while (!transactions_.empty()) {
        const std::string name = Utf8(transactions_.back()->GetName());
        Fail("the transaction" + (name.empty() ? std::string() : " \"" + name + "\"") +
             " was still open " + when +
             ": it is rolled back, so nothing saved into it is stored (a commit step stores it)");
        ZTXStatus status;
        // A connection that is lost says so on the rollback; the
        // transaction is over all the same.
        try {
            status = transactions_.back()->Rollback();
        } catch (const ZTXCommFailureException& failure) {
            status = failure.GetStatus();
        }
        clean = Report("Rolling back a transaction left open", status, Heading::kNeutral) && clean;
        transactions_.pop_back();
    }
    return clean;
}

bool HostSession::SetConnection(ZTXConnection* connection, const std::string& when) {
    const bool rolledBack = EndTransactions(when);
    if (connection_ != nullptr) {
        connection_->Release();
    }
    connection_ = connection;
    return rolledBack;
}

}  // namespace ztxhost
