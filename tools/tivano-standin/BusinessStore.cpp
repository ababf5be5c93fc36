/*
 * Keeps business objects, a log of their changes and a set of subscriptions, in memory or in a
 * text file that several processes share, and gives sessions a COM view of them. Once a store is
 * open, reads and updates take the mutex and, with a file, the file lock, then reload the file; a
 * successful update rewrites it whole. A session builds objects from a snapshot, remembers the
 * records it read, and at commit walks the object graph and hands the differing records to the
 * store in one update. Changes are logged under the open request's number until subscriptions'
 * walks trim them.
 */
#include "BusinessStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace tivano {

namespace {

// Load compares the first line of a file with this text in full, so altering it makes existing
// store files unreadable.
constexpr char kMagic[] = "TIVANO-STORE 1";
// Both counts have to stay below 10, because GeneratedValue puts a fixed 0 before the number to
// make the day of a date.
constexpr int kObjectsPerClass = 3;
constexpr int kElementsPerVector = 2;

// Holds an exclusive lock on "<path>.lock" while it lives, so that one
// process at a time reads or writes the file.
class FileLock {
  public:
    // An empty path is how an in-memory store is marked; it takes no lock. Two locks on one path
    // block each other even within one process, since flock belongs to the open file and each
    // FileLock opens its own. Code that already holds one must therefore call Load or Save
    // directly and not Refresh or Update.
    explicit FileLock(const std::string& path) {
        if (path.empty()) {
            return;
        }
        // The lock sits on a file of its own because Save renames a new file over the store. A
        // lock on the store file would stay with the replaced file, and the next process would
        // lock a different one.
        fd_ = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ >= 0) {
            // A signal can interrupt the wait; only that case is tried again.
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    // Closing the descriptor is what releases the lock, so the lock file itself stays on disk for
    // the next user.
    ~FileLock() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

  private:
    int fd_ = -1;
};

std::string Escape(const std::u16string& text) {
    std::string out;
    for (char16_t unit : text) {
        if (unit == u'\\') {
            out += "\\\\";
        } else if (unit == u' ') {
            out += "\\s";
        } else if (unit == u'\n') {
            out += "\\n";
        } else if (unit > 0x20 && unit < 0x7F) {
            out += static_cast<char>(unit);
        } else {
            // Backslash, u, four digits and the terminating zero take 7 bytes; a 16-bit unit
            // cannot need more than four digits.
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\u%04X", static_cast<unsigned>(unit));
            out += hex;
        }
    }
    return out;
}

// Reverses Escape. On false, out holds whatever was decoded before the bad escape, so callers must
// not use it then.
bool Unescape(const std::string& text, std::u16string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            // Going through unsigned char keeps a byte above 0x7F from being sign-extended to a
            // unit such as 0xFFE9 where char is signed.
            out += static_cast<char16_t>(static_cast<unsigned char>(text[i]));
            continue;
        }
        // Steps onto the character after the backslash; a backslash that ends the text has none
        // and makes it unreadable.
        if (++i == text.size()) {
            return false;
        }
        switch (text[i]) {
            case '\\':
                out += u'\\';
                break;
            case 's':
                out += u' ';
                break;
            case 'n':
                out += u'\n';
                break;
            case 'u': {
                if (i + 4 >= text.size()) {
                    return false;
                }
                unsigned unit = 0;
                if (std::sscanf(text.substr(i + 1, 4).c_str(), "%4X", &unit) != 1) {
                    return false;
                }
                out += static_cast<char16_t>(unit);
                i += 4;
                break;
            }
            default:
                return false;
        }
    }
    return true;
}

std::u16string Digits(long long number) {
    const std::string text = std::to_string(number);
    return std::u16string(text.begin(), text.end());
}

// The text of a generated value: the n-th object's (and its e-th
// element's) value of a member.
std::u16string GeneratedValue(const MemberDescription& member, int n, int e) {
    const VARTYPE type = ValueType(member.value.datatype);
    // An element is told apart by its own position, an object by its number: the second element of
    // object 3 gives 2, object 3 itself gives 3. Texts use both numbers instead.
    const int number = e == 0 ? n : e;
    if (member.value.datatype == u"date") {
        return u"2026-01-0" + Digits(number);
    }
    switch (type) {
        // Member "Name" of object 2 reads "Name 2", and that of its first element "Name 2.1". A
        // length of 6 cuts the latter back to "Name 2", so short members can lose what tells them
        // apart. An empty length or 0 means no limit; any other length has to begin with a number,
        // since std::stoul throws if it cannot read one.
        case VT_BSTR: {
            std::u16string text = member.name + u" " + Digits(n);
            if (e != 0) {
                text += u"." + Digits(e);
            }
            const std::string length(member.value.length.begin(), member.value.length.end());
            const std::size_t limit = length.empty() ? 0 : std::stoul(length);
            if (limit != 0 && text.size() > limit) {
                text.resize(limit);
            }
            return text;
        }
        case VT_R4:
        case VT_R8:
            return Digits(number * 10) + u".5";
        case VT_DATE:
            return Digits(46022 + number) + u".5";
        case VT_BOOL:
            // Alternates with the number: objects 1, 2 and 3 get 1, 0 and 1.
            return Digits(number % 2);
        default:
            return Digits(number);
    }
}

// Lets Generate leave out classes by their exact, case-sensitive id even when an operation returns
// them.
bool IsSelectionClass(const std::u16string& id) {
    for (const char16_t* name :
         {u"In", u"Out", u"OutParameter", u"Parameter", u"Period", u"SelectionCriteria"}) {
        if (id == name) {
            return true;
        }
    }
    return false;
}

// A number or a text, compared as numbers when both read as numbers.
int Compare(const std::u16string& a, const std::u16string& b) {
    com::Variant left;
    com::Variant right;
    if (ConvertVariant(com::Variant(a).Get(), VT_R8, left) &&
        ConvertVariant(com::Variant(b).Get(), VT_R8, right)) {
        const double x = left.Get().dblVal;
        const double y = right.Get().dblVal;
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

// All criteria have to hold, so an empty list accepts every object. The bounds are inclusive and
// an empty bound is open: low "5" with no high accepts 5 and above. An object without a value for
// the named member fails even if both bounds are empty.
bool Meets(const StoredObject& object, const std::vector<Criterion>& criteria) {
    for (const Criterion& criterion : criteria) {
        const auto value = object.values.find(criterion.member);
        if (value == object.values.end()) {
            return false;
        }
        if ((!criterion.low.empty() && Compare(value->second, criterion.low) < 0) ||
            (!criterion.high.empty() && Compare(value->second, criterion.high) > 0)) {
            return false;
        }
    }
    return true;
}

// A value that cannot be shown as text is stored as an empty text, the same as one that is empty.
std::u16string TextOfValue(const com::Variant& value) {
    com::Variant text;
    if (!ConvertVariant(value.Get(), VT_BSTR, text) || text.Get().bstrVal == nullptr) {
        return std::u16string();
    }
    return text.Get().bstrVal;
}

// A whole number held as text; 0 for a text that is none.
std::int64_t WholeNumber(const std::u16string& text) {
    const std::string digits(text.begin(), text.end());
    char* end = nullptr;
    const long long number = std::strtoll(digits.c_str(), &end, 10);
    // The whole text has to be consumed: "12" gives 12, "12a" gives 0. An empty text also leaves
    // end at a terminator, but gives 0 either way. Number relies on the 0 to let such keys count
    // as lower than any positive one.
    return digits.empty() || *end != '\0' ? 0 : number;
}

// The value members of a class that make its key: the operands of an
// operation of the layer's language that shows one object of it.
std::vector<const MemberDescription*> KeyOf(const ClassDescription& described,
                                            const OperationDescription& operation) {
    std::vector<const MemberDescription*> parts;
    if (!operation.language.empty() || !operation.returnOccurs.empty() ||
        operation.returnClass != described.id) {
        return parts;
    }
    for (const OperandDescription& operand : operation.operands) {
        const auto member =
            std::find_if(described.members.begin(), described.members.end(), [&](const auto& m) {
                return m.name == operand.name && KindOf(m) == MemberKind::kValue;
            });
        if (member == described.members.end()) {
            // One operand that is no value member disqualifies the whole operation; a partial key
            // would group objects wrongly in Number.
            return {};
        }
        parts.push_back(&*member);
    }
    return parts;
}

// Wall-clock time, the clock a store uses unless another is set. It may jump back when the system
// time is corrected, which CloseRequest allows for.
std::int64_t SystemMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Writes the lines that follow an "object", "before" or "after" line. They carry no id: Load
// attaches them to the latest such line, so nothing else may be written in between. The value
// comes last on its line, so an empty one reads back as empty.
void WriteImage(std::ostream& out, const StoredObject& object) {
    for (const auto& [member, value] : object.values) {
        out << "value " << Escape(member) << " " << Escape(value) << "\n";
    }
    for (const auto& [member, ids] : object.links) {
        out << "link " << Escape(member);
        for (std::int64_t linked : ids) {
            out << " " << linked;
        }
        out << "\n";
    }
}

}  // namespace

const char16_t kSampleSubscription[] = u"SalesFeed";

// Indexes the descriptions by class id. The pointers in classes_ and keys_ lead into libraries_,
// which must therefore not be changed after construction. If a class id occurs twice, classes_
// keeps the later description, while keys_ keeps the first key found.
BusinessStore::BusinessStore(std::vector<LibraryDescription> libraries, std::string path)
    : libraries_(std::move(libraries)), path_(std::move(path)), clock_(SystemMilliseconds) {
    for (const LibraryDescription& library : libraries_) {
        for (const ManagerDescription& manager : library.managers) {
            for (const ClassDescription& described : manager.classes) {
                classes_[described.id] = &described;
                // A key whose last part the user cannot write is the
                // layer's to give; the parts before it (a line's order)
                // come with the object.
                for (const OperationDescription& operation : manager.operations) {
                    const std::vector<const MemberDescription*> parts = KeyOf(described, operation);
                    const VARTYPE type = parts.empty() ? static_cast<VARTYPE>(VT_EMPTY)
                                                       : ValueType(parts.back()->value.datatype);
                    // Only a read-only whole number as last part makes a key the store numbers
                    // itself. With operands Order and Line, Line has to be read-only and of type
                    // VT_I2 or VT_I4; Order may be writable.
                    if (!parts.empty() && parts.back()->value.readOnly &&
                        (type == VT_I2 || type == VT_I4)) {
                        keys_.try_emplace(described.id, parts);
                    }
                }
            }
        }
    }
}

// An empty path makes the store skip all locking, loading and saving of files. The clock has to be
// in place before Start, which reads it for the opening time of the first request.
std::shared_ptr<BusinessStore> BusinessStore::InMemory(std::vector<LibraryDescription> libraries,
                                                       Clock clock) {
    std::shared_ptr<BusinessStore> store(new BusinessStore(std::move(libraries), std::string()));
    if (clock) {
        store->clock_ = std::move(clock);
    }
    store->Start();
    return store;
}

// Fills a fresh store, dropping whatever it held. It takes no lock and saves nothing; both are up
// to the caller.
void BusinessStore::Start() {
    objects_ = Generate(libraries_);
    // Ids are ordered, so the last one is the greatest; with objects 1 to 9 the next is 10.
    // Numbering starts at 1 because a session reads id 0 as "not stored yet".
    next_ = objects_.empty() ? 1 : objects_.rbegin()->first + 1;
    changes_.clear();
    closedRequests_ = 0;
    openedAt_ = clock_();
    subscriptions_ = {{kSampleSubscription, {}}};
}

// Opens the store file or creates it with generated objects. Returns null on failure with the
// reason in error, which must point to a string because Load and Save write to it unchecked.
std::shared_ptr<BusinessStore> BusinessStore::InFile(std::vector<LibraryDescription> libraries,
                                                     std::string path, std::string* error) {
    std::shared_ptr<BusinessStore> store(new BusinessStore(std::move(libraries), std::move(path)));
    // Taken before looking for the file, so that two processes starting together do not both find
    // it missing and the second overwrite the first one's store.
    FileLock lock(store->path_);
    if (::access(store->path_.c_str(), F_OK) != 0) {
        store->Start();
        return store->Save(error) ? store : nullptr;
    }
    return store->Load(error) ? store : nullptr;
}

// Unlike InFile, this does not look for an existing file: objects, log and subscriptions already
// there are replaced by a freshly generated store.
bool BusinessStore::WriteNew(const std::vector<LibraryDescription>& libraries,
                             const std::string& path, std::string* error) {
    BusinessStore store(libraries, path);
    FileLock lock(path);
    store.Start();
    return store.Save(error);
}

// Works in two passes, since a class can be known as an element class only after all libraries
// have been read. The second pass makes three objects of each class that an operation without a
// language returns, leaving out element and selection classes. Vectors are filled with elements;
// object references stay unlinked.
BusinessStore::Objects BusinessStore::Generate(const std::vector<LibraryDescription>& libraries) {
    std::map<std::u16string, const ClassDescription*> classes;
    std::set<std::u16string> elementClasses;
    for (const LibraryDescription& library : libraries) {
        for (const ManagerDescription& manager : library.managers) {
            for (const ClassDescription& described : manager.classes) {
                classes[described.id] = &described;
                // The set of a library list's batch is no stored object: its
                // elements are objects of their own.
                for (const MemberDescription& member : described.members) {
                    if (KindOf(member) == MemberKind::kVector && !described.nativeType.empty()) {
                        elementClasses.insert(member.classId);
                    }
                }
            }
        }
    }
    Objects objects;
    std::int64_t next = 1;
    // Makes one object and, if it is no element itself, its elements, and returns its id. The
    // lambda receives itself as self in order to recurse. Ids are given in order of making: with
    // one vector per object, object 1 gets id 1 and its elements 2 and 3, and object 2 gets id 4.
    const auto make = [&](const ClassDescription& described, int n, int e,
                          const StoredObject* owner, auto& self) -> std::int64_t {
        const std::int64_t id = next++;
        StoredObject object{described.id, {}, {}};
        for (const MemberDescription& member : described.members) {
            const MemberKind kind = KindOf(member);
            if (kind != MemberKind::kValue) {
                continue;
            }
            // An element takes its owner's values of the same names: a
            // line holds the number of its order.
            object.values[member.name] = GeneratedValue(member, n, e);
            if (owner != nullptr) {
                if (const auto inherited = owner->values.find(member.name);
                    inherited != owner->values.end()) {
                    object.values[member.name] = inherited->second;
                }
            }
        }
        // Stored before its elements are made, because they receive its address as their owner and
        // read its values through it.
        objects[id] = object;
        for (const MemberDescription& member : described.members) {
            const auto element = classes.find(member.classId);
            // Elements have e above 0 and get no elements of their own. This also ends the
            // recursion for classes that contain each other.
            if (KindOf(member) != MemberKind::kVector || e != 0 || element == classes.end()) {
                continue;
            }
            std::vector<std::int64_t> ids;
            for (int i = 1; i <= kElementsPerVector; ++i) {
                ids.push_back(self(*element->second, n, i, &objects[id], self));
            }
            objects[id].links[member.name] = ids;
        }
        return id;
    };
    for (const LibraryDescription& library : libraries) {
        for (const ManagerDescription& manager : library.managers) {
            std::set<std::u16string> reached;
            for (const OperationDescription& operation : manager.operations) {
                if (operation.language.empty()) {
                    reached.insert(operation.returnClass);
                }
            }
            for (const ClassDescription& described : manager.classes) {
                if (!reached.contains(described.id) || elementClasses.contains(described.id) ||
                    IsSelectionClass(described.id)) {
                    continue;
                }
                for (int n = 1; n <= kObjectsPerClass; ++n) {
                    make(described, n, 0, nullptr, make);
                }
            }
        }
    }
    return objects;
}

// Returns null for an unknown class. The pointer leads into the store's own descriptions, so it is
// good only while the store lives.
const ClassDescription* BusinessStore::FindClass(const std::u16string& classId) const {
    const auto found = classes_.find(classId);
    return found == classes_.end() ? nullptr : found->second;
}

// Hands out a copy, so that callers can work on it without holding the mutex while other threads
// update the store.
BusinessStore::Objects BusinessStore::Snapshot() {
    std::lock_guard<std::mutex> hold(mutex_);
    Refresh();
    return objects_;
}

// Takes the file lock itself, so it must not be called from within Update. Load replaces the state
// only after reading the file to its end; if it fails, the state last read remains.
void BusinessStore::Refresh() {
    if (!path_.empty()) {
        FileLock lock(path_);
        std::string error;
        Load(&error);
    }
}

// Runs change as a transaction on the newest state: lock, reload, change, save. If change returns
// false or the save fails, every field is put back and the result is false, so change can also
// return false to say there is nothing to write. As mutex_ and the file lock are held throughout,
// change must use the fields directly and not call methods that lock.
bool BusinessStore::Update(const std::function<bool()>& change) {
    std::lock_guard<std::mutex> hold(mutex_);
    FileLock lock(path_);
    std::string error;
    if (!path_.empty() && !Load(&error)) {
        return false;
    }
    // Copied after the reload, so that a rollback returns to what the file holds and not to this
    // process's older view.
    const Objects objects = objects_;
    const std::int64_t next = next_;
    const std::vector<StoredChange> changes = changes_;
    const std::int64_t closedRequests = closedRequests_;
    const std::int64_t openedAt = openedAt_;
    const std::map<std::u16string, Subscription> subscriptions = subscriptions_;
    if (change() && (path_.empty() || Save(&error))) {
        if (!path_.empty() && afterWrite_) {
            // Runs with the mutex and the file lock still held, so the hook must not call back
            // into methods of this store that lock.
            afterWrite_();
        }
        return true;
    }
    objects_ = objects;
    next_ = next;
    changes_ = changes;
    closedRequests_ = closedRequests;
    openedAt_ = openedAt;
    subscriptions_ = subscriptions;
    return false;
}

// Each number is taken in an update of its own, before the commit that uses it. A commit that then
// fails leaves a gap, and the number is not given out again. The result is 0 if the update fails.
std::int64_t BusinessStore::Allocate() {
    // Another process may have taken numbers since this one last read.
    std::int64_t id = 0;
    Update([&] {
        id = next_++;
        return true;
    });
    return id;
}

// Logs under the request still open: with 2 requests closed the change gets number 3, which is
// what the next CloseRequest returns. It has to run inside Update, so that a failed save takes the
// entry back as well.
void BusinessStore::Record(StoredChange::Action action, std::int64_t id, StoredObject before,
                           StoredObject after) {
    changes_.push_back(
        {closedRequests_ + 1, clock_(), action, id, std::move(before), std::move(after)});
}

const MemberDescription* BusinessStore::NumberedKey(const std::u16string& classId) const {
    const auto key = keys_.find(classId);
    return key == keys_.end() ? nullptr : key->second.back();
}

void BusinessStore::Number(StoredObject& object) const {
    const auto key = keys_.find(object.classId);
    if (key == keys_.end()) {
        return;
    }
    const std::vector<const MemberDescription*>& parts = key->second;
    const std::u16string& numbered = parts.back()->name;
    std::int64_t greatest = 0;
    for (const auto& entry : objects_) {
        const StoredObject& stored = entry.second;
        const bool sameRest =
            std::all_of(parts.begin(), parts.end() - 1, [&](const MemberDescription* part) {
                return stored.values.contains(part->name) &&
                       stored.values.at(part->name) == object.values[part->name];
            });
        if (stored.classId == object.classId && sameRest && stored.values.contains(numbered)) {
            greatest = std::max(greatest, WholeNumber(stored.values.at(numbered)));
        }
    }
    object.values[numbered] = Digits(greatest + 1);
}

// Writes and removes in one update, so that other processes see all of a commit or nothing.
// Objects in written are numbered in place, which is how Commit learns the keys. An id in both
// sets ends up removed, since the removals come last.
bool BusinessStore::Apply(std::map<std::int64_t, StoredObject>& written,
                          const std::set<std::int64_t>& removed) {
    return Update([&] {
        // Numbered before the removals, so that a number removed in this
        // commit is not given again by it.
        for (auto& [id, object] : written) {
            const auto stored = objects_.find(id);
            if (stored == objects_.end()) {
                Number(object);
                // An object equal to the stored one leaves no entry in the log.
                Record(StoredChange::kAdded, id, {}, object);
            } else if (!(stored->second == object)) {
                Record(StoredChange::kChanged, id, stored->second, object);
            }
            // Has to happen within the loop: Number looks at objects_, so two new lines of one
            // order get 3 and 4 only if the first is stored before the second is numbered.
            objects_[id] = object;
            next_ = std::max(next_, id + 1);
        }
        for (std::int64_t id : removed) {
            if (const auto stored = objects_.find(id); stored != objects_.end()) {
                Record(StoredChange::kRemoved, id, stored->second, {});
                objects_.erase(stored);
            }
        }
        return true;
    });
}

std::vector<StoredChange> BusinessStore::Changes() {
    std::lock_guard<std::mutex> hold(mutex_);
    Refresh();
    return changes_;
}

// Also accepts the number of the request still open and then returns what has been logged so far.
// Changes already trimmed by NoteWalk are missing from the result.
std::vector<StoredChange> BusinessStore::ChangesOf(std::int64_t number) {
    std::vector<StoredChange> numbered = Changes();
    std::erase_if(numbered, [&](const StoredChange& change) { return change.request != number; });
    return numbered;
}

bool BusinessStore::Subscribe(const std::u16string& subscription) {
    return Update([&] {
        // A subscription that exists keeps its state, so subscribing twice is harmless and also
        // returns true.
        subscriptions_.try_emplace(subscription);
        return true;
    });
}

std::optional<std::int64_t> BusinessStore::LastRequestOf(const std::u16string& subscription) {
    std::lock_guard<std::mutex> hold(mutex_);
    Refresh();
    const auto found = subscriptions_.find(subscription);
    return found == subscriptions_.end() ? std::nullopt : std::optional(found->second.last);
}

// The log and the request numbers are common to all subscriptions, so closing for one ends the
// open request for everyone. Returns nothing if the subscription is unknown or the update fails.
std::optional<ClosedRequest> BusinessStore::CloseRequest(const std::u16string& subscription) {
    ClosedRequest closed;
    const bool done = Update([&] {
        const auto found = subscriptions_.find(subscription);
        if (found == subscriptions_.end()) {
            return false;
        }
        // A clock set back must not make a period end before it starts.
        const std::int64_t now = std::max(clock_(), openedAt_);
        closed = {++closedRequests_, openedAt_, now};
        // The next period starts where this one ends, leaving no gap. If the period opened at 1000
        // and the clock says 900, it runs from 1000 to 1000 and the next starts at 1000.
        openedAt_ = now;
        found->second.last = closed.number;
        // Lets the first walk after this close be noted whatever its number, as 0 stands for
        // "nothing asked yet".
        found->second.asked = 0;
        return true;
    });
    return done ? std::optional(closed) : std::nullopt;
}

// Notes how far back a subscription reads and drops the changes that none needs any more.
void BusinessStore::NoteWalk(const std::u16string& subscription, std::int64_t number) {
    Update([&] {
        const auto found = subscriptions_.find(subscription);
        if (found == subscriptions_.end()) {
            return false;
        }
        Subscription& walker = found->second;
        // A walk reads no further than the request its subscription closed:
        // a larger number is a client's error, and must not take the log
        // with it.
        number = std::min(number, walker.last);
        // A number equal to or above one already asked since the last close tells nothing new.
        // Returning false then spares rewriting the file.
        if (number < 1 || (walker.asked != 0 && walker.asked <= number)) {
            return false;
        }
        walker.asked = number;
        walker.floor = number;
        // The lowest floor of all subscriptions decides. With floors 3 and 5, requests 1 and 2 are
        // dropped and 3 onwards are kept, so one subscription with a low floor holds the log for
        // all.
        std::int64_t kept = number;
        for (const auto& [name, other] : subscriptions_) {
            kept = std::min(kept, other.floor);
        }
        std::erase_if(changes_,
                      [kept](const StoredChange& change) { return change.request < kept; });
        return true;
    });
}

void BusinessStore::SetClock(Clock clock) {
    std::lock_guard<std::mutex> hold(mutex_);
    clock_ = std::move(clock);
}

void BusinessStore::SetAfterWrite(std::function<void()> hook) {
    std::lock_guard<std::mutex> hold(mutex_);
    afterWrite_ = std::move(hook);
}

// Reads into local variables and assigns them only at the end, so a false return leaves the
// store's state untouched. The caller holds the file lock. Lines that begin with an unknown word
// are skipped.
bool BusinessStore::Load(std::string* error) {
    std::ifstream in(path_);
    std::string line;
    if (!in || !std::getline(in, line) || line != kMagic) {
        *error = "not a store of business objects: " + path_;
        return false;
    }
    Objects objects;
    std::int64_t next = 1;
    std::vector<StoredChange> changes;
    std::int64_t closedRequests = 0;
    std::int64_t openedAt = 0;
    std::map<std::u16string, Subscription> subscriptions;
    // The object or change image that "value" and "link" lines belong to.
    StoredObject* current = nullptr;
    const auto unreadable = [&] {
        *error = "unreadable line in " + path_ + ": " + line;
        return false;
    };
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        std::string name;
        std::u16string text;
        if (word == "next") {
            words >> next;
        } else if (word == "requests") {
            words >> closedRequests >> openedAt;
        } else if (word == "subscription") {
            Subscription read;
            if (!(words >> name >> read.last) || !Unescape(name, text)) {
                return unreadable();
            }
            // A file written before walks were noted has neither.
            words >> read.floor >> read.asked;
            subscriptions[text] = read;
        } else if (word == "object") {
            std::int64_t id = 0;
            words >> id >> name;
            current = &objects[id];
            Unescape(name, current->classId);
        } else if (word == "change") {
            StoredChange change;
            std::string action;
            if (!(words >> change.request >> change.time >> action >> change.id) ||
                action.size() != 1 || std::string("IUD").find(action[0]) == std::string::npos) {
                return unreadable();
            }
            // Save writes the action as a single character and this casts it back, so the
            // enumerators' values are part of the file format.
            change.action = static_cast<StoredChange::Action>(action[0]);
            changes.push_back(std::move(change));
            // Adding to the vector may move its elements, so a pointer to an earlier change's
            // image must not be used after this.
            current = nullptr;
        } else if ((word == "before" || word == "after") && !changes.empty()) {
            // A side that was not written keeps its empty class id, as with the state before an
            // addition.
            current = word == "before" ? &changes.back().before : &changes.back().after;
            words >> name;
            if (!Unescape(name, current->classId)) {
                return unreadable();
            }
        } else if (current != nullptr && word == "value") {
            std::string value;
            words >> name >> value;
            std::u16string member;
            if (!Unescape(name, member) || !Unescape(value, text)) {
                return unreadable();
            }
            current->values[member] = text;
        } else if (current != nullptr && word == "link") {
            words >> name;
            std::u16string member;
            Unescape(name, member);
            std::vector<std::int64_t>& ids = current->links[member];
            std::int64_t id = 0;
            while (words >> id) {
                ids.push_back(id);
            }
        }
    }
    objects_ = std::move(objects);
    next_ = next;
    changes_ = std::move(changes);
    closedRequests_ = closedRequests;
    openedAt_ = openedAt;
    subscriptions_ = std::move(subscriptions);
    return true;
}

// Written beside the file and renamed over it, so that a reader sees the
// old store or the new one, never half of one.
bool BusinessStore::Save(std::string* error) const {
    // Every writer uses the same temporary name, so the caller must hold the file lock. The file
    // lies in the same directory because a rename replaces its target in one step only within one
    // file system.
    const std::string written = path_ + ".new";
    {
        std::ofstream out(written, std::ios::trunc);
        out << kMagic << "\nnext " << next_ << "\nrequests " << closedRequests_ << " " << openedAt_
            << "\n";
        for (const auto& [subscription, walker] : subscriptions_) {
            out << "subscription " << Escape(subscription) << " " << walker.last << " "
                << walker.floor << " " << walker.asked << "\n";
        }
        for (const auto& [id, object] : objects_) {
            out << "object " << id << " " << Escape(object.classId) << "\n";
            WriteImage(out, object);
        }
        for (const StoredChange& change : changes_) {
            out << "change " << change.request << " " << change.time << " "
                << static_cast<char>(change.action) << " " << change.id << "\n";
            for (const auto& [side, image] :
                 {std::pair("before", &change.before), std::pair("after", &change.after)}) {
                // An empty class id marks a side that does not exist: no "before" for an addition,
                // no "after" for a removal.
                if (!image->classId.empty()) {
                    out << side << " " << Escape(image->classId) << "\n";
                    WriteImage(out, *image);
                }
            }
        }
        // Flushing here brings write errors to light while the old store is still in place. The
        // stream is then closed at the end of the block, before the rename.
        if (!out.flush()) {
            *error = "cannot write " + written;
            return false;
        }
    }
    if (std::rename(written.c_str(), path_.c_str()) != 0) {
        *error = "cannot replace " + path_ + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

StoreSession::StoreSession(std::shared_ptr<BusinessStore> store,
                           std::shared_ptr<LookupJournal> journal)
    : store_(std::move(store)), journal_(std::move(journal)) {}

// Objects removed in this session are left out, although the store still holds them until Commit.
// Changes made to objects but not yet committed do not count, because the criteria are checked
// against the store's records.
std::vector<com::Ptr<IDispatch>> StoreSession::Find(const std::u16string& classId,
                                                    const std::vector<Criterion>& criteria) {
    const BusinessStore::Objects objects = store_->Snapshot();
    std::vector<com::Ptr<IDispatch>> found;
    // Shared by all results of this call, so that an object linked from two of them is one COM
    // object. Another Find makes new ones.
    std::map<std::int64_t, com::Ptr<IDispatch>> made;
    for (const auto& [id, object] : objects) {
        if (object.classId == classId && !removed_.contains(id) && Meets(object, criteria)) {
            found.push_back(Materialise(objects, id, made));
        }
    }
    // Commit starts from the objects held here; those they link to are reached from them.
    handed_.insert(handed_.end(), found.begin(), found.end());
    return found;
}

// The new object is not yet part of the session. It is saved only if it is passed to Add or linked
// from an object the session holds. Returns null for an unknown class.
com::Ptr<IDispatch> StoreSession::NewObject(const std::u16string& classId) {
    const ClassDescription* described = store_->FindClass(classId);
    if (described == nullptr) {
        return nullptr;
    }
    return com::Ptr<IDispatch>(BusinessObject::New(*described, journal_));
}

std::vector<com::Ptr<IDispatch>> StoreSession::Changes(const std::u16string& classId,
                                                       std::int64_t number) {
    const auto image = [this](std::int64_t id, const StoredObject& stored) {
        return Image(id, stored);
    };
    std::vector<com::Ptr<IDispatch>> changes;
    for (const StoredChange& change : store_->ChangesOf(number)) {
        const bool removed = change.action == StoredChange::kRemoved;
        // A removal has only its earlier state to show, so its class is taken from there; other
        // changes are judged by their later state.
        if ((removed ? change.before : change.after).classId != classId) {
            continue;
        }
        // For a removal, shown and previous are both built from the earlier state, as two separate
        // objects.
        com::Ptr<IDispatch> shown = image(change.id, removed ? change.before : change.after);
        com::Ptr<IDispatch> previous =
            change.action == StoredChange::kAdded ? nullptr : image(change.id, change.before);
        if (BusinessObject* object = AsBusinessObject(shown.Get())) {
            object->SetChange(std::u16string(1, change.action), std::move(previous));
            changes.push_back(std::move(shown));
        }
    }
    return changes;
}

com::Ptr<IDispatch> StoreSession::Image(std::int64_t id, const StoredObject& stored) {
    // The images refer to the objects they link by number; those resolve
    // in the store as it is now.
    BusinessStore::Objects objects = store_->Snapshot();
    // Puts the logged state in place of the current one, or back in if the object has since been
    // removed. This affects only the local copy.
    objects[id] = stored;
    std::map<std::int64_t, com::Ptr<IDispatch>> made;
    // Passing false keeps logged states out of read_; otherwise Commit would compare objects with
    // an old state instead of the one handed out.
    return Materialise(objects, id, made, false);
}

// Builds the COM object for an id together with all it links to. Returns null if the id is not in
// objects or its class is unknown.
com::Ptr<IDispatch> StoreSession::Materialise(const BusinessStore::Objects& objects,
                                              std::int64_t id,
                                              std::map<std::int64_t, com::Ptr<IDispatch>>& made,
                                              bool remember) {
    if (const auto done = made.find(id); done != made.end()) {
        return done->second;
    }
    const auto stored = objects.find(id);
    const ClassDescription* described =
        stored == objects.end() ? nullptr : store_->FindClass(stored->second.classId);
    if (described == nullptr) {
        return nullptr;
    }
    com::Ptr<BusinessObject> object = BusinessObject::New(*described, journal_);
    object->SetStoreId(id);
    // Entered before the links are followed, so that objects linking to each other find this one
    // instead of recursing without end.
    made[id] = com::Ptr<IDispatch>(object);
    if (remember) {
        // The record as it was read, against which Collect later decides whether the object
        // changed.
        read_[id] = stored->second;
    }
    for (const MemberDescription& member : described->members) {
        const auto value = stored->second.values.find(member.name);
        const auto links = stored->second.links.find(member.name);
        const std::vector<std::int64_t> none;
        const std::vector<std::int64_t>& ids =
            links == stored->second.links.end() ? none : links->second;
        switch (KindOf(member)) {
            case MemberKind::kValue:
                if (value != stored->second.values.end()) {
                    com::Variant converted;
                    // A stored text that does not convert to the member's type leaves the member
                    // as New made it.
                    if (ConvertVariant(com::Variant(value->second).Get(),
                                       ValueType(member.value.datatype), converted)) {
                        object->SetValue(member.name, std::move(converted));
                    }
                }
                break;
            case MemberKind::kObject:
                if (!ids.empty()) {
                    object->SetReference(member.name,
                                         Materialise(objects, ids[0], made, remember).Get());
                }
                break;
            case MemberKind::kVector: {
                std::vector<com::Ptr<IDispatch>> elements;
                for (std::int64_t element : ids) {
                    elements.push_back(Materialise(objects, element, made, remember));
                }
                object->SetElements(member.name, std::move(elements));
                break;
            }
        }
    }
    return made[id];
}

// Objects that are not BusinessObjects are ignored. Adding one twice does no harm, since Collect
// visits each object once.
void StoreSession::Add(IDispatch* object) {
    if (AsBusinessObject(object) != nullptr) {
        handed_.emplace_back(object);
    }
}

// An object without a store id was not saved yet, so dropping it from handed_ is enough. A stored
// one is also noted by id: it may still be reached through a link or another copy, and Apply
// removes it after any such write.
void StoreSession::Remove(IDispatch* object) {
    if (const BusinessObject* removed = AsBusinessObject(object); removed != nullptr) {
        if (removed->StoreId() != 0) {
            removed_.insert(removed->StoreId());
        }
        std::erase_if(handed_, [&](const auto& held) { return held.Get() == object; });
    }
}

// Walks from an object through its links, giving ids to new objects and adding to written those
// that differ from what was read.
void StoreSession::Collect(BusinessObject& object, std::map<std::int64_t, StoredObject>& written,
                           std::set<BusinessObject*>& seen) {
    // Ends the walk at an object already visited, which also stops cycles.
    if (!seen.insert(&object).second) {
        return;
    }
    if (object.StoreId() == 0) {
        // Given before the links are followed, so that an object linking back to this one finds a
        // valid id to record.
        object.SetStoreId(store_->Allocate());
    }
    StoredObject record{object.Description().id, {}, {}};
    for (const MemberDescription& member : object.Description().members) {
        std::vector<BusinessObject*> reached;
        switch (KindOf(member)) {
            case MemberKind::kValue:
                record.values[member.name] = TextOfValue(object.Value(member.name));
                break;
            case MemberKind::kObject:
                reached.push_back(AsBusinessObject(object.Reference(member.name)));
                break;
            case MemberKind::kVector:
                for (const com::Ptr<IDispatch>& element : object.Elements(member.name)) {
                    reached.push_back(AsBusinessObject(element.Get()));
                }
                break;
        }
        for (BusinessObject* linked : reached) {
            if (linked != nullptr) {
                Collect(*linked, written, seen);
                // The entry for a member is created with its first link, so a member without links
                // has none in the record.
                record.links[member.name].push_back(linked->StoreId());
            }
        }
    }
    const auto read = read_.find(object.StoreId());
    // Objects that were not read through Find, such as new ones, are written in any case. Leaving
    // out unchanged ones keeps this commit from overwriting what another process did to them
    // meanwhile.
    if (read == read_.end() || !(read->second == record)) {
        written[object.StoreId()] = std::move(record);
    }
}

// Saves changes, additions and removals together. On false the session keeps its objects and
// removals, so the caller can try again or call Rollback.
bool StoreSession::Commit() {
    std::map<std::int64_t, StoredObject> written;
    std::set<BusinessObject*> seen;
    for (const com::Ptr<IDispatch>& held : handed_) {
        if (BusinessObject* object = AsBusinessObject(held.Get())) {
            Collect(*object, written, seen);
        }
    }
    if (!store_->Apply(written, removed_)) {
        return false;
    }
    // The caller's objects hold the keys the store gave them.
    for (BusinessObject* object : seen) {
        const MemberDescription* key = store_->NumberedKey(object->Description().id);
        // Unchanged objects have no record in written and keep the key they have.
        const auto record = written.find(object->StoreId());
        com::Variant number;
        if (key != nullptr && record != written.end() &&
            ConvertVariant(com::Variant(record->second.values.at(key->name)).Get(),
                           ValueType(key->value.datatype), number)) {
            object->SetValue(key->name, std::move(number));
        }
    }
    // Ends the unit of work. Objects the caller still holds are no longer tracked, so later
    // changes to them are saved only after another Add or through a link from a tracked object.
    Rollback();
    return true;
}

// Forgets what was to be saved, but does not reset the values in the caller's objects or give back
// ids already allocated.
void StoreSession::Rollback() {
    handed_.clear();
    read_.clear();
    removed_.clear();
}

}  // namespace tivano
