// The store's words for the refusals that several of its parts make, and
// that the server's DCOM face makes when it refuses a request before the
// store sees it: one refusal has one text, whichever road a client comes by
// and whichever part finds the fault.
#ifndef TOOLS_VANTREL_STANDIN_STORE_REFUSALS_H_
#define TOOLS_VANTREL_STANDIN_STORE_REFUSALS_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "KCString.h"
#include "StandinTypes.h"
#include "WinTypes.h"

namespace standin::store {

// A name as the UTF-8 texts of refusals and failures quote it.
inline std::string U8(const KCString& text) {
    return text.AsUTF8();
}

// 9011: a name the schema does not have.
Error UnknownClass(const KCString& name);
Error UnknownField(const KCString& cls, const KCString& field);
Error UnknownIndex(const KCString& cls, const KCString& index);
Error UnknownNNLink(const KCString& cls, const KCString& link);
// A step of a path that is neither a link nor a reference of its class.
Error UnknownPath(const KCString& cls, const KCString& step);
// A link followed to a class that it does not lead to.
Error WrongLinkTarget(const KCString& cls, const KCString& link, const KCString& target,
                      const KCString& wanted);
// A chain that goes on past a field that refers to no class.
Error NotAReference(const KCString& cls, const KCString& field);
Error UnknownService(const KCString& name);
Error UnknownSignal(const KCString& name);
Error UnknownType(LONG number);
Error UnknownValueList(LONG id);

// 9012
Error UnknownTransaction(const KCString& name);
// 9002
Error UnknownDatabase(const KCString& name);

// 9014: an object that the transaction does not have, or that a condition
// in native form does not find (named as the condition language writes it).
Error NoSuchObject(LONG id, const KCString& transaction);
Error NothingFound(const KCString& cls, const KCString& native);
Error NoSignalInstance(LONG id, const KCString& signal);

// 9010: a condition's text that reads as none, as "<what> near "<the
// text around where it stopped>" (at character n)": only that much of it is
// quoted, since a text may be megabytes long.
Error UnreadableCondition(const std::string& what, std::u16string_view text, std::size_t at);

// 9013: a call given more arguments than its declaration has.
Error TooManyArguments(const KCString& called, std::size_t declared);

// 9017: what the store does not do, as "The stand-in's store does not
// <what>."
Error NotDone(const char* what);
// 9017: a condition longer than the `units` that one request to the
// server holds, which no client of the server's SQL service could send.
Error ConditionTooLong(std::size_t units);
// 9017: a link whose objects the schema gives no way to reach: a link by
// a reference that no class holds, an NN link without its link class.
Error CannotFollowLink(const KCString& link, const KCString& refClass, const KCString& refField);
Error CannotFollowNNLink(const KCString& link);

}  // namespace standin::store

#endif  // TOOLS_VANTREL_STANDIN_STORE_REFUSALS_H_
