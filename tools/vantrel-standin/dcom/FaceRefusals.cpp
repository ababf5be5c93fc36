/*
 * Pairs an error code with an English sentence and hands both back as an Error. The public
 * functions choose the code and compose the text; Refusal makes the Error from them, and U8 brings
 * names into the text. Nothing is thrown, logged or remembered here, so a refusal takes effect
 * only through what the caller does with the returned value.
 */
#include "FaceRefusals.h"

#include <string>

#include "StandinErrors.h"

namespace standin::dcom {

namespace {

// Spelled out here, while the other refusals take their codes from named kError constants.
constexpr LONG kEndOfRows = 1011;

// Takes UTF-8 so that callers can join literals, names and std::to_string numbers as plain
// std::string; the conversion to KCString happens once, here.
Error Refusal(LONG code, const std::string& text) {
    return MakeError(code, KCString::FromUTF8(text));
}

std::string U8(const KCString& text) {
    return text.AsUTF8();
}

}  // namespace

Error EndOfRows() {
    return Refusal(kEndOfRows, "Cursor EOF.");
}

Error ForeignTable() {
    return Refusal(kErrorUnknownName, "The table is none of the server's");
}

Error NoRecordedValue(const KCString& cls, const KCString& field) {
    return Refusal(kErrorUnknownName, "The delta recorded no old value of the field " + U8(field) +
                                          " of class " + U8(cls));
}

Error ForeignTransaction() {
    return Refusal(kErrorUnknownTransaction, "The transaction is none of the server's");
}

// The type appears in the text as its number, not by name.
Error UnfitValue(VS_FieldType type) {
    return Refusal(kErrorBadParameter,
                   "The store takes no value of the server's type " + std::to_string(type));
}

Error NegativeInterval(LONG seconds) {
    return Refusal(kErrorBadParameter,
                   "A check interval counts seconds from 0, not " + std::to_string(seconds));
}

Error UnknownZoneType(LONG type) {
    return Refusal(kErrorBadParameter, "No zone type is numbered " + std::to_string(type));
}

// declaredArray tells what the declaration says, not what the client passed: with false, argument
// Ids of service Sum reads "The argument Ids of Sum is no array".
Error ArrayArgument(const KCString& service, const KCString& argument, bool declaredArray) {
    return Refusal(kErrorBadParameter, "The argument " + U8(argument) + " of " + U8(service) +
                                           (declaredArray ? " is an array" : " is no array"));
}

Error NotInCursor(LONG id) {
    return Refusal(kErrorNoSuchObject,
                   "No object " + std::to_string(id) + " is among the cursor's rows");
}

Error NotLinked(const KCString& cls, const KCString& link, LONG left, LONG right) {
    return Refusal(kErrorNoSuchObject, "The link " + U8(link) + " of " + U8(cls) +
                                           " does not join " + std::to_string(left) + " and " +
                                           std::to_string(right));
}

Error NothingPrepared() {
    return Refusal(kErrorTransactionState, "The statement has no prepared text to run");
}

// Shares its code with NothingPrepared and CommitUnderWay, so only the text tells a client which
// of the three it met.
Error NoResult() {
    return Refusal(kErrorTransactionState, "The statement has no result: it has not run");
}

Error CommitUnderWay(const KCString& transaction) {
    return Refusal(kErrorTransactionState,
                   "A commit of " + U8(transaction) + " is still being reported");
}

Error ReturnsNothing(const KCString& service) {
    return Refusal(kErrorUnknownServiceCall, U8(service) + " returns no value");
}

// Unlike ReturnsNothing, which has the same code, this speaks of a service that may return a value
// but has no well-ended run to take it from.
Error NoReturnValue(const KCString& service) {
    return Refusal(kErrorUnknownServiceCall,
                   "No return value of " + U8(service) + ": no run of it ended well");
}

Error NoWalkedObject(const KCString& delta) {
    return Refusal(kErrorDeltaState, "The walk of the delta " + U8(delta) + " stands on no object");
}

}  // namespace standin::dcom
