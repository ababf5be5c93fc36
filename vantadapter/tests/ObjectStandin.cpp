/*
 * Provides the schema, value makers and fixture that the object tests work with. ObjectTest::SetUp
 * connects by COM or by SQL as OverCom says, and the lookups then go through connection_ to
 * classes, attributes and objects. A second SQL connection, made on demand, lets a test look at
 * the server apart from the first. Restart, Other and the request log need standin_, which is set
 * only on the SQL road.
 */
#include "ObjectStandin.h"

#include "ZTXKey.h"

namespace vanttest {

KCDateTime Utc(const char* text) {
    KCDateTime moment;
    // The added " Z" has the text read as UTC although the local time zone is passed along. A text
    // that does not parse fails the test, but the function still returns.
    EXPECT_TRUE(
        moment.FromString(KCString::FromUTF8(text) + KCString(u" Z"), KCDateTime::localTimeZone)
            .IsNull())
        << text;
    return moment;
}

KCDateEx Day(int year, int month, int day) {
    KCDateEx date;
    EXPECT_TRUE(KCDateEx::FromCivil(year, month, day, &date));
    return date;
}

KCTimeEx Clock(int hour, int minute, int second, int millisecond) {
    KCTimeEx time;
    EXPECT_TRUE(KCTimeEx::FromClock(hour, minute, second, millisecond, &time));
    return time;
}

KCBlob Bytes(std::size_t size) {
    KCBlob blob;
    for (std::size_t i = 0; i < size; ++i) {
        // The second term keeps the pattern from repeating every 256 bytes: byte 0 is 0, while
        // byte 256 is 1792 + 1, which is 1 once cut to a byte.
        const BYTE byte = static_cast<BYTE>(i * 7 + i / 251);
        blob.Append(&byte, 1);
    }
    return blob;
}

const char kValuesSchema[] = R"(
server Vantrel
database Values
user Admin secret
meta Values 1.0
type 1 RecordID LONG ID
type 2 Text KCSTRING
type 3 Integer INT
type 4 Real DOUBLE
type 5 Money DOUBLE MONEY
type 6 Moment KCDATETIME
type 7 Span KCDURATION
type 8 Flag BOOL
type 9 Level INT ENUM
value 1 Low
value 2 High
type 10 Bytes BLOB
type 11 Day KCDATEEX
type 12 Clock KCTIMEEX
type 13 Ref LONG FK
type 14 Count UINT
type 15 MomentEx KCDATETIMEEX

class 20 Owner primary OwnerKey
    field code Text required length 20
    field name Text
    index OwnerKey primary unique code
end
class 10 Holder primary HolderKey
    field code Text required length 20
    field flag Flag
    field number Integer
    field real Real
    field money Money
    field moment Moment
    field span Span
    field text Text
    field level Level
    field bytes Bytes
    field day Day
    field clock Clock
    field count Count
    field momentEx MomentEx
    field owner Ref ref Owner
    field serial Integer rootaccess 3
    index HolderKey primary unique code
end
class 11 SpecialHolder : Holder
    field extra Text
end
class 13 _Secret : Holder
end
class 30 Line primary LineKey
    field holder Ref ref Holder
    field position Integer
    index LineKey primary unique holder position
end
class 40 DBLObj
    field a Ref ref Owner
    field b Ref ref Holder
end

objects Owner code name
1 O-1 "First owner"
end
objects Holder code number
10 H-1 7
11 H-2 8
end
objects SpecialHolder code extra
12 S-1 special
end
objects _Secret code
13 X-1
end
objects Line holder position
20 10 1
end
)";

// A class that refers to itself through parent. The line break at the end matters, because the
// text is inserted right in front of another class line.
const char kPartClass[] = R"(class 60 Part primary PartKey
    field code Text required length 20
    field parent Ref ref Part
    index PartKey primary unique code
end
)";

std::unique_ptr<standin::StandinServer> StartWithClasses(const char* classes) {
    std::string schema = kValuesSchema;
    // The added classes land between Owner and Holder. If the searched text were missing, insert
    // would throw std::out_of_range.
    schema.insert(schema.find("class 10 Holder"), classes);
    return StartStandin(schema);
}

void ObjectTest::SetUp() {
    // The apartment has to exist before the COM server and the connection are made, and TearDown
    // lets it go last.
    if (OverCom()) {
        apartment_.emplace();
        ASSERT_TRUE(SUCCEEDED(apartment_->Result()));
    }
    AdapterTest::SetUp();
    if (OverCom()) {
        comServer_ = std::make_unique<ComFaceServer>(kValuesSchema);
        ASSERT_TRUE(comServer_->Store());
        connection_ = Open(ComProperties());
    } else {
        standin_ = StartServer();
        ASSERT_TRUE(standin_);
        connection_ = Open(Properties(*standin_));
    }
    ASSERT_NE(connection_, nullptr) << Describe(TakeErrors());
    // Drops what the successful connect reported, so a test starts with an empty error list.
    TakeErrors();
}

std::unique_ptr<standin::StandinServer> ObjectTest::StartServer() const {
    return StartStandin(kValuesSchema);
}

void ObjectTest::TearDown() {
    // Closes the connections while their server is still running.
    AdapterTest::TearDown();
    standin_.reset();
    comServer_.reset();
    apartment_.reset();
}

// Replaces the server with a fresh one, so the objects are again those of the schema. Both
// connections are released first. Classes and attributes taken from the old connection must be
// looked up again, and a mode or logging set on it is not carried over.
void ObjectTest::Restart() {
    if (other_ != nullptr) {
        Release(other_);
        other_ = nullptr;
    }
    Release(connection_);
    standin_ = StartServer();
    ASSERT_TRUE(standin_);
    connection_ = Open(Properties(*standin_));
    ASSERT_NE(connection_, nullptr) << Describe(TakeErrors());
    TakeErrors();
}

void ObjectTest::SetMode(const char16_t* mode) {
    // The mode changes on the open connection, so one test can go through several modes without a
    // restart.
    connection_->SetConnectionProperty(u"BufferingMode", ZTXData(mode));
    connection_->UpdateProperties();
}

void ObjectTest::SetLogging(const char16_t* logging) {
    connection_->SetConnectionProperty(u"Logging", ZTXData(logging));
    connection_->UpdateProperties();
}

VantClass& ObjectTest::Class(const char16_t* name) const {
    auto* found = dynamic_cast<VantClass*>(connection_->GetClassP(name, true));
    if (found == nullptr) {
        ADD_FAILURE() << "no class " << KCString(name).AsUTF8();
        // A reference cannot be null, so a wrong name has to end the test by an exception; the
        // failure added before it tells which name it was. The other lookups do the same.
        throw std::runtime_error("no such class");
    }
    return *found;
}

// Gives the first link class in the connection's order and passes over classes that are not
// VantClass.
VantClass& ObjectTest::LinkClass() const {
    for (unsigned i = 0; i < connection_->GetNbClass(); ++i) {
        auto* cls = dynamic_cast<VantClass*>(connection_->GetClassP(i));
        if (cls != nullptr && cls->vGetType() == ZTX::kLinkClass) {
            return *cls;
        }
    }
    ADD_FAILURE() << "no link class";
    throw std::runtime_error("no link class");
}

VantAttribute& ObjectTest::Attribute(const char16_t* cls, const char16_t* name) const {
    auto* found = dynamic_cast<VantAttribute*>(Class(cls).GetAttributeP(ZTXString(name)));
    if (found == nullptr) {
        ADD_FAILURE() << "no attribute " << KCString(name).AsUTF8();
        throw std::runtime_error("no such attribute");
    }
    return *found;
}

unsigned ObjectTest::Order(const char16_t* cls, const char16_t* name) const {
    return static_cast<unsigned>(Attribute(cls, name).GetOrder());
}

unsigned ObjectTest::ForeignKey(const char16_t* cls, const char16_t* name) const {
    const VantClass& owner = Class(cls);
    for (unsigned i = 0; i < owner.GetNbForeignKey(); ++i) {
        // The key's name is the attribute's with "FK_" in front, so owner is found as FK_owner.
        // The result is the key's index within the class, not its order among the attributes.
        if (owner.GetForeignKeyP(i)->GetName() == ZTXString(u"FK_") + name) {
            return i;
        }
    }
    ADD_FAILURE() << "no foreign key for " << KCString(name).AsUTF8();
    throw std::runtime_error("no such foreign key");
}

ZTXObject ObjectTest::Found(const char16_t* cls, LONG recordId) const {
    // Read under the root transaction, not under one the test has open. An unknown id fails the
    // test without ending it, and the object returned then has a null handle, as one from New
    // does.
    NXOBJHDL_HDLS* handle = NXGetObject(connection_->GetRootTrn(), recordId);
    EXPECT_NE(handle, nullptr) << recordId;
    return (new VantObject(Class(cls), handle))->NewObject();
}

ZTXObject ObjectTest::New(const char16_t* cls) const {
    return (new VantObject(Class(cls), nullptr))->NewObject();
}

VantObject& ObjectTest::Vant(const ZTXObject& object) {
    // The cast is not checked, so the object must already hold a VantObject; an empty ZTXObject
    // must not be passed.
    return *dynamic_cast<VantObject*>(object.GetInternalP());
}

std::vector<standin::Request> ObjectTest::UpdatesSince(std::size_t from) const {
    return ExecutionsSince(from, u"UPDATE ");
}

std::vector<standin::Request> ObjectTest::ExecutionsSince(std::size_t from,
                                                          const char16_t* start) const {
    std::vector<standin::Request> executions;
    const std::vector<standin::Request> requests = standin_->Log().Requests();
    // `from` is a position in the log, normally its size before the operation under test: with 5,
    // the first five requests are skipped. A position at or past the end gives an empty result.
    for (std::size_t i = from; i < requests.size(); ++i) {
        // Finding the text at position 0 means the statement begins with it; a match further in
        // does not count.
        if (requests[i].code == 10 && requests[i].text.Find(start) == 0) {
            executions.push_back(requests[i]);
        }
    }
    return executions;
}

VantConnection& ObjectTest::Other() {
    if (other_ == nullptr) {
        // Made on the first call and kept for later ones. Open also lists it in connections_, so
        // TearDown gives it back with the rest.
        other_ = Open(Properties(*standin_));
        if (other_ == nullptr) {
            ADD_FAILURE() << Describe(TakeErrors());
            throw std::runtime_error("no second connection");
        }
        // What loading its classes reports is no concern here.
        TakeErrors();
    }
    return *other_;
}

ZTXObject ObjectTest::FindElsewhere(const char16_t* cls, const std::vector<ZTXData>& key) {
    // The search goes through the second connection, so it does not depend on what the first one
    // holds in its own objects. An unknown class gives an empty object, without a failure of its
    // own.
    ZTXClass* found = Other().GetClassP(cls, true);
    return found != nullptr ? found->GetObject(1, key, ZTX::SearchScope(3)) : ZTXObject();
}

}  // namespace vanttest
