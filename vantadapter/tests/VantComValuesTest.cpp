// What the adapter writes and reads over the COM road, read back from the
// store itself rather than through the objects that wrote: a null reaches
// the store as a null whatever its field's kind, a reference given by a
// condition finds its object in every buffering mode, an iteration that
// selects nothing is an empty one, and a vector counts its elements as the
// store does, a count that fails being a failure.
#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "ComFaceStandin.h"
#include "FaceContext.h"
#include "ObjectStandin.h"
#include "StandinErrors.h"
#include "ZTXIterator.h"
#include "ZTXTransaction.h"

namespace {

using vanttest::Describe;

// The fields of Holder that a client writes, one of every kind.
const char16_t* const kWritable[] = {u"flag",  u"number", u"real",  u"money", u"moment",
                                     u"span",  u"text",   u"level", u"bytes", u"day",
                                     u"clock", u"count",  u"owner"};

// Everything a status tells: each condition's text and its named values.
std::string Told(const ZTXStatus& status) {
    std::string told;
    for (unsigned i = 0; i < status.GetNbStatus(); ++i) {
        told += KCString(status.GetVal(i).text).AsUTF8() + "\n";
        for (const ZTXStatus::Context& context : status.GetVal(i).contexts) {
            told += "  " + KCString(context.name).AsUTF8() + " = " +
                    KCString(context.value.AsString()).AsUTF8() + "\n";
        }
    }
    return told;
}

class VantComValuesTest : public vanttest::ComFaceTest {
  protected:
    // Holder links its lines.
    std::string Schema() const override {
        std::string schema = vanttest::kValuesSchema;
        const std::string key = "    index HolderKey primary unique code\n";
        schema.insert(schema.find(key), "    link lines Line by Line.holder position\n");
        return schema;
    }

    void SetMode(const char16_t* mode) {
        connection_->SetConnectionProperty(u"BufferingMode", ZTXData(mode));
        connection_->UpdateProperties();
    }
    ZTXClass& Holder() const { return *connection_->GetClassP(u"Holder", true); }

    // Runs `text` in the store itself, as a session of the SQL road would.
    standin::dcom::StoreResult Store(const std::u16string& text,
                                     std::vector<standin::BoundParam> params = {}) const {
        constexpr DWORD kSqlSession = 7;
        standin::dcom::FaceContext reader(store_);
        standin::dcom::StoreResult result =
            reader.Run(kSqlSession, KCString(text), std::move(params));
        EXPECT_FALSE(result.Failed()) << result.error.text.AsUTF8();
        return result;
    }
    static standin::BoundParam Code(const std::u16string& code) {
        return standin::BoundParam{KCString(u"Code"), SQLValue(KCString(code))};
    }

    // The store's Holder of that code with a value in every writable field.
    void StoreHolderWithValues(const std::u16string& code) {
        using standin::BoundParam;
        const BYTE bytes[] = {1, 2, 3};
        const std::vector<BoundParam> values = {
            {u"flag", SQLValue(true)},
            {u"number", SQLValue(5)},
            {u"real", SQLValue(1.5)},
            {u"money", SQLValue(2.25)},
            {u"moment", SQLValue(KCDateTime::FromRaw(86400))},
            {u"span", SQLValue::Of<SQLValueI::KCDURATION>(60)},
            {u"text", SQLValue(KCString(u"t"))},
            {u"level", SQLValue(2)},
            {u"bytes", SQLValue(KCBlob(bytes, sizeof bytes))},
            {u"day", SQLValue(KCDateEx::FromRaw(1000))},
            {u"clock", SQLValue(KCTimeEx::FromRaw(3600000))},
            {u"count", SQLValue::Of<SQLValueI::UINT>(3)},
            {u"owner", SQLValue::Of<SQLValueI::LONG>(1)},
        };
        std::u16string names = u"code";
        std::u16string params = u":Code";
        std::vector<BoundParam> bound = {Code(code)};
        for (const BoundParam& value : values) {
            names += u", " + std::u16string(value.name.view());
            params += u", :" + std::u16string(value.name.view());
            bound.push_back(value);
        }
        Store(u"INSERT INTO Holder (" + names + u") VALUES (" + params + u")", bound);
    }

    // The store's values of Holder `code` in the writable fields, "NULL"
    // for a null; empty when there is no such Holder.
    std::vector<std::string> Stored(const std::u16string& code) const {
        std::u16string names;
        for (const char16_t* name : kWritable) {
            names += (names.empty() ? u"" : u", ") + std::u16string(name);
        }
        const standin::dcom::StoreResult read =
            Store(u"SELECT " + names + u" FROM Holder WHERE code = :Code", {Code(code)});
        std::vector<std::string> values;
        for (const auto& row : read.rows) {
            for (const SQLValue& value : row) {
                values.push_back(value.IsNull() ? "NULL" : value.AsString(nullptr).AsUTF8());
            }
        }
        return values;
    }
    std::optional<std::string> StoredOwner(const std::u16string& code) const {
        const standin::dcom::StoreResult read =
            Store(u"SELECT owner FROM Holder WHERE code = :Code", {Code(code)});
        if (read.rows.empty()) {
            return std::nullopt;
        }
        const SQLValue& owner = read.rows[0][0];
        return owner.IsNull() ? "NULL" : owner.AsString(nullptr).AsUTF8();
    }

    // The Holder of that code: found, or new with that code.
    ZTXObject HolderOf(const std::u16string& code, bool found) {
        if (found) {
            return Holder().GetObject(1, {ZTXData(std::u16string_view(code))}, ZTX::SearchScope(3));
        }
        ZTXObject made = Holder().NewObject();
        EXPECT_TRUE(made.SetData(u"code", ZTXData(std::u16string_view(code))).IsSuccess());
        return made;
    }

    // Sets the values on the Holder in a transaction of its own, saves it
    // and commits: the first failure, with what a commit told its objects.
    ZTXStatus Write(const std::u16string& code, bool found,
                    const std::vector<std::pair<const char16_t*, ZTXData>>& values) {
        ZTXTransaction transaction(*connection_, u"");
        ZTXStatus status = transaction.Begin();
        if (status.IsError()) {
            return status;
        }
        ZTXObject holder = HolderOf(code, found);
        if (!holder.IsValid()) {
            return TakeErrors();
        }
        for (const auto& [name, value] : values) {
            status = holder.SetData(name, value);
            if (status.IsError()) {
                return status;
            }
        }
        status = holder.Save();
        if (status.IsError()) {
            transaction.Rollback();
            return status;
        }
        ZTXObjectsStatus objects;
        status = transaction.Commit(objects);
        for (unsigned i = 0; i < objects.GetNbEntry(); ++i) {
            status.Add(objects.GetEntry(i).status);
        }
        return status;
    }
};

struct WriteCase {
    const char16_t* mode;
    bool found;
    const char16_t* code;
};

const WriteCase kWrites[] = {
    {u"Batch", true, u"F-BATCH"},
    {u"Batch", false, u"N-BATCH"},
    {u"ByRecord", true, u"F-BYRECORD"},
    {u"ByRecord", false, u"N-BYRECORD"},
};

std::string What(const WriteCase& c) {
    return KCString(c.mode).AsUTF8() + (c.found ? " found " : " new ") + KCString(c.code).AsUTF8();
}

TEST_F(VantComValuesTest, ANullReachesTheStoreAsANullWhateverItsFieldsKind) {
    const ZTXData null(0, ZTX::kNull);
    const std::vector<std::string> allNull(std::size(kWritable), "NULL");
    for (const WriteCase& c : kWrites) {
        SCOPED_TRACE(What(c));
        SetMode(c.mode);
        if (c.found) {
            StoreHolderWithValues(c.code);
            const std::vector<std::string> before = Stored(c.code);
            ASSERT_EQ(before.size(), allNull.size());
            for (const std::string& value : before) {
                ASSERT_NE(value, "NULL");
            }
        }
        std::vector<std::pair<const char16_t*, ZTXData>> nulls;
        for (const char16_t* name : kWritable) {
            nulls.emplace_back(name, null);
        }
        const ZTXStatus written = Write(c.code, c.found, nulls);
        ASSERT_TRUE(written.IsSuccess()) << Describe(written);
        EXPECT_EQ(Stored(c.code), allNull);
    }
}

TEST_F(VantComValuesTest, AReferenceGivenByAConditionFindsItsObjectOrIsRefused) {
    const ZTXData findsOne(u"code = \"O-1\"");
    const ZTXData findsNone(u"code = \"NOPE\"");
    for (const WriteCase& c : kWrites) {
        SCOPED_TRACE(What(c));
        SetMode(c.mode);
        if (c.found) {
            Store(u"INSERT INTO Holder (code) VALUES (:Code)", {Code(c.code)});
        }
        const ZTXStatus refused = Write(c.code, c.found, {{u"owner", findsNone}});
        EXPECT_TRUE(refused.IsError());
        EXPECT_NE(Told(refused).find("No Owner is found by the condition code = \"NOPE\""),
                  std::string::npos)
            << Told(refused);
        TakeErrors();
        EXPECT_EQ(StoredOwner(c.code), c.found ? std::optional<std::string>("NULL") : std::nullopt);

        const ZTXStatus written = Write(c.code, c.found, {{u"owner", findsOne}});
        ASSERT_TRUE(written.IsSuccess()) << Describe(written);
        EXPECT_EQ(StoredOwner(c.code), "1");
    }
}

TEST_F(VantComValuesTest, AnIterationThatSelectsNothingIsAnEmptyOne) {
    for (unsigned fetchSize : {0u, 1u, 10u}) {
        SCOPED_TRACE(fetchSize);
        ZTXIterator none = Holder().GetIterator(u"code = \"ZZZ\"", u"", fetchSize);
        ASSERT_TRUE(none.IsValid()) << Describe(TakeErrors());
        const ZTXStatus next = none.GetNext();
        EXPECT_EQ(next.GetCode(), 3051) << Describe(next);
        EXPECT_FALSE(TakeErrors().IsError());
    }
}

TEST_F(VantComValuesTest, AVectorCountsItsElementsAndACountThatFailsIsAFailure) {
    // H-1 (record id 10) has its line 1 already.
    Store(u"INSERT INTO Line (holder, position) VALUES (10, 2)");
    Store(u"INSERT INTO Line (holder, position) VALUES (10, 3)");
    const ZTXObject holder = HolderOf(u"H-1", true);
    ASSERT_TRUE(holder.IsValid()) << Describe(TakeErrors());
    const int lines = Holder().GetAttributeOrder(u"lines");
    ASSERT_GE(lines, 0);
    EXPECT_EQ(holder.GetCount(static_cast<unsigned>(lines)), 3u);
    EXPECT_FALSE(TakeErrors().IsError());

    face_->Hooks().Inject<&IKvsObject::GetValue>(
        standin::dcom::ResultOf(standin::MakeError(standin::kErrorNotSupported, KCString())), 1);
    EXPECT_EQ(holder.GetCount(static_cast<unsigned>(lines)), 0u);
    EXPECT_TRUE(TakeErrors().IsError());
    face_->Hooks().Clear<&IKvsObject::GetValue>();
}

}  // namespace
