// Every block handed to a record here comes from the task allocator; the
// sanitizer build reports any that a release leaves behind or frees twice.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "records/VSRecords.h"

namespace {

// Copies the terminator too: "op" takes three OLECHAR units, not two.
OLECHAR* TaskString(const std::u16string& text) {
    auto* copy = static_cast<OLECHAR*>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
    std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(OLECHAR));
    return copy;
}

template <class T>
T* TaskArray(ULONG count) {
    // A count of 0 still allocates room for one element, which gives the tests a real block behind
    // an empty vector.
    auto* array = static_cast<T*>(CoTaskMemAlloc(sizeof(T) * (count == 0 ? 1 : count)));
    // Zeroing makes each string and array pointer null, so a test fills in just the members it
    // cares about and ComFree can still walk the whole record.
    std::memset(static_cast<void*>(array), 0, sizeof(T) * (count == 0 ? 1 : count));
    return array;
}

VS_StringVector TaskStrings(std::initializer_list<std::u16string> texts) {
    VS_StringVector vector{static_cast<ULONG>(texts.size()),
                           TaskArray<OLECHAR*>(static_cast<ULONG>(texts.size()))};
    ULONG i = 0;
    for (const auto& text : texts) {
        vector.data[i++] = TaskString(text);
    }
    return vector;
}

TEST(ComFreeV, AnEmptyVectorStillFreesItsArray) {
    // The loop in ComFreeV runs zero times here, so the block is released only if the array is
    // freed independently of the count.
    VS_StringVector vector{0, TaskArray<OLECHAR*>(0)};
    ComFreeV(vector);
    EXPECT_EQ(vector.count, 0u);
    EXPECT_EQ(vector.data, nullptr);
}

// Builds a tree four levels deep, from the table vector through table and index to the index's
// field names, so that one call has to recurse through nested vectors, an embedded record and a
// typed value.
TEST(ComFreeV, ReleasesEveryElementAndEmptiesTheVector) {
    VS_TableInfoVector tables{1, TaskArray<VS_TableInfo>(1)};
    VS_TableInfo& table = tables.data[0];
    table.name = TaskString(u"Person");
    table.baseClassName = TaskString(u"Base");
    table.indexes = {1, TaskArray<VS_IndexInfo>(1)};
    table.indexes.data[0].name = TaskString(u"ByName");
    table.indexes.data[0].fields = TaskStrings({u"Name", u"First"});
    table.indexes.data[0].linkName = TaskString(u"link");
    table.fields = {1, TaskArray<VS_FieldInfo>(1)};
    VS_FieldInfo& field = table.fields.data[0];
    field.name = TaskString(u"Name");
    field.refTable = TaskString(u"Other");
    // The link's name and linkName stay null, so the release also meets null strings inside an
    // embedded record.
    field.link.fields = TaskStrings({u"Key"});
    field.defaultValue.type = VS_FT_STRING;
    field.defaultValue.value.strVal = TaskString(u"none");

    ComFreeV(tables);
    EXPECT_EQ(tables.count, 0u);
    EXPECT_EQ(tables.data, nullptr);
    ComFreeV(tables);  // a second release finds nothing to free
}

TEST(ComFree, ReleasingTwiceFreesOnce) {
    VS_DeltaInfo delta{};
    delta.deltaName = TaskString(u"d");
    delta.opers = {1, TaskArray<VS_DeltaAddedOper>(1)};
    delta.opers.data[0].operName = TaskString(u"op");
    delta.classes = {1, TaskArray<VS_DeltaAddedClass>(1)};
    delta.classes.data[0].className = TaskString(u"c");
    delta.classes.data[0].memberNames = TaskStrings({u"a", u"b"});
    ComFree(delta);
    EXPECT_EQ(delta.deltaName, nullptr);
    EXPECT_EQ(delta.opers.data, nullptr);
    EXPECT_EQ(delta.classes.data, nullptr);
    // The second pass finds null strings and vectors with count 0, so it never reaches the freed
    // operations and classes.
    ComFree(delta);
}

TEST(ComFree, ValuesWithoutDataKeepTheirTypeAndCount) {
    _VS_FieldValue text{};
    text.type = VS_FT_STRING;
    ComFree(text);
    EXPECT_EQ(text.type, VS_FT_STRING);
    EXPECT_EQ(text.value.strVal, nullptr);

    _VS_FieldValue blob{};
    blob.type = VS_FT_BLOB;
    // Only the count is set, with data still null: the release must neither read five bytes nor
    // reset the count.
    blob.value.octets.count = 5;
    ComFree(blob);
    EXPECT_EQ(blob.type, VS_FT_BLOB);
    EXPECT_EQ(blob.value.octets.count, 5u);
    EXPECT_EQ(blob.value.octets.data, nullptr);
}

TEST(ComFree, OnlyStringAndBlobValuesOwnMemory) {
    // A double whose bytes look like an address must not be freed.
    _VS_FieldValue number{};
    number.type = VS_FT_DOUBLE;
    // llVal shares its storage with strVal, so a release that ignored the type would hand 0x1234
    // to CoTaskMemFree.
    number.value.llVal = 0x1234;
    ComFree(number);
    EXPECT_EQ(number.value.llVal, 0x1234);

    _VS_FieldValue blob{};
    blob.type = VS_FT_BLOB;
    blob.value.octets = {3, TaskArray<BYTE>(3)};
    ComFree(blob);
    // Unlike ComFreeV, the octet release clears the pointer alone, so the count is still 3.
    EXPECT_EQ(blob.value.octets.count, 3u);
    EXPECT_EQ(blob.value.octets.data, nullptr);
}

TEST(ComFree, NotificationBatchReleasesBothKindsAndSkipsUnknownOnes) {
    VS_NotificationBatch batch{3, TaskArray<VS_NotificationItem>(3)};
    batch.data[0].kind = VS_NOTIFY_SESSION_EVENT;
    batch.data[0].payload.session.event.args = TaskStrings({u"one", u"two", u"three"});
    batch.data[1].kind = VS_NOTIFY_TRANSACTION_REPORT;
    batch.data[1].payload.transaction.report.text = TaskString(u"done");
    // The value 7 matches neither known kind, so the payload must be left alone.
    batch.data[2].kind = static_cast<VS_NotificationKind>(7);
    // No allocator returned this address; freeing it would fail, which is how the test notices a
    // payload released by mistake.
    batch.data[2].payload.transaction.report.text = reinterpret_cast<OLECHAR*>(0x10);
    ComFree(batch);
    EXPECT_EQ(batch.count, 0u);
    EXPECT_EQ(batch.data, nullptr);
}

// The checks cover the zeroed start; the release happens in the destructors at the end of the
// scope, where a missed block shows up as a leak.
TEST(ComRetVal, StartsZeroedAndReleasesOnEveryExit) {
    ComRetVal<VS_PlugInInfo> holder;
    EXPECT_EQ(holder.Get().name, nullptr);
    EXPECT_EQ(holder.Get().dependants.count, 0u);
    holder.Out()->name = TaskString(u"plug");
    holder.Out()->dependants = TaskStrings({u"a"});

    ComStringRetVal text;
    EXPECT_EQ(text.Get(), nullptr);
    *text.Out() = TaskString(u"kept until the holder goes");
}

TEST(BlobCopies, CopyBothWaysAndKeepTheSource) {
    // The zero in the middle shows that the copy goes by size and does not stop at a terminator.
    const BYTE bytes[] = {1, 2, 0, 4};
    NXBlob source{bytes, 4};
    VS_OctetVector octets{};
    CopyNXBlob2OctetV(&source, octets);
    ASSERT_EQ(octets.count, 4u);
    // The source bytes lie on the stack, so sharing the pointer would make the later ComFree
    // release memory that is not the task allocator's.
    ASSERT_NE(octets.data, bytes);
    EXPECT_EQ(std::memcmp(octets.data, bytes, 4), 0);

    NXBlob back{};
    CopyOctetV2NXBlob(octets, &back);
    ASSERT_EQ(back.size, 4u);
    ASSERT_NE(back.data, octets.data);
    EXPECT_EQ(std::memcmp(back.data, bytes, 4), 0);
    EXPECT_EQ(octets.count, 4u);
    // The blob's bytes come from new[] and the vector's from the task allocator, so each needs its
    // own release.
    delete[] back.data;
    ComFree(octets);
}

TEST(BlobCopies, CountsWithoutDataGiveEmptyCopies) {
    VS_OctetVector empty{0, nullptr};
    // The blob starts with a stack address and size 9, so the checks prove that both members are
    // overwritten and that the old pointer is not freed.
    NXBlob blob{reinterpret_cast<const BYTE*>(&empty), 9};
    CopyOctetV2NXBlob(empty, &blob);
    EXPECT_EQ(blob.size, 0u);
    EXPECT_EQ(blob.data, nullptr);

    // The count claims five bytes that do not exist; copying by count alone would read through
    // null.
    VS_OctetVector lying{5, nullptr};
    CopyOctetV2NXBlob(lying, &blob);
    EXPECT_EQ(blob.size, 0u);
    EXPECT_EQ(blob.data, nullptr);

    NXBlob noData{nullptr, 7};
    // Starting from count 3 shows that the function writes the 0 itself.
    VS_OctetVector octets{3, nullptr};
    CopyNXBlob2OctetV(&noData, octets);
    EXPECT_EQ(octets.count, 0u);
    EXPECT_EQ(octets.data, nullptr);
}

}  // namespace
