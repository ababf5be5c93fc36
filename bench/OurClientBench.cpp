/*
 * Times full scans and one-row lookups made through the SQL client, with the cursor's columns
 * bound to local variables. Connect has to succeed first, since it creates the session and the two
 * prepared statements that the other methods execute. During a measurement a BoundRow ties the
 * four columns to its variables, so that after each move of the cursor AddTo can feed the current
 * row into the digest. Failures come back as false with a text in `why`.
 */
#include "OurClientBench.h"

#include "KCFormatContext.h"
#include "KCMessageSource.h"
#include "KCValues.h"
#include "SQLCLIConnMessages.h"
#include "WinServices.h"

namespace fetchbench {

namespace {

// The string table is registered once, on the first call, when the static is initialised; each
// call then hands out a new source over the same module.
KCSmartPtr<KCMessageSource> Messages() {
    static const HMODULE module = [] {
        HMODULE self = win::ModuleOf(reinterpret_cast<const void*>(&Messages));
        win::RegisterStringTable(self, kSQLCLIConnMessages);
        return self;
    }();
    return KCSmartPtr<KCMessageSource>(new RCStringTableMsgSource(module));
}

std::string Describe(const char* what, const SQLErrorPtr& err) {
    return std::string(what) + (err ? ": " + err->AsString().AsUTF8() : std::string());
}

// The caller's variables that a cursor's columns are bound to for as long as
// it lives, as an application of the client binds them.
class BoundRow {
  public:
    explicit BoundRow(const KCSmartPtr<SQLCursorI>& cursor)
        : unbindId_(Column(cursor, 0)),
          unbindAmount_(Column(cursor, 1)),
          unbindLabel_(Column(cursor, 2)),
          unbindStamp_(Column(cursor, 3)) {
        const auto& columns = cursor->GetColumns();
        bound_ = columns.size() == 4 && columns[0]->GetValue().Bind(id_, &nulls_[0]) &&
                 columns[1]->GetValue().Bind(amount_, &nulls_[1]) &&
                 columns[2]->GetValue().Bind(label_, &nulls_[2]) &&
                 columns[3]->GetValue().Bind(stamp_, &nulls_[3]);
    }

    bool Bound() const { return bound_; }
    void AddTo(Digest& digest) const { digest.Add(id_, amount_, label_.length(), stamp_.Raw()); }

  private:
    // Null for a missing column, so that the constructor can set up its unbinders before it has
    // checked that there are four.
    static SQLColumnI* Column(const KCSmartPtr<SQLCursorI>& cursor, std::size_t i) {
        const auto& columns = cursor->GetColumns();
        return i < columns.size() ? columns[i] : nullptr;
    }

    int id_ = 0;
    double amount_ = 0;
    KCString label_;
    KCDateTime stamp_;
    bool nulls_[4] = {};
    bool bound_ = false;
    // Declared after the variables so that they are destroyed first: the columns let go of the
    // variables while these still exist.
    SQLCursorI::AutoUnbind unbindId_;
    SQLCursorI::AutoUnbind unbindAmount_;
    SQLCursorI::AutoUnbind unbindLabel_;
    SQLCursorI::AutoUnbind unbindStamp_;
};

}  // namespace

bool OurClientBench::Connect(WORD daemonPort, std::string& why) {
    SQLErrorPtr err;
    const KCString options = u"Port=" + KCString::FromUInt(daemonPort) + u";NoReconnect";
    session_ = SQLSessionI::Create(u"127.0.0.1", u"Vantrel", u"Bench", u"Bench", u"Bench", options,
                                   Messages(), KCFormatContext(), err);
    if (!session_) {
        why = Describe("our client cannot log on to the stand-in", err);
        return false;
    }
    // The lookup is prepared only after the scan succeeded, so `err` keeps the first failure.
    scan_ = session_->Prepare(kScanText, err);
    if (scan_) {
        lookup_ = session_->Prepare(kLookupText, err);
    }
    if (!scan_ || !lookup_ || !scan_->GetCursor() || !lookup_->GetCursor() ||
        lookup_->FindParam(u"Id") == nullptr) {
        why = Describe("the stand-in does not serve the benchmark's statements", err);
        return false;
    }
    return true;
}

bool OurClientBench::FullScan(ULONG window, Sample& sample, Digest& digest, std::string& why) {
    const KCSmartPtr<SQLCursorI> cursor = scan_->GetCursor();
    const BoundRow row(cursor);
    if (!row.Bound() || !scan_->SetBatchSize(window)) {
        why = "the scan's columns do not bind to Id, Amount, Label and Stamp";
        return false;
    }
    digest = Digest{};
    SQLErrorPtr err;
    const Meter meter;
    // The execution moves the cursor to the first row.
    bool onRow = scan_->Execute(nullptr, err) && !cursor->End();
    while (onRow) {
        row.AddTo(digest);
        onRow = cursor->GotoNext(err);
    }
    sample = meter.Stop(digest.rows);
    // The loop ends in the same way after the last row and on a failure, so `err` decides which it
    // was.
    if (err) {
        why = Describe("our full scan failed", err);
        return false;
    }
    return true;
}

bool OurClientBench::RoundTrips(int count, ULONG rows, Latencies& latencies, std::string& why) {
    const KCSmartPtr<SQLCursorI> cursor = lookup_->GetCursor();
    const BoundRow row(cursor);
    int id = 0;
    SQLParamI* param = lookup_->FindParam(u"Id");
    if (!row.Bound() || !param->GetValue().Bind(id)) {
        why = "the lookup's parameter or columns do not bind";
        return false;
    }
    Digest digest;
    SQLErrorPtr err;
    const bool done = TimeRoundTrips(count, latencies, [&](int i) {
        // The parameter is bound to `id`, so assigning it is enough to change the next execution.
        // The ids wrap round: with 10 rows, i = 12 looks up id 2.
        id = static_cast<int>(static_cast<ULONG>(i) % rows);
        if (!lookup_->Execute(nullptr, err) || cursor->End()) {
            return false;
        }
        row.AddTo(digest);
        return true;
    });
    // `id` is a local while the statement lives on in the object, so the binding must go before
    // this method returns.
    param->GetValue().Unbind();
    if (!done) {
        why = Describe("our round trip failed", err);
    }
    return done;
}

}  // namespace fetchbench
