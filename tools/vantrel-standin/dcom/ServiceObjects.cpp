/*
 * Serves one instance of a schema's service within a transaction. The caller's arguments are
 * checked against the declared ones, the run is started through FaceServices, and its ticket is
 * kept for later questions about status, progress and locks. A blocking run brings its return
 * value back at once; another brings a run number, with which the value is fetched and kept on
 * first demand. The mutex guards the ticket, the number and the value, since polls may come while
 * a start is under way.
 */
#include "ServiceObjects.h"

#include "FaceRequests.h"
#include "FaceServices.h"
#include "FaceValues.h"
#include "KCFormatContext.h"
#include "KCTimeZone.h"

namespace standin::dcom {

namespace {

// S_FALSE is a success code too, so a caller has to compare with S_OK: SUCCEEDED holds for both
// answers.
HRESULT YesOrNo(bool yes) {
    return yes ? S_OK : S_FALSE;
}

bool Takes(const _VS_FieldValue& value) {
    return FromServerValue(value).has_value();
}

// The argument in front that says the caller gave its count negated: a
// scalar record id of -2, which is no argument of the service.
bool IsNegatedCountMark(const VS_SvcArgValue& argument) {
    // isArray is tested first because it says which of value.scalar and value.array may be read.
    return argument.isArray == 0 && argument.value.scalar.type == VS_FT_RECORD_ID &&
           argument.value.scalar.value.lVal == -2;
}

// How many arguments in front are the negated count's mark: 1 or 0.
ULONG MarksFirst(const VS_SvcArgValueVector& arguments) {
    // The count is tested before data[0] is read, since an empty list may come with a null data
    // pointer.
    return arguments.count > 0 && IsNegatedCountMark(arguments.data[0]) ? 1 : 0;
}

}  // namespace

std::vector<KCString> ServiceInstanceObject::GivenNames(
    const VS_SvcArgValueVector& arguments) const {
    // This cannot wrap below zero, as a mark is found only when count is at least 1. Three
    // arguments with a mark in front give 2.
    const std::size_t given = arguments.count - MarksFirst(arguments);
    std::vector<KCString> names;
    // Arguments are matched by position, so the first `given` declared names are the ones that
    // have values.
    for (std::size_t i = 0; i < given && i < service_.args.size(); ++i) {
        names.push_back(service_.args[i].name);
    }
    return names;
}

Error ServiceInstanceObject::Misfit(const VS_SvcArgValueVector& arguments) const {
    // The mark shifts the caller's arguments by one against the declared ones: with it, data[1] is
    // checked against args[0]; without it, data[0] is.
    const ULONG first = MarksFirst(arguments);
    const std::size_t given = arguments.count - first;
    // Only too many arguments are refused here; fewer pass, and the start is told the names that
    // were given.
    if (given > service_.args.size()) {
        return store::TooManyArguments(service_.name, service_.args.size());
    }
    for (std::size_t i = 0; i < given; ++i) {
        const store::ServiceArg& declared = service_.args[i];
        const VS_SvcArgValue& argument = arguments.data[first + i];
        if ((argument.isArray != 0) != declared.isArray) {
            return ArrayArgument(service_.name, declared.name, declared.isArray);
        }
        if (argument.isArray == 0) {
            if (!Takes(argument.value.scalar)) {
                return UnfitValue(argument.value.scalar.type);
            }
            continue;
        }
        const VS_FieldValueArray& array = argument.value.array;
        // A count without data is refused before the loop would read through the null pointer. An
        // empty array passes with or without data.
        if (array.count > 0 && array.values == nullptr) {
            return ArrayArgument(service_.name, declared.name, true);
        }
        for (ULONG k = 0; k < array.count; ++k) {
            if (!Takes(array.values[k])) {
                return UnfitValue(array.values[k].type);
            }
        }
    }
    // An unset error means that the arguments fit; ServeStart tests it with IsSet().
    return Error{};
}

HRESULT ServiceInstanceObject::ServeIsBlocking() {
    return YesOrNo(service_.blocking);
}

HRESULT ServiceInstanceObject::ServeHasReturnValue() {
    return YesOrNo(service_.returns != nullptr);
}

HRESULT ServiceInstanceObject::ServeIsPrivate() {
    return YesOrNo(service_.isPrivate);
}

// The service's access in a version, or in any other transaction, as the
// store's list of transactions tells which it is.
HRESULT ServiceInstanceObject::ServeIsExecutable() {
    const StoreResult listed = session_->Run(
        KCString(u"SELECT IsVersion FROM (CALL ListTransactions( TrnName: :TrnName ))"),
        {Text(u"TrnName", transaction_)});
    if (listed.Failed()) {
        return ResultOf(listed.error);
    }
    // A transaction that the list does not return, or returns without a column, counts as no
    // version, so rootAccess decides for it.
    const bool version =
        !listed.rows.empty() && !listed.rows[0].empty() && WordOf(listed.rows[0][0]) != 0;
    return YesOrNo((version ? service_.versionAccess : service_.rootAccess) != 0);
}

HRESULT ServiceInstanceObject::ServeGetArgumentInfos(VS_SvcArgInfoVector* arguments) {
    if (arguments == nullptr) {
        return E_POINTER;
    }
    arguments->count = static_cast<ULONG>(service_.args.size());
    // The array and each name in it are task memory, which the caller frees as usual in COM.
    arguments->data = TaskArray<VS_SvcArgInfo>(service_.args.size());
    for (std::size_t i = 0; i < service_.args.size(); ++i) {
        const store::ServiceArg& declared = service_.args[i];
        VS_SvcArgInfo& info = arguments->data[i];
        info.name = TaskText(declared.name);
        info.type = declared.type != nullptr ? ServerTypeOf(*declared.type) : VS_FT_NONE;
        info.mandatory = declared.mandatory ? 1 : 0;
        info.isArray = declared.isArray ? 1 : 0;
    }
    return S_OK;
}

HRESULT ServiceInstanceObject::ServeGetReturnType(VS_FieldType* type) {
    if (type == nullptr) {
        return E_POINTER;
    }
    *type = service_.returns != nullptr ? ServerTypeOf(*service_.returns) : VS_FT_NONE;
    return S_OK;
}

HRESULT ServiceInstanceObject::ServeStart(const VS_SvcArgValueVector* arguments) {
    // A null argument list is a start without arguments and is treated as this empty one; only a
    // list that was given must be readable.
    const VS_SvcArgValueVector none{0, nullptr};
    if (arguments != nullptr && !Readable(arguments)) {
        return E_INVALIDARG;
    }
    if (const Error misfit = Misfit(arguments != nullptr ? *arguments : none); misfit.IsSet()) {
        return session_->Answer(misfit);
    }
    // Start runs before the mutex is taken, so News() need not wait for a blocking run. Until
    // Start returns, polls still read the ticket of the start before.
    FaceServices::Ticket ticket;
    const Reply reply = Context().Services().Start(
        session_->Id(), transaction_, service_.name,
        GivenNames(arguments != nullptr ? *arguments : none), service_.blocking, &ticket);
    std::lock_guard<std::mutex> guard(mutex_);
    // The older run's value and number are dropped before the reply is judged, so after a failed
    // start ServeGetReturnValue cannot hand out a value of an earlier run.
    returned_.reset();
    runNumber_ = 0;
    news_ = std::move(ticket);
    if (reply.error.IsFailure()) {
        return session_->Answer(reply.error);
    }
    if (!reply.rows.empty() && !reply.rows[0].empty()) {
        // The same first cell has two meanings: the return value of a blocking run, or the number
        // of a run that goes on.
        if (service_.blocking) {
            returned_ = reply.rows[0][0];
        } else {
            runNumber_ = WordOf(reply.rows[0][0]);
        }
    }
    return S_OK;
}

RunNews ServiceInstanceObject::News() {
    // std::mutex is not recursive, so News() must not be called by a method that already holds
    // mutex_.
    std::lock_guard<std::mutex> guard(mutex_);
    return Context().Services().News(news_);
}

HRESULT ServiceInstanceObject::ServeKill() {
    // The kill names the transaction, not the run number kept here.
    return session_->Answer(Context().Services().Kill(transaction_).error);
}

HRESULT ServiceInstanceObject::ServeGetProgress(OLECHAR** text, SHORT* percent) {
    if (text == nullptr || percent == nullptr) {
        return E_POINTER;
    }
    // Text and percentage come from one reading of the news, so they belong to the same moment.
    const RunNews news = News();
    *text = TaskText(news.progress);
    *percent = news.percent;
    return S_OK;
}

HRESULT ServiceInstanceObject::ServeGetStatus(LONG* status) {
    if (status == nullptr) {
        return E_POINTER;
    }
    *status = News().status;
    return S_OK;
}

HRESULT ServiceInstanceObject::ServeGetLockStatus(OLECHAR** text, LONG* status) {
    if (text == nullptr || status == nullptr) {
        return E_POINTER;
    }
    const RunNews news = News();
    *text = TaskText(news.lockText);
    *status = news.lockStatus;
    return S_OK;
}

// A run that did not block is asked for its value once it has ended well;
// the runs tell it in UTC.
HRESULT ServiceInstanceObject::ServeGetReturnValue(_VS_FieldValue* value) {
    if (value == nullptr) {
        return E_POINTER;
    }
    if (service_.returns == nullptr) {
        return session_->Answer(ReturnsNothing(service_.name));
    }
    std::lock_guard<std::mutex> guard(mutex_);
    // The store is asked only while no value is kept; a blocking run's number stays 0, so it is
    // never asked for here.
    if (!returned_ && runNumber_ != 0) {
        const Reply reply = Context().Services().ReturnValue(runNumber_);
        if (reply.error.IsFailure()) {
            return session_->Answer(reply.error);
        }
        static const KCExecContext utc(
            KCFormatContext(KCString(), KCString(), KCTimeZone::GetPredefined(KCTimeZone::UTC)));
        // The reply is text, read back as the declared return type's kind. If that fails,
        // returned_ stays empty and the next call asks again.
        SQLValue read(service_.returns->kind);
        if (reply.rows.empty() || reply.rows[0].empty() ||
            !read.FromString(reply.rows[0][0].AsString(nullptr), &utc)) {
            return E_UNEXPECTED;
        }
        returned_ = read;
    }
    // Reached before any start, after a failed one, or when a blocking run gave no row.
    if (!returned_) {
        return session_->Answer(NoReturnValue(service_.name));
    }
    ToServerValue(*returned_, *service_.returns, *value);
    return S_OK;
}

HRESULT CreateService(const std::shared_ptr<FaceContext>& context,
                      const std::shared_ptr<FaceSession>& session, const KCString& transaction,
                      LPCOLESTR name, IKvsService** service) {
    if (service == nullptr) {
        return E_POINTER;
    }
    *service = nullptr;
    // The instance keeps a reference to this schema entry, not a copy, so the entry must outlive
    // the instance.
    const store::Service* known = context->GetSchema().FindService(KCString(name));
    if (known == nullptr) {
        return session->Answer(store::UnknownService(KCString(name)));
    }
    return HandOut(new ServiceInstanceObject(context, session, transaction, *known), service);
}

}  // namespace standin::dcom
