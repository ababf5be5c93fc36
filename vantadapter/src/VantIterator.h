// VantIterator: the framework iterator over the objects of a Vantrel class,
// or over the objects linked to one object through a link field, read
// through a client-API cursor that fetches its rows in windows.
//
// The condition and the order-by texts become the cursor's sort handle: the
// condition its filter, each word of the order (separated by ",", ";" or
// blanks) an ascending sort field.  Each row becomes a VantObject of the
// row's own class, so a cursor on a base class gives objects of its
// descendents.  In the buffering modes the cursor reads every field whose
// value an object keeps, so that the objects need no further read.  The end
// of the rows is 3051; any other failure of a move is
// a fatal 3020 with the server's code and text.
//
// A condition that cannot be parsed (7001), or that compares a name which
// is no attribute of the class (7060), opens no cursor: the iteration fails
// with that status rather than run without its filter or with a filter that
// selects something else.  A row of a class
// the connection has not loaded is passed over, with a warning on the
// global error list.
#ifndef VANTADAPTER_SRC_VANTITERATOR_H_
#define VANTADAPTER_SRC_VANTITERATOR_H_

#include "NXApiTypes.h"
#include "VantConnection.h"
#include "WinTypes.h"
#include "ZTXInternalIterator.h"

class VantClass;

class VantIterator : public ZTXInternalIterator {
  public:
    // The window of rows fetched at once when the caller gives 0.
    static constexpr unsigned kDefaultFetchSize = 512;

    // The objects of the class and its descendents that match `condition`
    // (every object when empty), in the order of `orderBy`.  A failure to
    // open the cursor goes to the global error list.
    VantIterator(VantClass& iteratedClass, const ZTXString& condition, const ZTXString& orderBy,
                 unsigned fetchSize);
    // The objects of the class linked to the object `parentId` through the
    // link field `linkName`.
    VantIterator(VantClass& iteratedClass, LONG parentId, const ZTXString& linkName,
                 const ZTXString& condition, const ZTXString& orderBy, unsigned fetchSize);
    ~VantIterator() override;

    // Moves to the next row (the first after construction or a reset).
    ZTXStatus vGetNext() override;
    // The current object's value with all its elements; empty before the
    // first row.
    ZTXData vGetData(unsigned attribute) const override;
    using ZTXInternalIterator::vGetData;
    // A new handle on the current object; empty before the first row.
    ZTXObject vGetObject() const override;
    // Back before the first row, without reopening the cursor.  Always
    // success.
    ZTXStatus vReset() override;

    // Why a cursor opened after `watch` was made did not open: framework
    // code 3020 of `type` with the client API's last cursor error, and the
    // broken connection the watch saw, if any.
    static ZTXStatus CursorFailure(const VantConnection& connection,
                                   const VantConnection::FailureWatch& watch,
                                   const char16_t* source, unsigned line, ZTX::StatusType type);

    // Moves to the row at `position` (0 the first); 3051 beyond the last.
    ZTXStatus Goto(unsigned position);
    // Whether the cursor opened.
    bool IsOpen() const { return cursor_ != nullptr; }

  private:
    void Open(LONG parentId, const ZTXString& linkName, const ZTXString& condition,
              const ZTXString& orderBy, unsigned fetchSize);
    // The sort handle of the filter and the order; null when both are
    // empty, or when the condition is refused (`refused` then holds the
    // reason).
    NXSORTHDL_HDLS* GetSortHandle(const ZTXString& condition, const ZTXString& orderBy,
                                  ZTXStatus& refused) const;
    enum class Load { kLoaded, kPassedOver, kFailed };
    // Makes the current object from the cursor's row.  A row of a class
    // the connection has not loaded is passed over, with a warning on the
    // global error list.
    Load LoadObject();
    // The loaded class of a row by the class id it carries; null when the
    // row carries none, or one of no class loaded under the iterated one.
    VantClass* ClassOfRow(const RecordInfo& row) const;
    // From a move's code: the code of the first row from there on that
    // LoadObject takes.
    int SkipUnloaded(int code);
    // The status of a failed client-API call: framework code 3020.
    ZTXStatus Failure(unsigned line, int code, ZTX::StatusType type) const;
    VantClass& Class() const;
    const VantConnection* Connection() const;

    ZTXObject current_;
    NXCURHDL_HDLS* cursor_ = nullptr;
    bool atStart_ = true;
    // Whether the cursor reads the class's row list rather than its fetch
    // list, and the connection's changes when it was opened.
    bool wholeRows_ = false;
    VantChangeLog::Mark openMark_ = 0;
    // Where a row carries its class id; -1 where it carries none.
    int classField_ = -1;
    // Why no cursor was opened: what every move then answers.
    ZTXStatus refused_;
};

#endif  // VANTADAPTER_SRC_VANTITERATOR_H_
