/*
 * Supplies the API's constant texts. One function maps a return code to a UTF-16 text, and the
 * other picks the wide or narrow form of a text its caller supplies, according to the process-wide
 * flag glbIsWide. Neither allocates or converts: results are literals, null or the caller's own
 * pointers, so nobody frees them.
 */
#include "NXApiTypes.h"

#include "NXDispatch.h"

const char16_t* NXReturnCodeText(int code) {
    switch (code) {
        case NXRC_OK:
            return u"Successful completion.";
        case NXRC_NOT_IMPLEMENTED:
            return u"Not implemented.";
        case NXRC_UNDEFINED_ERROR:
            return u"Undefined error.";
        case NXRC_INVALID_HANDLE:
            return u"Invalid handle.";
        // These codes are known but have no wording. The empty text keeps them apart from unknown
        // codes, which give null.
        case NXRC_INVALID_ARGUMENT:
        case NXRC_RECORD_NOT_IN_CURSOR:
            return u"";
        case NXRC_BAD_SERVER_VERSION:
            return u"Incorrect server version. The Client library doesn't match the Server's API.";
        case NXRC_INVALID_HOST:
            return u"Invalid Host or COM server name.";
        case NXRC_INVALID_DATABASE:
            return u"Invalid database name or there is no default database in the server.";
        case NXRC_COMMIT_IN_PROGRESS:
            return u"Commit already in progress.";
        case NXRC_CURSOR_EOF:
            return u"Cursor EOF.";
        case NXRC_COMMIT_WARNINGS:
            return u"Transaction committed successfully but contains warnings.";
        case NXRC_TRN_RESTARTED:
            return u"Transaction restarted.";
        case NXRC_UNKNOWN_USER:
            return u"Unknown user.";
        case NXRC_INCORRECT_PASSWORD:
            return u"Incorrect password.";
        case NXRC_LOGINS_NOT_ALLOWED:
            return u"Logins are not allowed.";
        case NXRC_NOSAVE_MODE:
            return u"A database cannot be created or saved when in NoSave mode.";
        // Null is an ordinary result here, for 6200 as an example, so callers must test for it
        // before using the text.
        default:
            return nullptr;
    }
}

// Both arguments must carry the same text and outlive the use of the result, since one of them is
// returned as it is.
const NXChar* NXFixedText(const char16_t* wide, const char* narrow) {
    // The flag is read at each call, so a switch affects later calls, while pointers already
    // handed out keep their form.
    if (glbIsWide.load(std::memory_order_acquire)) {
        return wide;
    }
    // A narrow API string travels in the same pointer type as a wide one.
    return reinterpret_cast<const NXChar*>(narrow);
}
