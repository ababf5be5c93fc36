// A cursor of the client API: the rows of one class of a transaction, or the
// result of an SQL statement, read one at a time through the server's cursor.
// This class keeps what every cursor has; the proxy (APICursor_COM) moves,
// reads and changes rows through the server.
#ifndef COMMIDDLEWARE_CURSOR_APICURSOR_H_
#define COMMIDDLEWARE_CURSOR_APICURSOR_H_

#include <vector>

#include "KCSmartPtr.h"
#include "KCString.h"
#include "NXApiTypes.h"
#include "registry/APIBase.h"

class APIDBObject;
class APITransaction;

class APICursor : public APIBaseSpecific {
  public:
    // The cursor of a registered handle; null for any other.
    static KCSmartPtr<APICursor> GetAPIObject(NXCURHDL_HDLS* handle);
    // The code of the latest failed creation of a cursor.
    static int GetLastErrorCode();
    // A cursor over the class `tableName` made by the transaction's manager,
    // registered when the server opened it; null without a transaction.
    static KCSmartPtr<APICursor> New(const KCSmartPtr<APITransaction>& transaction,
                                     const KCString& tableName, std::vector<KCString> fieldNames,
                                     const KCString& indexName, NXSORTHDL_HDLS* sort);

    ~APICursor() override = default;

    bool IsValid() const { return handle_ != nullptr; }
    NXCURHDL_HDLS* GetHandle() const { return handle_; }
    NXTRNHDL_HDLS* GetTransactionHandle() const { return transaction_; }
    // The session of the cursor's transaction; null once the transaction is
    // gone.
    NXSESSION_HDLS* GetSessionHandle() const;
    const KCString& GetTableName() const { return tableName_; }
    const std::vector<KCString>& GetFieldNames() const { return fieldNames_; }

    // Enters the cursor under its handle.
    void MarkAsValid();
    // Removes the handle; the cursor goes with its last reference.
    void FreeCursor();

    virtual int ChangeFieldList(const std::vector<KCString>& names) = 0;
    // The descriptions of the fields of the field list, asked of the server
    // once per field list; `count` 0 while there are none.  Valid until the
    // field list changes or the cursor goes.
    virtual const FieldInfo* GetFieldDescriptions(UINT& count) = 0;
    // The object of the current row, registered in the cursor's
    // transaction; null when there is no current row.
    virtual KCSmartPtr<APIDBObject> GetCurrentObjectPtr() = 0;
    virtual int GotoFirst() = 0;
    virtual int GotoPrevious() = 0;
    virtual int GotoNext() = 0;
    virtual int GotoLast() = 0;
    virtual int Goto(LONG position) = 0;
    virtual int GotoFirstMatch(const KCString& nativeCondition) = 0;
    virtual int GotoRecord(LONG recordId) = 0;
    virtual int GetCount(LONG& count) = 0;
    virtual int GetCurrentRecordID(LONG& recordId) = 0;
    virtual LONG GetCurrentIndex() const = 0;
    // The record refers to memory of the cursor that is valid until its next
    // read or move.
    virtual int GetCurrentValues(RecordInfo& record) = 0;
    virtual int SetCurrentValues(const RecordFieldEx* values, ULONG count) = 0;
    virtual int GetNext(RecordInfo& record) = 0;
    virtual int GetPrevious(RecordInfo& record) = 0;
    virtual NXCompare IDCompare(LONG recordId1, LONG recordId2) = 0;
    virtual int DeleteCurrent() = 0;
    virtual int InsertNew(LONG& newRecordId, const RecordFieldEx* values, ULONG count,
                          const KCString& className) = 0;
    virtual int SetCacheSize(ULONG fetchSize) = 0;

  protected:
    APICursor(NXTRNHDL_HDLS* transaction, const KCString& tableName,
              std::vector<KCString> fieldNames, const KCString& indexName);

    void SetHandle(NXCURHDL_HDLS* handle) { handle_ = handle; }
    void SetTableName(const KCString& name) { tableName_ = name; }
    void SetFieldNames(std::vector<KCString> names) { fieldNames_ = std::move(names); }
    const KCString& GetIndexName() const { return indexName_; }

  private:
    NXTRNHDL_HDLS* transaction_;
    KCString tableName_;
    NXCURHDL_HDLS* handle_ = nullptr;
    std::vector<KCString> fieldNames_;
    KCString indexName_;
};

#endif  // COMMIDDLEWARE_CURSOR_APICURSOR_H_
