// What the object tests share: a stand-in serving a small schema with a
// field of every value type the server has, a connection to it in the
// buffering mode a test asks for, and framework objects made as the class
// operations make them.
#ifndef VANTADAPTER_TESTS_OBJECTSTANDIN_H_
#define VANTADAPTER_TESTS_OBJECTSTANDIN_H_

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AdapterStandin.h"
#include "ComApartment.h"
#include "ComFaceStandin.h"
#include "KCBlob.h"
#include "KCDateTime.h"
#include "NXApi.h"
#include "StandinServer.h"
#include "VantAttribute.h"
#include "VantClass.h"
#include "VantConnection.h"
#include "VantObject.h"
#include "ZTXObject.h"

namespace vanttest {

// The schema: Holder (key code) with a field of every type and a reference
// to Owner (key code); SpecialHolder and the hidden _Secret under Holder;
// Line (key holder and position); the link class DBLObj between Owner and
// Holder.  Objects: Owner 1 "O-1", Holders 10 "H-1" (number 7) and 11
// "H-2" (number 8), SpecialHolder 12 "S-1", _Secret 13 "X-1", Line 20 of
// Holder 10 at position 1.
extern const char kValuesSchema[];
// A stand-in serving the schema with `classes` added before its class
// Holder.
std::unique_ptr<standin::StandinServer> StartWithClasses(const char* classes);
// The class Part (key code), whose reference parent names another part: for
// objects whose references make chains and rings.
extern const char kPartClass[];

// Values for the tests' tables: a date-time written "YYYY-MM-DD HH:MM:SS"
// in UTC, a calendar day, a time of day, and a blob of `size` bytes that
// are not all alike.  A value that cannot be made is a test failure.
KCDateTime Utc(const char* text);
KCDateEx Day(int year, int month, int day);
KCTimeEx Clock(int hour, int minute, int second, int millisecond);
KCBlob Bytes(std::size_t size);
// A null, as the tables of values written and read expect it.
inline const ZTXData kNull(0, ZTX::kNull);

class ObjectTest : public AdapterTest {
  protected:
    void SetUp() override;
    void TearDown() override;
    // The stand-in the test runs against: one serving kValuesSchema.
    virtual std::unique_ptr<standin::StandinServer> StartServer() const;
    // Whether the connection goes over the COM road instead: to a store of
    // kValuesSchema served through the server's DCOM face in this process.
    // There is then no stand-in whose requests a test could count.
    virtual bool OverCom() const { return false; }

    // "Direct", "ByRecord" or "Batch" from now on.
    void SetMode(const char16_t* mode);
    // Logging "All" (or "None") from now on.
    void SetLogging(const char16_t* logging);

    VantClass& Class(const char16_t* name) const;
    VantAttribute& Attribute(const char16_t* cls, const char16_t* name) const;
    // A link class of the connection; a test failure when it has none.
    VantClass& LinkClass() const;
    unsigned Order(const char16_t* cls, const char16_t* name) const;
    unsigned ForeignKey(const char16_t* cls, const char16_t* name) const;
    // The object `recordId`, opened by record id as the class operations
    // open it.
    ZTXObject Found(const char16_t* cls, LONG recordId) const;
    // A new object of the class.
    ZTXObject New(const char16_t* cls) const;
    static VantObject& Vant(const ZTXObject& object);

    // The executions of the server's UPDATE statements since `from`
    // requests, each with its bound parameters.
    std::vector<standin::Request> UpdatesSince(std::size_t from) const;
    // The executions since `from` requests of the statements whose text
    // begins with `start`, each with its bound parameters.
    std::vector<standin::Request> ExecutionsSince(std::size_t from, const char16_t* start) const;
    std::size_t RequestCount() const { return standin_->Log().Requests().size(); }

    // Gives the connections back and starts again on a stand-in of its own.
    void Restart();

    // A second connection to the stand-in, for reading what others see.
    VantConnection& Other();
    // The object of `cls` whose primary key has `key`, as the second
    // connection finds it; empty when none.
    ZTXObject FindElsewhere(const char16_t* cls, const std::vector<ZTXData>& key);

    std::unique_ptr<standin::StandinServer> standin_;
    VantConnection* connection_ = nullptr;

  private:
    VantConnection* other_ = nullptr;
    // The COM road's apartment and server, while the test goes over it.
    std::optional<ztxhost::ComApartment> apartment_;
    std::unique_ptr<ComFaceServer> comServer_;
};

}  // namespace vanttest

#endif  // VANTADAPTER_TESTS_OBJECTSTANDIN_H_
