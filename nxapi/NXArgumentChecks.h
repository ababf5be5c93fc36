// The arguments that a dispatched call is refused for, before a middleware
// sees it, checked for every row from the row list.
//
// An out-parameter through which the row hands out what it is called for
// must be given: its count (OUT), its array (OUT_ARRAY) and the record or
// handle it fills (OUT_PTR), save the lock status of NXGetLockStatusInfo.
// One that the row fills only when it is given (OUT_DEREFNOTNULL) may be
// null, save the two accesses of NXGetServiceAccess, which the call is for.
//
// The middlewares wrote no result where they had no place for it and
// answered as if the call had done what it was asked, an array that no one
// could tell the length of among them.  A refused call answers as its row
// answers an unknown handle on that road, presets stored through the
// out-parameters that were given, except that a row that answers a code
// answers -2 (NXRC_UNDEFINED_ERROR), as the SQL road's record reads always
// did: the handle is not what was wrong.
//
// A row refuses the count of an array that is negative, or unsigned and of
// 2^31 or more, before it reads the array: no caller holds that many items
// (IsItemCount).  So is an argument of a service or signal given as an
// array whose own count is negative, or that counts items without an array
// to hold them: a road would send the argument as none.
//
// A row that uses up a condition given to it, whatever it answers, uses it
// up when it is refused here too: the caller gave it away with the call.
//
// With wide strings off, a row refuses a text, or a name or string value
// among its values and arguments, whose bytes do not all read as UTF-8:
// decoded, each byte of no character would become U+FFFD, and the store
// would keep, or look up, a text that the caller never wrote.
#ifndef NXAPI_NXARGUMENTCHECKS_H_
#define NXAPI_NXARGUMENTCHECKS_H_

#include <climits>
#include <string_view>
#include <type_traits>

#include "NXApi.h"
#include "NXDispatch.h"

namespace nxargs {

// Whether the row `row` accepts a null in its out-parameter `param` of a
// kind that must be given otherwise.
bool MayBeNull(std::string_view row, std::string_view param);
// Whether the row `row` must be given its out-parameter `param` that is
// filled only when given otherwise.
bool MustBeGiven(std::string_view row, std::string_view param);
// Whether the row `row` uses up the condition `param` whatever it answers.
bool UsesUp(std::string_view row, std::string_view param);

// Releases, through `release`, the condition `argument` that the row `row`
// uses up in its parameter `param`: a refused call uses it up as one that
// ran would.  No argument of another type is one, at no cost.
template <typename T>
void UseUp(std::string_view row, std::string_view param, T argument,
           void (*release)(NXCONDITION_HDLS*)) {
    if constexpr (std::is_same_v<T, NXCONDITION_HDLS*>) {
        if (argument != nullptr && UsesUp(row, param)) {
            release(argument);
        }
    }
}

// Whether wide strings are off and `text` holds bytes that are not UTF-8.
bool IsNarrowNonUTF8(const NXChar* text);
// Whether wide strings are off and a name or string value among `count`
// items holds bytes that are not UTF-8.
bool HoldsNarrowNonUTF8(const NXChar* const* texts, UINT count);
bool HoldsNarrowNonUTF8(const RecordField* values, UINT count);
bool HoldsNarrowNonUTF8(const RecordFieldEx* values, UINT count);
bool HoldsNarrowNonUTF8(const SvcArgVal* values, UINT count);

// Whether `argument` is a text, or a string value, of bytes that are not
// UTF-8; no argument of another type is, at no cost.
template <typename T>
bool IsNonUTF8(T argument) {
    if constexpr (std::is_same_v<T, const NXChar*>) {
        return IsNarrowNonUTF8(argument);
    } else if constexpr (std::is_same_v<T, const RecordField*>) {
        return argument != nullptr && HoldsNarrowNonUTF8(argument, 1);
    } else {
        return false;
    }
}

// Whether `count`, given with an array to a call of `row`, counts items a
// caller can hold.  A count is never negative: an unsigned one of 2^31 or
// more is a negative number made unsigned, more items than any caller's
// array holds, and reading that many would run past it.  A service's start
// takes a negative count as that many arguments, run blocking, and refuses
// the one of no magnitude.
template <NXRow row, typename Count>
bool IsItemCount(Count count) {
    const auto given = static_cast<INT>(count);
    if constexpr (row == NXRow::NXStartService) {
        return given != INT_MIN;
    } else {
        return given >= 0;
    }
}

// How many items of its array a call of `row` reads for its count `count`,
// one that IsItemCount takes.
template <NXRow row, typename Count>
UINT ItemsRead(Count count) {
    const auto given = static_cast<INT>(count);
    if constexpr (row == NXRow::NXStartService) {
        return given < 0 ? 0U - static_cast<UINT>(given) : static_cast<UINT>(given);
    } else {
        return static_cast<UINT>(given);
    }
}

// Whether one of `count` arguments is an array whose own count is negative
// or counts items without an array to hold them.
bool HoldsUncountedArray(const SvcArgVal* values, UINT count);

// Whether the array `items` of `count` holds an argument that is an array
// its count does not describe; no array of another type does, at no cost.
template <typename T>
bool HoldsUncounted(const T* items, UINT count) {
    if constexpr (std::is_same_v<T, SvcArgVal>) {
        return items != nullptr && HoldsUncountedArray(items, count);
    } else {
        return false;
    }
}

// Whether the array `items` of `count` holds a text, or a string value, of
// bytes that are not UTF-8; no array of another type does, at no cost.
template <typename T>
bool HoldsNonUTF8(const T* items, UINT count) {
    if constexpr (std::is_same_v<T, const NXChar*> || std::is_same_v<T, RecordField> ||
                  std::is_same_v<T, RecordFieldEx> || std::is_same_v<T, SvcArgVal>) {
        return items != nullptr && HoldsNarrowNonUTF8(items, count);
    } else {
        return false;
    }
}

}  // namespace nxargs

// NX_REFUSED_ARGUMENTS(Name, params) is an expression over the parameters:
// whether a call of the row is refused for its texts, its array counts or
// its out-parameters.  An array's count is judged before anything reads the
// array.
#define NX_REFUSED_ARGUMENTS(Name, params) \
    (false NX_FOR_EACH(NX_REFUSED_ARGUMENT_, Name, NX_UNPAREN params))
#define NX_REFUSED_ARGUMENT_(Name, dir, type, name, ...) \
    NX_REFUSED_##dir(Name, name __VA_OPT__(, ) __VA_ARGS__)
#define NX_REFUSED_IN(Name, name) || ::nxargs::IsNonUTF8(name)
#define NX_REFUSED_IN_PTR(Name, name) NX_REFUSED_IN(Name, name)
#define NX_REFUSED_IN_ARRAY(Name, name, count)                                     \
    || !::nxargs::IsItemCount<NXRow::Name>(count) ||                               \
        ::nxargs::HoldsUncounted(name, ::nxargs::ItemsRead<NXRow::Name>(count)) || \
        ::nxargs::HoldsNonUTF8(name, ::nxargs::ItemsRead<NXRow::Name>(count))
#define NX_REFUSED_HIDDEN(Name, name)
#define NX_REFUSED_OUT(Name, name) || (name == nullptr && !::nxargs::MayBeNull(#Name, #name))
#define NX_REFUSED_OUT_PTR(Name, name) NX_REFUSED_OUT(Name, name)
#define NX_REFUSED_OUT_ARRAY(Name, name, count) NX_REFUSED_OUT(Name, name)
#define NX_REFUSED_OUT_DEREFNOTNULL(Name, name) \
    || (name == nullptr && ::nxargs::MustBeGiven(#Name, #name))

// NX_USE_UP_CONDITIONS(Name, params, release) is a statement: a refused call
// of the row releases, through `release`, each condition the row uses up.
#define NX_USE_UP_CONDITIONS(Name, params, release) \
    NX_FOR_EACH(NX_USE_UP_CONDITION_, (Name, release), NX_UNPAREN params)
#define NX_USE_UP_CONDITION_(data, dir, type, name, ...) NX_USE_UP_CONDITION__(data, name)
#define NX_USE_UP_CONDITION__(data, name) NX_USE_UP_CONDITION___(NX_UNPAREN data, name)
#define NX_USE_UP_CONDITION___(...) NX_USE_UP_CONDITION____(__VA_ARGS__)
#define NX_USE_UP_CONDITION____(Name, release, name) ::nxargs::UseUp(#Name, #name, name, release);

#endif  // NXAPI_NXARGUMENTCHECKS_H_
