// The integration layer's store of business objects: the objects of the
// classes of some library descriptions, generated from the descriptions
// when the store is made, kept in memory (tests) or in a file that several
// processes share (a host reads back what another committed).
//
// A manager works in a session: the objects it finds are business objects
// of its own, which its caller changes at will; the session's commit
// writes what changed, what was added and what was removed, all at once,
// and a rollback forgets it.  A file is read again at every find and
// every commit, under a lock, so the last commit of any process is seen.
//
// Beside its objects the store keeps the layer's change log: every object
// that a commit adds, changes or removes, with its images before and after,
// numbered by the request that was open when it was committed.  A
// subscription closes the open request (the changes it numbers are then
// complete) and a new one opens; requests are numbered 1, 2, ... across
// all subscriptions, so a subscription that closes request 7 after its own
// request 4 finds requests 5 and 6 closed by others.
//
// The log keeps what some subscription may still ask for.  A walk asks for
// requests from the client's request number up, and the client's number
// never goes down (it moves on only when a run has read its requests), so
// the lowest request that a subscription's latest walk asked for is the
// lowest it will ask for again; the changes of requests below that of
// every known subscription go.  A subscription that has not walked yet
// keeps the whole log.
//
// The file is text, one line a fact:
//     TIVANO-STORE 1
//     next <the next object number>
//     requests <the last closed request> <when the open one opened>
//     subscription <id> <the last request it closed, 0 for none>
//                  <the lowest request its walks still ask for, 0 for none>
//                  <the lowest asked since its last closing, 0 for none>
//     object <number> <class>
//     value <member> <text>          (a value of the object above)
//     link <member> <number>...      (its reference or its vector)
//     change <request> <time> <I, U or D> <object number>
//     before <class>                 (then its values and links, as above;
//     after <class>                   an image a change lacks is left out)
// with names and texts escaped: "\\", "\s" (blank), "\n", "\uXXXX".
// Times are milliseconds since 1970 (UTC).
#ifndef TOOLS_TIVANO_STANDIN_BUSINESSSTORE_H_
#define TOOLS_TIVANO_STANDIN_BUSINESSSTORE_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "BusinessObjects.h"
#include "MetadataModel.h"

namespace tivano {

// What one member of a stored object holds.
struct StoredObject {
    std::u16string classId;
    std::map<std::u16string, std::u16string> values;
    std::map<std::u16string, std::vector<std::int64_t>> links;

    bool operator==(const StoredObject&) const = default;
};

// What one commit did to one object.
struct StoredChange {
    enum Action : char16_t { kAdded = u'I', kChanged = u'U', kRemoved = u'D' };

    std::int64_t request = 0;  // the request open when it was committed
    std::int64_t time = 0;     // when it was committed
    Action action = kChanged;
    std::int64_t id = 0;  // the object's number
    // The images; an added object has no `before` and a removed one no
    // `after` (their class ids are empty).
    StoredObject before;
    StoredObject after;

    bool operator==(const StoredChange&) const = default;
};

// A request that a subscription closed: its number and the period of the
// commits it numbers, from the closing of the request before it.
struct ClosedRequest {
    std::int64_t number = 0;
    std::int64_t from = 0;
    std::int64_t to = 0;
};

// The subscription that the generated store knows.
extern const char16_t kSampleSubscription[];  // "SalesFeed"

// A condition on a value member: its value lies from `low` to `high`
// (numbers compared as numbers, texts as texts); an empty bound is open.
struct Criterion {
    std::u16string member;
    std::u16string low;
    std::u16string high;
};

class BusinessStore {
  public:
    using Objects = std::map<std::int64_t, StoredObject>;
    // Milliseconds since 1970 (UTC).
    using Clock = std::function<std::int64_t()>;

    // A store in memory with the objects generated from `libraries`; its
    // log starts at the time of `clock`, the system clock's when none.
    static std::shared_ptr<BusinessStore> InMemory(std::vector<LibraryDescription> libraries,
                                                   Clock clock = nullptr);
    // The store of a file: read when it exists, else made with generated
    // objects and written.  Null, with the reason in *error, when the file
    // can be neither read nor written.
    static std::shared_ptr<BusinessStore> InFile(std::vector<LibraryDescription> libraries,
                                                 std::string path, std::string* error);
    // Writes a new store with generated objects to `path`, replacing it.
    static bool WriteNew(const std::vector<LibraryDescription>& libraries, const std::string& path,
                         std::string* error);
    // The objects generated from `libraries`: three of each class that an
    // operation of the layer's language lists or shows, each holding two
    // elements in each vector member.
    static Objects Generate(const std::vector<LibraryDescription>& libraries);

    // The class of that id, or null.
    const ClassDescription* FindClass(const std::u16string& classId) const;

    // The committed objects, as the store holds them now.
    Objects Snapshot();
    // Applies one session's changes at once: `written` objects replace or
    // join the stored ones (new objects take their numbers from
    // `Allocate`), `removed` ones go.  A new object of a class whose key
    // ends in a whole number that nobody may write takes there the next
    // free number, written into `written` too.  False when a file cannot be
    // written; nothing is changed then.
    bool Apply(std::map<std::int64_t, StoredObject>& written,
               const std::set<std::int64_t>& removed);
    // The member of the class's key that the store numbers, or null: the
    // last operand of the class's show operation, when it is a whole number
    // that nobody may write.
    const MemberDescription* NumberedKey(const std::u16string& classId) const;
    // A number for a new object; kept by a later Apply.
    std::int64_t Allocate();

    // The change log, in the order of the commits.
    std::vector<StoredChange> Changes();
    // The changes that request `number` numbers.
    std::vector<StoredChange> ChangesOf(std::int64_t number);
    // Makes `subscription` known; it has closed no request yet.  False when
    // a file cannot be written.
    bool Subscribe(const std::u16string& subscription);
    // The last request that `subscription` closed, 0 when it has closed
    // none; nothing for a subscription the store does not know.
    std::optional<std::int64_t> LastRequestOf(const std::u16string& subscription);
    // Closes the open request for `subscription` and opens the next.
    // Nothing for a subscription the store does not know, or when a file
    // cannot be written (then nothing is closed).
    std::optional<ClosedRequest> CloseRequest(const std::u16string& subscription);
    // Notes that `subscription` asked for the changes of request `number`,
    // and lets go of the changes that no subscription will ask for again.
    // A number beyond the last request the subscription closed counts as
    // that one; one below 1, or an unknown subscription, changes nothing.
    void NoteWalk(const std::u16string& subscription, std::int64_t number);
    // Where commit and closing times come from; the system clock unless a
    // test sets another.
    void SetClock(Clock clock);
    // Runs `hook` each time a change has replaced the file, while the file
    // is still locked: a test's moment to act in the middle of a commit
    // over several managers, whose sessions write one after the other.
    void SetAfterWrite(std::function<void()> hook);

  private:
    BusinessStore(std::vector<LibraryDescription> libraries, std::string path);
    // Reads the file into the members below; false when it cannot be read.
    bool Load(std::string* error);
    bool Save(std::string* error) const;
    // Reads the file again, when there is one; called with mutex_ held.
    void Refresh();
    // Runs `change` on what the file holds now and writes it back; when it
    // returns false or the file cannot be written, nothing changes.
    bool Update(const std::function<bool()>& change);
    // The generated objects and a log that starts now.
    void Start();
    void Record(StoredChange::Action action, std::int64_t id, StoredObject before,
                StoredObject after);
    // Gives a new object the next free number of its class's key, counted
    // among the stored objects that share the rest of the key with it.
    void Number(StoredObject& object) const;

    struct Subscription {
        std::int64_t last = 0;   // the last request it closed
        std::int64_t floor = 0;  // the lowest request its walks still ask for
        std::int64_t asked = 0;  // the lowest it asked since its last closing
    };

    std::vector<LibraryDescription> libraries_;
    std::map<std::u16string, const ClassDescription*> classes_;
    // The key parts of the classes with a numbered key; the last is numbered.
    std::map<std::u16string, std::vector<const MemberDescription*>> keys_;
    std::string path_;  // empty: in memory
    std::mutex mutex_;
    Clock clock_;
    std::function<void()> afterWrite_;
    Objects objects_;
    std::int64_t next_ = 1;
    std::vector<StoredChange> changes_;
    std::int64_t closedRequests_ = 0;
    std::int64_t openedAt_ = 0;
    std::map<std::u16string, Subscription> subscriptions_;
};

// One manager's view of a store: the business objects it handed out and
// what it was told to add and remove, until a commit or a rollback.
class StoreSession {
  public:
    explicit StoreSession(std::shared_ptr<BusinessStore> store,
                          std::shared_ptr<LookupJournal> journal = nullptr);

    BusinessStore& Store() const { return *store_; }

    // The changes of objects of a class that request `number` numbers, as
    // business objects that stand for them ("getActionType" "I", "U" or
    // "D"; the image before through "get" + the class's name).  The
    // session does not take them: a commit leaves them alone.
    std::vector<com::Ptr<IDispatch>> Changes(const std::u16string& classId, std::int64_t number);
    // A business object of an image of object `id` as a change recorded
    // it; the objects it links are those of the store as it is now.  The
    // session does not take it.
    com::Ptr<IDispatch> Image(std::int64_t id, const StoredObject& stored);
    // The objects of a class that meet every criterion, in the order of
    // their numbers; each a new business object of this session.
    std::vector<com::Ptr<IDispatch>> Find(const std::u16string& classId,
                                          const std::vector<Criterion>& criteria);
    // A new business object of a class, not yet in the store.
    com::Ptr<IDispatch> NewObject(const std::u16string& classId);
    void Add(IDispatch* object);
    void Remove(IDispatch* object);
    // Writes the session's changes; false when the store cannot keep them.
    bool Commit();
    void Rollback();

  private:
    // The business object of stored object `id` and those it reaches; what
    // it read is remembered for the commit when `remember` says so.
    com::Ptr<IDispatch> Materialise(const BusinessStore::Objects& objects, std::int64_t id,
                                    std::map<std::int64_t, com::Ptr<IDispatch>>& made,
                                    bool remember = true);
    // The object's record and those of the objects it reaches, into
    // `written` when they differ from what the session read.
    void Collect(BusinessObject& object, std::map<std::int64_t, StoredObject>& written,
                 std::set<BusinessObject*>& seen);

    std::shared_ptr<BusinessStore> store_;
    std::shared_ptr<LookupJournal> journal_;
    std::vector<com::Ptr<IDispatch>> handed_;
    std::map<std::int64_t, StoredObject> read_;
    std::set<std::int64_t> removed_;
};

}  // namespace tivano

#endif  // TOOLS_TIVANO_STANDIN_BUSINESSSTORE_H_
