// VantDelta: the first deliverable's framework delta, a named net-change
// record that the server keeps for one class (with its descendents),
// optionally filtered and limited to chosen fields.
//
// Initialize finds the delta named by the property DeltaName on the server,
// or creates it for the class DeltaClass with the filter DeltaFilter and the
// fields DeltaFields and starts it; then it opens the delta's merger, which
// takes the changes recorded so far for the iterators (VantDeltaIterator)
// to read.  A delta found is used as the server keeps it.  The result is
// kept: the class iterators over the delta report a failure.  Destroying
// the delta ends the merger, which gives back whatever vReset has not
// dropped, for the next delta of that name to read again.
//
// The client API holds one iteration over the changed objects per delta at
// a time.  The delta's iterators take turns: the one that reads takes over
// the iteration and goes on from where it stood (NextChanged).
#ifndef VANTADAPTER_SRC_VANTDELTA_H_
#define VANTADAPTER_SRC_VANTDELTA_H_

#include <set>
#include <vector>

#include "NXApiTypes.h"
#include "ZTXCollection.h"
#include "ZTXDelta.h"
#include "ZTXProperty.h"
#include "ZTXStatus.h"

class VantConnection;
class VantDeltaIterator;

class VantDelta : public ZTXDelta {
  public:
    enum Property : int {
        kDeltaName,
        kDeltaFilter,
        kDeltaClass,
        kDeltaFields,
    };
    static constexpr int kPropertyCount = 4;

    static const char16_t* GetPropertyName(Property property);

    // Nothing is asked of the server before Initialize.
    VantDelta(VantConnection& connection, const ZTXCollection<ZTXProperty>& properties);
    // Ends the iteration and the merger and lets the handle go; iterators
    // still open over the delta read nothing more.
    ~VantDelta() override;

    // Finds or creates and starts the delta and begins its merger (a
    // merger this delta held before is ended first).  Message
    // 7006 for an empty DeltaName or DeltaClass, 7007 for a filter that does
    // not parse (nothing is asked of the server for either), 7008 when the
    // class cannot be followed (the delta is then not left on the server),
    // 3105 with the client's code and text when the server refuses the
    // delta or its merger.  Also kept as the delta's status.
    ZTXStatus Initialize();
    ZTXStatus GetStatus() const { return status_; }
    // Drops what the merger has taken, so that it is not read again.  The
    // properties are not used.  Always success.
    ZTXStatus vReset(ZTXCollection<ZTXProperty>& properties) override;

    VantConnection& GetVantConnection() const;
    NXDELTA_HDLS* GetHandle() const { return handle_; }
    // Whether Initialize created the delta rather than found it.
    bool IsCreated() const { return created_; }

    // The iterators over the delta, told when the delta goes.
    void Attach(VantDeltaIterator* iterator);
    void Detach(VantDeltaIterator* iterator);
    // The changed object after the first `position` ones, for `reader`;
    // the client API's code (0 while there is one).  A reader whose turn it
    // is not begins the iteration again and passes over `position` objects.
    int NextChanged(const VantDeltaIterator* reader, int position, DeltaLObjInfo& info);
    // Ends the iteration when `reader` holds it.
    void EndReading(const VantDeltaIterator* reader);

  private:
    // Reads the property's value as text; empty when it is absent.
    ZTXString PropertyText(Property property) const;
    // Ends the iteration and the merger and lets the handle go.
    void Close();
    // Initialize's work: the status it keeps.
    ZTXStatus SetUp();
    // Creates the delta, adds its class and starts it.
    ZTXStatus Create(const ZTXString& name, const ZTXString& className, NXCONDITION_HDLS* filter,
                     const ZTXString& filterText, const ZTXString& fieldsText);
    // Deletes a delta that could not be set up from the server, so that
    // its name is not left to a delta that follows nothing.
    void Discard();

    NXDELTA_HDLS* handle_ = nullptr;
    ZTXStatus status_;
    bool created_ = false;
    // The iterator whose iteration the handle holds; null when none.
    const VantDeltaIterator* reader_ = nullptr;
    std::set<VantDeltaIterator*> iterators_;
};

// Adds `className` to the delta with the filter (null for none; the call
// takes a copy) and the fields: for an abstract class each of its
// descendents instead.  Message 7008 with the class name and both texts
// when the server refuses a class, and for an abstract class without
// descendents, which would leave nothing to follow.
ZTXStatus AddClassToDelta(const VantConnection& connection, NXDELTA_HDLS* delta,
                          const ZTXString& className, NXCONDITION_HDLS* filter,
                          const std::vector<ZTXString>& fieldNames, const ZTXString& fieldsText,
                          const ZTXString& filterText);

// The field names of a DeltaFields text: split at ";" and ",", blanks
// around each name dropped, empty names passed over.
std::vector<ZTXString> SplitDeltaFields(const ZTXString& text);

#endif  // VANTADAPTER_SRC_VANTDELTA_H_
