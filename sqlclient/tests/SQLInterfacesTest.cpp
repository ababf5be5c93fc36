/*
 * Checks the client's error, parameter and column objects and the name index over columns. The
 * error tests pass a counter that each destructor raises, which shows when the last reference goes
 * and what is freed with it. The index tests fill a vector first and then build the index from it,
 * so a result can be named by its position in the vector; the fixture deletes the columns
 * afterwards. The last test shows a scope guard ending a binding.
 */
#include <gtest/gtest.h>

#include "SQLCLIDefinitions.h"
#include "SQLCLIError.h"
#include "SQLSortedVector.h"

namespace {

// An error that reports its destruction, to see who releases it.
class TracedError : public SQLCLIError {
  public:
    TracedError(LONG code, int* destroyed)
        : SQLCLIError(code, KCString(u"traced"), SEV_ERROR), destroyed_(destroyed) {}
    ~TracedError() override { ++*destroyed_; }

  private:
    // Not owned: the counter must outlive the last reference, because the destructor writes
    // through this pointer.
    int* destroyed_;
};

TEST(SQLCLIError, ReleasingTheLastReferenceReleasesNestedErrors) {
    int destroyed = 0;
    SQLErrorPtr outer = new TracedError(1, &destroyed);
    SQLErrorPtr kept = new TracedError(2, &destroyed);
    outer->GetTrnErrors().push_back(kept);
    outer->GetTrnErrors().push_back(new TracedError(3, &destroyed));
    outer->GetTrnErrors().push_back(SQLErrorPtr());
    outer = nullptr;
    // Errors 1 and 3 are gone. Error 2 lost the reference held by the list but lives on through
    // kept.
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(kept->GetCode(), 2);
    kept = nullptr;
    EXPECT_EQ(destroyed, 3);
}

TEST(SQLCLIError, CountStartsAtZeroAndTheLastReleaseDeletes) {
    int destroyed = 0;
    auto* error = new TracedError(1, &destroyed);
    EXPECT_EQ(error->AddRef(), 1);
    EXPECT_EQ(error->AddRef(), 2);
    EXPECT_EQ(error->Release(), 1);
    EXPECT_EQ(destroyed, 0);
    // The release that returns 0 has deleted the object, so error must not be used after it.
    EXPECT_EQ(error->Release(), 0);
    EXPECT_EQ(destroyed, 1);
}

TEST(SQLCLIParam, SetValueTakesTheValuesKindAndNullState) {
    SQLCLIParam param(KCString(u"p"), SQLValueI::INT);
    SQLErrorPtr err = new SQLCLIError(1, KCString(u"old"), SQLErrorI::SEV_ERROR);
    EXPECT_TRUE(param.SetValue(SQLValue(KCString(u"text")), err));
    // A successful call also clears the error left from before.
    EXPECT_TRUE(err.IsNull());
    EXPECT_EQ(param.GetType(), SQLValueI::KCSTRING);
    EXPECT_EQ(param.GetValue().AsString(nullptr), u"text");

    SQLValue nullBlob(SQLValueI::BLOB);
    nullBlob.SetNull(true);
    EXPECT_TRUE(param.SetValue(nullBlob, err));
    EXPECT_EQ(param.GetType(), SQLValueI::BLOB);
    EXPECT_TRUE(param.GetValue().IsNull());
}

// The owners' name index over columns given in the server's order.
class ColumnIndex : public ::testing::Test {
  protected:
    void Add(const char16_t* name) {
        columns_.push_back(new SQLCLIColumn(KCString(name), SQLValueI::INT, 0));
    }
    void TearDown() override { KCDeleteAll(columns_, true); }

    KCPointerVector<SQLColumnI*> columns_;
    SQLSortedVector<SQLColumnI*, SQLCmpNoCase> index_;
};

TEST_F(ColumnIndex, LookupIgnoresCaseAndFindsTheFirstOfEqualNames) {
    Add(u"Name");
    Add(u"id");
    Add(u"NAME");
    Add(u"Amount");
    index_.Build(columns_);
    EXPECT_EQ(index_.size(), 3u);
    // Name at 0 and NAME at 2 are equal without case; the one given first is found whatever the
    // spelling asked for.
    EXPECT_EQ(index_.Find(KCString(u"name")), columns_[0]);
    EXPECT_EQ(index_.Find(KCString(u"NAME")), columns_[0]);
    EXPECT_EQ(index_.Find(KCString(u"ID")), columns_[1]);
    EXPECT_EQ(index_.Find(KCString(u"amount")), columns_[3]);
    EXPECT_EQ(index_.Find(KCString(u"missing")), nullptr);
    EXPECT_EQ(index_.Find(KCString(u"")), nullptr);
}

TEST_F(ColumnIndex, EmptyIndexFindsNothing) {
    index_.Build(columns_);
    // Starts as true, so the later check proves that lower_bound writes the result.
    bool found = true;
    EXPECT_EQ(index_.lower_bound(nullptr, found), index_.end());
    EXPECT_FALSE(found);
    EXPECT_EQ(index_.Find(KCString(u"a")), nullptr);
}

TEST(SQLCursorAutoUnbind, EndsTheBindingWithItsScope) {
    SQLCLIColumn column(KCString(u"c"), SQLValueI::INT, 0);
    int variable = 0;
    {
        ASSERT_TRUE(column.GetValue().Bind(variable));
        SQLCursorI::AutoUnbind unbind(&column);
        column.MutableValue().FromString(KCString(u"12"), nullptr);
        EXPECT_EQ(variable, 12);
    }
    column.MutableValue().FromString(KCString(u"13"), nullptr);
    // The column took 13 into its own storage; the variable keeps the 12 from before the guard
    // ended.
    EXPECT_EQ(variable, 12);
    // A guard without a column must also end without effect.
    SQLCursorI::AutoUnbind none(nullptr);
}

}  // namespace
