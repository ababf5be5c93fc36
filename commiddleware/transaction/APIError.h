// APIError: one error or warning of a transaction as the server reported
// it, kept on the client's side until the next reading.
#ifndef COMMIDDLEWARE_TRANSACTION_APIERROR_H_
#define COMMIDDLEWARE_TRANSACTION_APIERROR_H_

#include "KCString.h"
#include "NXApiTypes.h"
#include "records/VSRecords.h"

struct APIError {
    LONG code = -2;
    LONG secondCode = -2;
    SHORT severity = 0;
    KCString text;
    LONG id = -1;

    // The server's record: its first word is the code, its second the
    // second code word.
    static APIError FromRecord(const VS_ErrorInfo& record);

    // The API's record, its text pointing into this error (null when the
    // text is empty): valid while the error is kept unchanged.
    void BuildError(ErrorInfo& info) const;
};

#endif  // COMMIDDLEWARE_TRANSACTION_APIERROR_H_
