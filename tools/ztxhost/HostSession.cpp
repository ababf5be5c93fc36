#include "HostSession.h"

#include <cstdlib>

#include "ComRegistry.h"
#include "Printer.h"
#include "ZTXCommFailureException.h"

namespace ztxhost {

HostSession::HostSession(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}

HostSession::~HostSession() {
    SetConnection(nullptr);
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
    if (ReportFrameworkErrors("the adapter reports while it starts")) {
        return true;
    }
    // An adapter that lives on COM finds its system folder and its classes
    // through the registry file; without one its complaint names neither.
    if (std::getenv(com::kRegistryFileVariable) == nullptr) {
        return Fail(std::string("no registry file is named (") + com::kRegistryFileVariable +
                    "); an adapter that lives on COM finds its classes through one");
    }
    return false;
}

bool HostSession::Fail(const std::string& message) {
    err_ << "ztxhost: " << message << '\n';
    return false;
}

bool HostSession::Report(const std::string& heading, const ZTXStatus& status) {
    if (status.IsSuccess()) {
        return true;
    }
    err_ << heading << ":\n";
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

bool HostSession::ReportFrameworkErrors(const std::string& heading) {
    return Report(heading, ZTXAdapter::gGetError(true));
}

void HostSession::EndTransactions() {
    // Objects go before their transactions.
    object_ = ZTXObject();
    kept_.clear();
    while (!transactions_.empty()) {
        ZTXStatus status;
        // A connection that is lost says so on the rollback; the
        // transaction is over all the same.
        try {
            status = transactions_.back()->Rollback();
        } catch (const ZTXCommFailureException& failure) {
            status = failure.GetStatus();
        }
        Report("Rolling back a transaction left open", status);
        transactions_.pop_back();
    }
}

void HostSession::SetConnection(ZTXConnection* connection) {
    EndTransactions();
    if (connection_ != nullptr) {
        connection_->Release();
    }
    connection_ = connection;
}

}  // namespace ztxhost
