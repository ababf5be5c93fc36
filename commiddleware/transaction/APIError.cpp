/*
 * Carries one error from the server's record to the API's, keeping its text in between.
 */
#include "transaction/APIError.h"

APIError APIError::FromRecord(const VS_ErrorInfo& record) {
    APIError error;
    error.code = record.code;
    error.secondCode = record.number;
    error.severity = record.severity;
    // A null text leaves the empty default, which BuildError gives back as null.
    if (record.uniqueCode != nullptr) {
        error.text = KCString(record.uniqueCode);
    }
    error.id = record.id;
    return error;
}

void APIError::BuildError(ErrorInfo& info) const {
    info.number = secondCode;
    info.code = code;
    info.severity = severity;
    info.uniqueCode = text.empty() ? nullptr : text.c_str();
    info.id = id;
}
