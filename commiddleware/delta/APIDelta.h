// APIDelta: a named change set of a base transaction that the server keeps.
// The client says which classes (with a filter and member fields) and which
// operations it follows and starts the recording; later a merger reads the
// operations, then the changed objects of a class one by one with their key
// values and changed fields.  Every operation is one server call, in the
// caller's order: the client keeps no state of the delta's life.
//
// Deltas take handles from the counter of every kind (NewComHandle).  What a
// delta hands out stays valid until its next object is asked for (texts and
// values) or the same operation is called again (arrays).
#ifndef COMMIDDLEWARE_DELTA_APIDELTA_H_
#define COMMIDDLEWARE_DELTA_APIDELTA_H_

#include "KCSmartPtr.h"
#include "KCString.h"
#include "NXApiTypes.h"
#include "registry/APIBase.h"

class APICondition;

class APIDelta : public APIBase {
  public:
    // Null for a handle that names no registered delta.
    static KCSmartPtr<APIDelta> GetAPIObject(NXDELTA_HDLS* handle);

    NXDELTA_HDLS* GetHandle() const { return handle_; }
    // The session whose transaction made the delta.
    NXSESSION_HDLS* GetSessionHandle() const { return sessionH_; }
    // Unregisters the handle; the object goes with its last reference.
    void FreeHandle();
    // Unregisters every delta of `session`: a delta holds the server's
    // session, which must end with the client's.
    static void FreeDeltasOf(NXSESSION_HDLS* session);

    // Each answers the server's code; on failure no out-parameter is written.
    virtual int Delete() = 0;
    // The condition (null for none) is released after the call, whatever
    // its result.
    virtual int AddClass(const KCString& className, const KCSmartPtr<APICondition>& condition,
                         int memberCount, const NXChar* const* members) = 0;
    virtual int AddOper(const KCString& operation) = 0;
    virtual int Start() = 0;
    // *readTransaction (when given) receives the merger's read transaction.
    virtual int MergerBegin(const NXChar** readTransaction) = 0;
    virtual int MergerTruncate() = 0;
    virtual int MergerEnd() = 0;
    virtual int GetOperInfoV(int& count, const DeltaOperInfo*& operations) = 0;
    virtual int LObjItrBegin(const KCString& className, bool all, int* count) = 0;
    virtual int LObjItrNext(DeltaLObjInfo& object) = 0;
    virtual int LObjItrGetPrimaryValueV(bool wantOld, int& count, const RecordField*& values) = 0;
    virtual int LObjItrGetFieldValue(const KCString& field, bool wantOld, RecordField& value) = 0;
    virtual int LObjItrGetFieldInfoV(int& count, const DeltaFieldInfo*& fields) = 0;
    virtual int LObjItrEnd() = 0;

  protected:
    explicit APIDelta(NXSESSION_HDLS* session);
    // Registers the delta under its handle.
    void MarkAsValid();

  private:
    NXDELTA_HDLS* const handle_;
    NXSESSION_HDLS* const sessionH_;
};

#endif  // COMMIDDLEWARE_DELTA_APIDELTA_H_
