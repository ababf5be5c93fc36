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
// The file is text, one line a fact:
//     TIVANO-STORE 1
//     next <the next object number>
//     object <number> <class>
//     value <member> <text>          (a value of the object above)
//     link <member> <number>...      (its reference or its vector)
// with names and texts escaped: "\\", "\s" (blank), "\n", "\uXXXX".
#ifndef TOOLS_TIVANO_STANDIN_BUSINESSSTORE_H_
#define TOOLS_TIVANO_STANDIN_BUSINESSSTORE_H_

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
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

    // A store in memory with the objects generated from `libraries`.
    static std::shared_ptr<BusinessStore> InMemory(std::vector<LibraryDescription> libraries);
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
    // `Allocate`), `removed` ones go.  False when a file cannot be written;
    // nothing is changed then.
    bool Apply(const std::map<std::int64_t, StoredObject>& written,
               const std::set<std::int64_t>& removed);
    // A number for a new object; kept by a later Apply.
    std::int64_t Allocate();

  private:
    BusinessStore(std::vector<LibraryDescription> libraries, std::string path);
    // Reads the file into objects_ and next_; false when it cannot be read.
    bool Load(std::string* error);
    bool Save(std::string* error) const;

    std::vector<LibraryDescription> libraries_;
    std::map<std::u16string, const ClassDescription*> classes_;
    std::string path_;  // empty: in memory
    std::mutex mutex_;
    Objects objects_;
    std::int64_t next_ = 1;
};

// One manager's view of a store: the business objects it handed out and
// what it was told to add and remove, until a commit or a rollback.
class StoreSession {
  public:
    explicit StoreSession(std::shared_ptr<BusinessStore> store,
                          std::shared_ptr<LookupJournal> journal = nullptr);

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
    com::Ptr<IDispatch> Materialise(const BusinessStore::Objects& objects, std::int64_t id,
                                    std::map<std::int64_t, com::Ptr<IDispatch>>& made);
    // The object's record and those of the objects it reaches, into
    // `written` when they differ from what the session read.
    void Collect(BusinessObject& object, std::map<std::int64_t, StoredObject>& written,
                 std::set<const BusinessObject*>& seen);

    std::shared_ptr<BusinessStore> store_;
    std::shared_ptr<LookupJournal> journal_;
    std::vector<com::Ptr<IDispatch>> handed_;
    std::map<std::int64_t, StoredObject> read_;
    std::set<std::int64_t> removed_;
};

}  // namespace tivano

#endif  // TOOLS_TIVANO_STANDIN_BUSINESSSTORE_H_
