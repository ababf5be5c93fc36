/*
 * Puts the facts of a refusal into words and pairs them with an error code. Each public function
 * writes one UTF-8 text, with names passed through U8, and hands it to Refusal, which builds the
 * Error. Nothing is thrown here: the Error goes back by value and the caller decides what becomes
 * of it. UnreadableCondition also cuts a window out of the condition, so that a long text gives a
 * short message.
 */
#include "Refusals.h"

#include <algorithm>
#include <string>

#include "NativeCondition.h"
#include "StandinErrors.h"

namespace standin::store {

namespace {

// Characters quoted on either side of where a text stopped being read.
constexpr std::size_t kQuotedAround = 60;

// Texts are joined as UTF-8 and converted once, here, so a KCString has to be turned into UTF-8
// before it is added to one.
Error Refusal(LONG code, const std::string& text) {
    return MakeError(code, KCString::FromUTF8(text));
}

}  // namespace

Error UnknownClass(const KCString& name) {
    return Refusal(kErrorUnknownName, "The store knows no class " + U8(name));
}

// `at` counts UTF-16 units from 0 and may equal the text's length, when reading stopped at its
// end. With 500 units and `at` 100, units 40 to 159 are quoted with dots on both sides, and the
// message says character 101.
Error UnreadableCondition(const std::string& what, std::u16string_view text, std::size_t at) {
    // The comparison comes first because the subtraction is unsigned: for `at` 10 it would wrap to
    // a huge offset, and substr would throw.
    const std::size_t from = at > kQuotedAround ? at - kQuotedAround : 0;
    const std::size_t to = std::min(text.size(), at + kQuotedAround);
    const std::string around = (from > 0 ? "..." : "") +
                               KCString(text.substr(from, to - from)).AsUTF8() +
                               (to < text.size() ? "..." : "");
    return Refusal(kErrorUntranslatable,
                   what + " near \"" + around + "\" (at character " + std::to_string(at + 1) + ")");
}

// The class was found and the field was not; UnknownClass is for a miss on the class itself.
Error UnknownField(const KCString& cls, const KCString& field) {
    return Refusal(kErrorUnknownName, "Class " + U8(cls) + " has no field " + U8(field));
}

Error UnknownIndex(const KCString& cls, const KCString& index) {
    return Refusal(kErrorUnknownName, "Class " + U8(cls) + " has no index " + U8(index));
}

Error UnknownNNLink(const KCString& cls, const KCString& link) {
    return Refusal(kErrorUnknownName, "The class " + U8(cls) + " has no NN link " + U8(link));
}

Error UnknownPath(const KCString& cls, const KCString& step) {
    return Refusal(kErrorUnknownName, "Class " + U8(cls) + " has no link or reference " + U8(step));
}

// `target` is where the link leads and `wanted` the class asked for. All four parameters have one
// type, so the compiler does not notice two that change places.
Error WrongLinkTarget(const KCString& cls, const KCString& link, const KCString& target,
                      const KCString& wanted) {
    return Refusal(kErrorUnknownName, "The link " + U8(link) + " of " + U8(cls) + " leads to " +
                                          U8(target) + ", not to " + U8(wanted));
}

Error NotAReference(const KCString& cls, const KCString& field) {
    return Refusal(kErrorUnknownName, "The field " + U8(field) + " of class " + U8(cls) +
                                          " refers to no class of the store");
}

Error UnknownService(const KCString& name) {
    return Refusal(kErrorUnknownName, "The store knows no service " + U8(name));
}

Error UnknownSignal(const KCString& name) {
    return Refusal(kErrorUnknownName, "The store knows no signal " + U8(name));
}

Error UnknownType(LONG number) {
    return Refusal(kErrorUnknownName, "The store knows no type " + std::to_string(number));
}

Error UnknownValueList(LONG id) {
    return Refusal(kErrorUnknownName, "The store knows no value list " + std::to_string(id));
}

Error UnknownTransaction(const KCString& name) {
    return Refusal(kErrorUnknownTransaction, "No transaction named " + U8(name) + " is open");
}

Error UnknownDatabase(const KCString& name) {
    return Refusal(kErrorUnknownDatabase, "Unknown database '" + U8(name) + "'.");
}

Error NoSuchObject(LONG id, const KCString& transaction) {
    return Refusal(kErrorNoSuchObject,
                   "No object " + std::to_string(id) + " is in the transaction " + U8(transaction));
}

// The condition comes in native form and goes through ReadableCondition, not U8, before it is
// quoted.
Error NothingFound(const KCString& cls, const KCString& native) {
    return Refusal(kErrorNoSuchObject,
                   "No " + U8(cls) + " is found by the condition " + ReadableCondition(native));
}

Error NoSignalInstance(LONG id, const KCString& signal) {
    return Refusal(kErrorNoSuchObject,
                   "No instance " + std::to_string(id) + " of the signal " + U8(signal));
}

// `declared` is the number the declaration has, not the number the call gave.
Error TooManyArguments(const KCString& called, std::size_t declared) {
    return Refusal(kErrorBadParameter,
                   U8(called) + " takes " + std::to_string(declared) + " arguments");
}

Error NotDone(const char* what) {
    return Refusal(kErrorNotSupported, std::string("The stand-in's store does not ") + what + ".");
}

// `units` is the limit that was passed, not the length of the condition.
Error ConditionTooLong(std::size_t units) {
    return Refusal(kErrorNotSupported, "The condition is longer than the " + std::to_string(units) +
                                           " characters that one request to the server may hold");
}

Error CannotFollowLink(const KCString& link, const KCString& refClass, const KCString& refField) {
    return Refusal(kErrorNotSupported, "The store cannot follow the link " + U8(link) +
                                           ": it leads to " + U8(refClass) + "." + U8(refField));
}

Error CannotFollowNNLink(const KCString& link) {
    return Refusal(kErrorNotSupported, "The store cannot follow the NN link " + U8(link));
}

}  // namespace standin::store
