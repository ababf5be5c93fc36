// What the tests that count an operation's server calls share: each case
// runs twice in the buffering mode it names, once to fill what the adapter
// and the client keep (statements prepared, classes and their tables
// known), once to count.
#ifndef VANTADAPTER_TESTS_COUNTEDOPERATIONS_H_
#define VANTADAPTER_TESTS_COUNTEDOPERATIONS_H_

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <span>

#include "ZTXClass.h"
#include "ZTXConnection.h"
#include "ZTXObject.h"
#include "ZTXTransaction.h"

template <class Counts>
struct CountedOperation {
    const char* name;
    const char16_t* mode;
    // What comes before the operation and is not counted.
    std::function<void()> setUp;
    std::function<void()> operation;
    Counts expected;
};

// Commits, in a transaction of its own, a new object of `cls` whose code
// is `code`, kept in `object`; the commit's status.
inline ZTXStatus CommitNewObject(ZTXConnection& connection, ZTXClass& cls, const ZTXString& code,
                                 ZTXObject& object) {
    ZTXTransaction transaction(connection, u"");
    EXPECT_TRUE(transaction.Begin().IsSuccess());
    object = cls.NewObject();
    EXPECT_TRUE(object.SetData(u"code", ZTXData(code)).IsSuccess());
    EXPECT_TRUE(object.Save().IsSuccess());
    ZTXObjectsStatus objects;
    return transaction.Commit(objects);
}

// The set-up of a save counted in an open transaction: `object` given a
// new text, then `open` begun on `connection`.
inline void ChangeThenBegin(ZTXObject& object, ZTXConnection& connection,
                            std::optional<ZTXTransaction>& open) {
    EXPECT_TRUE(object.SetData(u"text", ZTXData(u"saved")).IsSuccess());
    open.emplace(connection, u"");
    ASSERT_TRUE(open->Begin().IsSuccess());
}

// `count` runs an operation and gives its calls.  After each run the
// transaction a case left in `open` is rolled back and `object` let go.
template <class Counts>
void ExpectCounts(std::span<const CountedOperation<Counts>> cases,
                  const std::function<void(const char16_t* mode)>& setMode,
                  const std::function<Counts(const std::function<void()>&)>& count,
                  std::optional<ZTXTransaction>& open, ZTXObject& object) {
    for (const CountedOperation<Counts>& c : cases) {
        SCOPED_TRACE(c.name);
        setMode(c.mode);
        for (const bool counted : {false, true}) {
            c.setUp();
            const Counts calls = count(c.operation);
            if (counted) {
                EXPECT_EQ(calls, c.expected);
            }
            if (open) {
                EXPECT_TRUE(open->Rollback().IsSuccess());
                open.reset();
            }
            object = ZTXObject();
        }
    }
}

#endif  // VANTADAPTER_TESTS_COUNTEDOPERATIONS_H_
