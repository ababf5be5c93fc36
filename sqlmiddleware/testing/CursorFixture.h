// What the cursor, object and SQL statement tests share: a session on the
// stand-in's scripted engine over the catalogue of cursors.standin (Person,
// Task and its subclass Milestone), with SimpleCursorFields on as the
// deliverable runs, and a small table of objects from which the statements
// of cursors, objects and writes answer, so that a write shows in the next
// read.
#ifndef SQLMIDDLEWARE_TESTS_CURSORFIXTURE_H_
#define SQLMIDDLEWARE_TESTS_CURSORFIXTURE_H_

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "NXApi.h"
#include "testing/CatalogueFixture.h"

namespace sqlmwtest {

inline constexpr LONG kPersonClass = 1;
inline constexpr LONG kTaskClass = 3;
inline constexpr LONG kMilestoneClass = 4;

// The objects of the tests, by record id, each with its class and field
// values (kinds as the catalogue gives them: name text, effort, age and
// owner LONG, done and reached BOOL).  Statements run on the stand-in's
// threads, so every access holds the table's lock.
class ObjectTable {
  public:
    using Values = std::map<std::string, SQLValue>;

    // A new object; its record id is the next from 1001 on.
    LONG Add(LONG classId, Values values);
    // False when there is no such object.
    bool Remove(LONG id);
    bool Update(LONG id, const std::string& field, const SQLValue& value);
    // The value of a field; null when the object or field has none.
    SQLValue Get(LONG id, const std::string& field) const;
    bool Has(LONG id) const;
    // The ids of the tasks (milestones included) in id order, those that
    // `keep` accepts.
    template <class Keep>
    std::vector<LONG> Tasks(Keep&& keep) const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<LONG> ids;
        for (const auto& [id, object] : objects_) {
            if ((object.classId == kTaskClass || object.classId == kMilestoneClass) &&
                keep(object.values)) {
                ids.push_back(id);
            }
        }
        return ids;
    }
    std::vector<LONG> Tasks() const {
        return Tasks([](const Values&) { return true; });
    }
    LONG ClassOf(LONG id) const;

  private:
    struct Object {
        LONG classId;
        Values values;
    };
    mutable std::mutex mutex_;
    std::map<LONG, Object> objects_;
    LONG nextId_ = 1001;
};

class CursorTest : public CatalogueTestBase {
  protected:
    CursorTest();
    ~CursorTest() override;

    void SetUp() override;
    void BeforeSession() override;

    // `count` tasks named "task-<i>" (i from 0) with effort i % 10, owned by
    // nobody; their ids in order.
    std::vector<LONG> AddTasks(int count);

    // Serves the SELECT of a cursor over the tasks with `fields`: every
    // task in id order, or in name order when `byName`.
    void ServeTaskCursor(const std::vector<std::string>& fields, bool byName = false);
    // Serves the SELECT of a cursor over the tasks of a person (the path
    // "tasks", in name order) with `fields`.
    void ServePersonTasks(const std::vector<std::string>& fields);
    // Serves the SELECT by record id of an object's values, for `fields` of
    // a task.
    void ServeTaskById(const std::vector<std::string>& fields);

    // A cursor over the tasks in the root transaction.
    NXCURHDL_HDLS* OpenTasks(const std::vector<std::string>& fields, const char* index = "",
                             NXSORTHDL_HDLS* sort = nullptr);

    // The fetches since the log was last cleared, each as its first row
    // and window.
    std::vector<std::pair<ULONG, ULONG>> Fetches();
    // The window that each execution since then asked for, in order.
    std::vector<ULONG> ExecutionWindows();

    NXTRNHDL_HDLS* root_ = nullptr;
    ObjectTable table_;

  private:
    // The rows of `ids` with `fields`, then the class and the record id.
    std::vector<standin::Row> RowsOf(const std::vector<LONG>& ids,
                                     const std::vector<std::string>& fields);
    std::vector<standin::Column> ColumnsOf(const std::vector<std::string>& fields, bool withClass);

    const bool simpleFields_;
};

// The strings as API strings that live as long as the object.
class ApiStrings {
  public:
    explicit ApiStrings(const std::vector<std::string>& texts);
    const NXChar* const* data() const { return pointers_.data(); }
    UINT size() const { return static_cast<UINT>(pointers_.size()); }

  private:
    std::vector<std::string> texts_;
    std::vector<const NXChar*> pointers_;
};

// The record ids of a row's record, and its fields as text ("<null>" for a
// null value).
std::vector<std::string> FieldTexts(const RecordInfo& record);

}  // namespace sqlmwtest

#endif  // SQLMIDDLEWARE_TESTS_CURSORFIXTURE_H_
