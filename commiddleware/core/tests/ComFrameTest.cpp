// The frame of the COM entry functions, run with calls of the tests' own over
// objects registered under handles of their kinds.
#include "core/ComFrame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "NXApi.h"
#include "SmallStack.h"
#include "core/CvtOut.h"
#include "registry/APIBase.h"

namespace {

// A server as far as these calls need one: databases to list, the texts its
// calls received, and whether it still lives.
class TestServer : public APIBaseSpecific {
  public:
    explicit TestServer(bool* alive = nullptr) : alive_(alive) {
        if (alive_ != nullptr) {
            *alive_ = true;
        }
    }
    ~TestServer() override {
        if (alive_ != nullptr) {
            *alive_ = false;
        }
    }

    std::vector<std::u16string> databases;
    std::vector<const NXChar*> received;
    int calls = 0;

  private:
    bool* alive_;
};

// Another class, registered under a server handle where it does not belong.
class Stranger : public APIBase {};

template <class T>
T* Handle(std::uintptr_t value) {
    return reinterpret_cast<T*>(value);
}

// Lists the server's databases into the row's pool.
struct ListDatabases {
    using Object = TestServer;
    static const NXChar** Call(TempMemoryPool& pool, TestServer& server, NXSERVER_HDLS*,
                               NXMETA_HDLS*, UINT* count) {
        ++server.calls;
        auto* names = static_cast<const NXChar**>(
            pool.Allocate(server.databases.size() * sizeof(const NXChar*)));
        for (std::size_t i = 0; i < server.databases.size(); ++i) {
            names[i] = pool.AllocateString(server.databases[i].c_str());
        }
        *count = static_cast<UINT>(server.databases.size());
        return CvtOutN_CSTR(pool, names, count);
    }
};

// Keeps the texts as it receives them; `length` of each is read at once,
// while the frame's copies live.
struct CreateDatabase {
    using Object = TestServer;
    static inline std::vector<std::u16string> texts;
    static inline std::vector<bool> nulls;
    static int Call(TempMemoryPool&, TestServer& server, NXSERVER_HDLS*, NXMETA_HDLS*,
                    const NXChar* file, const NXChar* language) {
        ++server.calls;
        server.received = {file, language};
        texts.clear();
        nulls.clear();
        for (const NXChar* text : {file, language}) {
            nulls.push_back(text == nullptr);
            texts.emplace_back(text == nullptr ? u"" : text);
        }
        return 0;
    }
};

constexpr NXRow kList = NXRow::NXGetAvailableDatabases;
constexpr NXRow kCreate = NXRow::NXCreateEmptyDB;

const NXChar** List(NXSERVER_HDLS* server, UINT* count) {
    return ComFrameWith<kList, ListDatabases>(server, static_cast<NXMETA_HDLS*>(nullptr), count);
}

int Create(NXSERVER_HDLS* server, const NXChar* file, const NXChar* language) {
    return ComFrameWith<kCreate, CreateDatabase>(server, static_cast<NXMETA_HDLS*>(nullptr), file,
                                                 language);
}

const NXChar* Narrow(const char* bytes) {
    return reinterpret_cast<const NXChar*>(bytes);
}

// A registered test server under its own handle, unregistered afterwards.
class ComFrameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        NXUseWideStrings(1);
        server_ = new TestServer(&alive_);
        Shared::Instance().Register(ComHandleKind::Server, handle_, KCSmartPtr<APIBase>(server_));
    }
    void TearDown() override {
        Shared::Instance().Unregister(ComHandleKind::Server, handle_);
        NXUseWideStrings(0);
    }

    bool alive_ = false;
    TestServer* server_ = nullptr;
    NXSERVER_HDLS* handle_ = Handle<NXSERVER_HDLS>(0xC0F1);
};

TEST_F(ComFrameTest, AResultLivesUntilTheNextCallOfTheSameEntryPointEvenAFailedOne) {
    server_->databases = {u"alpha", u"beta"};
    UINT count = 0;
    const NXChar** first = List(handle_, &count);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(std::u16string(first[1]), u"beta");
    TempMemoryPool& pool = EntryResultPool<ComRowPool<kList>>();
    // Taking the pool empties it, as the next call of the entry point does.
    EXPECT_EQ(pool.BlockCount(), 0u);

    first = List(handle_, &count);
    EXPECT_TRUE(pool.HoldsBlock(first));
    UINT untouched = 77;
    EXPECT_EQ(List(Handle<NXSERVER_HDLS>(0xBAD), &untouched), nullptr);
    EXPECT_FALSE(pool.HoldsBlock(first)) << "the failed call freed the previous result";
    EXPECT_EQ(untouched, 77u) << "an unknown handle leaves the count";

    NXUseWideStrings(0);
    const NXChar** narrow = List(handle_, &count);
    EXPECT_STREQ(reinterpret_cast<const char*>(narrow[0]), "alpha");
    EXPECT_EQ(server_->calls, 3);
}

TEST_F(ComFrameTest, StringArgumentsReachTheCallWideInEitherMode) {
    const NXChar* file = u"d\u00e9j\u00e0.db";
    EXPECT_EQ(Create(handle_, file, nullptr), 0);
    EXPECT_EQ(server_->received[0], file) << "wide mode passes the caller's text";
    EXPECT_EQ(server_->received[1], nullptr);

    NXUseWideStrings(0);
    struct Case {
        const char* utf8;
        std::u16string wide;
    };
    const Case cases[] = {
        {"d\xC3\xA9j\xC3\xA0.db", u"d\u00e9j\u00e0.db"},
        {"", u""},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"a\xFF"
         "b\xC3",
         u"a\uFFFDb\uFFFD"},  // invalid bytes and a cut sequence
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(Create(handle_, Narrow(c.utf8), Narrow("ENU")), 0);
        EXPECT_EQ(CreateDatabase::texts[0], c.wide);
        EXPECT_EQ(CreateDatabase::texts[1], u"ENU");
    }
    EXPECT_EQ(Create(handle_, nullptr, Narrow("ENU")), 0);
    EXPECT_TRUE(CreateDatabase::nulls[0]) << "a null text stays null";
}

// The narrow copy is made on the heap: an argument far longer than the
// thread's stack reaches the call whole.
TEST_F(ComFrameTest, ANarrowArgumentLongerThanTheStackIsTakenIn) {
    NXUseWideStrings(0);
    const std::string longText(2 * 1024 * 1024, 'x');
    int result = -99;
    ASSERT_TRUE(sqlmwtest::RunOnSmallStack(
        [&] { result = Create(handle_, Narrow(longText.c_str()), Narrow("ENU")); }, 256 * 1024));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(CreateDatabase::texts[0].size(), longText.size());
}

TEST_F(ComFrameTest, HandlesThatNameNoServerGiveTheFailureWithoutACall) {
    Shared& shared = Shared::Instance();
    // The same value under another kind, and a stranger under the server kind.
    shared.Register(ComHandleKind::Session, Handle<void>(0xC0F2),
                    KCSmartPtr<APIBase>(new TestServer));
    shared.Register(ComHandleKind::Server, Handle<void>(0xC0F3), KCSmartPtr<APIBase>(new Stranger));
    for (std::uintptr_t value : {std::uintptr_t{0}, std::uintptr_t{0xBAD}, std::uintptr_t{0xC0F2},
                                 std::uintptr_t{0xC0F3}, ~std::uintptr_t{0}}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(Create(Handle<NXSERVER_HDLS>(value), u"f", u"l"), -3);
    }
    EXPECT_EQ(server_->calls, 0);
    shared.Unregister(ComHandleKind::Session, Handle<void>(0xC0F2));
    shared.Unregister(ComHandleKind::Server, Handle<void>(0xC0F3));
}

// Answers 1011 when it finds the record reset.
struct Fetch {
    using Object = TestServer;
    static int Call(TempMemoryPool&, TestServer&, NXCURHDL_HDLS*, RecordInfo* record) {
        return record->recordId == -1 && record->fieldCount == 0 && record->fields == nullptr ? 1011
                                                                                              : 0;
    }
};

// Run out of memory, or throw what an event callback may throw.
struct Exhausted {
    using Object = TestServer;
    static int Call(TempMemoryPool&, TestServer&, NXSERVER_HDLS*, NXMETA_HDLS*, const NXChar*,
                    const NXChar*) {
        throw std::bad_alloc();
    }
};
struct Throws {
    using Object = TestServer;
    static int Call(TempMemoryPool&, TestServer&, NXSERVER_HDLS*, NXMETA_HDLS*, const NXChar*,
                    const NXChar*) {
        throw std::runtime_error("an event for the caller");
    }
};

// The row's presets are stored before the lookup, so the call finds them
// too; only running out of memory is turned into the failure value.
TEST_F(ComFrameTest, PresetsComeFirstAndOnlyExhaustedMemoryIsCaught) {
    Shared::Instance().Register(ComHandleKind::Cursor, handle_, KCSmartPtr<APIBase>(server_));
    RecordInfo record{5, 3, reinterpret_cast<const RecordField*>(this)};
    auto* cursor = Handle<NXCURHDL_HDLS>(0xC0F1);
    EXPECT_EQ((ComFrameWith<NXRow::NXGetNextRecord, Fetch>(cursor, &record)), 1011);
    record = RecordInfo{5, 3, nullptr};
    EXPECT_EQ((ComFrameWith<NXRow::NXGetNextRecord, Fetch>(Handle<NXCURHDL_HDLS>(0xBAD), &record)),
              -3);
    EXPECT_EQ(record.recordId, -1);
    Shared::Instance().Unregister(ComHandleKind::Cursor, handle_);

    auto* meta = static_cast<NXMETA_HDLS*>(nullptr);
    EXPECT_EQ((ComFrameWith<kCreate, Exhausted>(handle_, meta, u"f", u"l")), -3);
    EXPECT_THROW((ComFrameWith<kCreate, Throws>(handle_, meta, u"f", u"l")), std::runtime_error);
}

// Releases the handle it was called with, then looks at its object.
struct ReleaseAndUse {
    using Object = TestServer;
    static inline bool aliveAfterRelease = false;
    static inline bool* alive = nullptr;
    static int Call(TempMemoryPool&, TestServer& server, NXSERVER_HDLS* handle, NXMETA_HDLS*,
                    const NXChar*, const NXChar*) {
        Shared::Instance().Unregister(ComHandleKind::Server, handle);
        aliveAfterRelease = *alive;
        return ++server.calls;
    }
};

// A call that has looked its object up keeps it while the handle goes.
TEST_F(ComFrameTest, TheObjectOutlivesTheReleaseOfItsHandleDuringTheCall) {
    ReleaseAndUse::alive = &alive_;
    EXPECT_EQ((ComFrameWith<kCreate, ReleaseAndUse>(handle_, static_cast<NXMETA_HDLS*>(nullptr),
                                                    u"f", u"l")),
              1);
    EXPECT_TRUE(ReleaseAndUse::aliveAfterRelease);
    EXPECT_FALSE(alive_) << "the frame's reference was the last";
}

TEST(ComBuiltRows, TheRowsWithoutAnObjectAnswerFromTheRegistry) {
    glbImplIndex.store(1);
    EXPECT_EQ(NXGetMiddlewareInUse(), NXMW_COM);
    Shared& shared = Shared::Instance();
    shared.SetLastError(ComLastError::Connect, -8);
    shared.SetLastError(ComLastError::Session, -9);
    shared.SetLastError(ComLastError::Cursor, -3);
    shared.SetLastError(ComLastError::Signal, 1201);
    EXPECT_EQ(NXGetLastConnectError(), -8);
    EXPECT_EQ(NXGetLastSessionError(), -9);
    EXPECT_EQ(NXGetLastCursorError(), -3);
    EXPECT_EQ(NXGetLastSignalInstanciateError(), 1201);
    for (ComLastError which : {ComLastError::Connect, ComLastError::Session, ComLastError::Cursor,
                               ComLastError::Signal}) {
        shared.SetLastError(which, 0);
    }
    glbImplIndex.store(0);
}

}  // namespace
