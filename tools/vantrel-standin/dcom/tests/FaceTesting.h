// What the face's tests share: a store of a small schema, a face over it,
// and a session logged in through the face's own objects, with its root
// transaction; and reads of the store through a session of its own.
#ifndef TOOLS_VANTREL_STANDIN_DCOM_TESTS_FACETESTING_H_
#define TOOLS_VANTREL_STANDIN_DCOM_TESTS_FACETESTING_H_

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ComSupport.h"
#include "DcomFace.h"
#include "ObjectStore.h"
#include "records/VSRecords.h"

namespace facetest {

// People (managers among them) with a required name, an age, a salary, a
// birthday, a flag, a photo and a state; tasks referring to them; a
// project with members (an NN link).  User "ann", password "pw".
extern const char kSchema[];
// Scripted services for kSchema: Count (blocking, an Int from and an array
// of names, returns 7 after telling progress 50 "half" and lock status 2
// "waiting"), Slow (runs until killed, progress 30 "started"), Broken (fails
// with 4711) and Hidden (private, refused in versions).
extern const char kServices[];
// A signal for kSchema: LowStock with an Int minimum, a Ref who and a When
// since.
extern const char kSignals[];

std::shared_ptr<standin::store::ObjectStore> StoreOf(const std::string& schemaText,
                                                     const std::string& file = "");

// The form in which a login's password travels: its logon form under the
// login's key.
KCString LogonForm(const char16_t* password);

// The rows of a query that `store` answers in Root for `session` of the SQL
// road, one that no client opened: the store itself, not a face that wrote.
// Each row's values as texts ("NULL" for none) joined by "|"; the test fails
// when the query does.
std::vector<std::string> StoredRows(const std::shared_ptr<standin::store::ObjectStore>& store,
                                    const std::u16string& text, DWORD session = 7);

// The result that carries a server's code.
constexpr HRESULT ServerCode(LONG code) {
    return MAKE_HRESULT(1, 61, static_cast<ULONG>(code));
}

// A value as a test compares it: a text, "NULL", or its number.
std::string TextOf(const _VS_FieldValue& value);

// A transaction's error records as a client reads them, one line each: the
// code, the number, the severity, the unique code and the object, then the
// words that the session gives the record ("9016 1 1 required:T.f 12: The
// field ...").
std::vector<std::string> ErrorLines(IKvsSession* session, const VS_ErrorInfoVector& errors);

// The journal's texts of the calls that the test's own thread made: a client
// session's poller waits for notifications on a thread of its own, at times
// the threads' timing decides, so its waits are left out.
std::vector<std::string> CallsMade(const standin::dcom::FaceHooks& hooks);

// Runs `end` on a thread of its own, which enters COM as every caller of
// the COM road does, while the calling thread keeps answering the calls that
// reach the objects of its apartment; true when `end` returned within
// `guard`.  When it did not, `unblock` runs on the calling thread and lets
// it return, so that a hang fails the test instead of stalling the run.
bool EndsWithin(std::chrono::milliseconds guard, const std::function<void()>& end,
                const std::function<void()>& unblock);

class FaceTest : public ::testing::Test {
  protected:
    // A face over a store of `schema`.
    explicit FaceTest(const std::string& schema = kSchema);

    // A session logged in through the face as `user`, its root transaction
    // in *root, its notifications pushed into `sink` when one is given; the
    // test fails when that cannot be.
    com::Ptr<IKvsSession> LogIn(com::Ptr<IKvsTransaction>* root, const char16_t* user = u"ann",
                                const char16_t* password = u"pw", IKvsNotification* sink = nullptr);
    // A session of `user` at `host` whose events go to `sink` by the third
    // login, or, with `wait`, are kept for the wait interface that the
    // fourth login puts in *wait; each tagged with `clientSession`.
    com::Ptr<IKvsSession> LogInFor(IKvsNotification* sink, LONG clientSession,
                                   com::Ptr<IKvsWaitForNotifications>* wait = nullptr,
                                   const char16_t* user = u"ann", const char16_t* host = u"here");
    // A child of `parent` named `name`, started with the client's `flags`.
    com::Ptr<IKvsTransaction> Begin(IKvsTransaction* parent, const char16_t* name, LONG flags = 0);
    // A new object of a class with one text value (none when `field` is
    // null), its record id in *id.
    com::Ptr<IKvsObject> Make(IKvsTransaction* transaction, const char16_t* cls,
                              const char16_t* field, const char16_t* text, LONG* id);

    // The session's table objects, in the order of its class records.
    std::vector<com::Ptr<IKvsTable>> Tables(IKvsSession* session);

    // The rows of a query that the store answers in Root for a session of
    // the SQL road, each row's values as texts joined by "|".
    std::vector<std::string> Committed(const std::u16string& text);

    std::shared_ptr<standin::store::ObjectStore> store_;
    standin::dcom::DcomFace face_;
    com::Ptr<IKvsDatabaseManager> manager_;
    com::Ptr<IKvsDatabase> database_;
};

}  // namespace facetest

#endif  // TOOLS_VANTREL_STANDIN_DCOM_TESTS_FACETESTING_H_
