#include "NXArgumentChecks.h"

#include <algorithm>
#include <utility>

#include "KCString.h"
#include "NXDispatch.h"

namespace nxargs {

namespace {

enum class Direction { IN, IN_PTR, IN_ARRAY, HIDDEN, OUT, OUT_PTR, OUT_ARRAY, OUT_DEREFNOTNULL };

struct Declared {
    std::string_view row;
    std::string_view param;
    Direction direction;
};

// Every parameter of every row, as the row list declares it.
#define NX_ROW(row, Name, result, params, ...) NX_FOR_EACH(NX_DECLARED_, Name, NX_UNPAREN params)
#define NX_DECLARED_(Name, dir, type, name, ...) Declared{#Name, #name, Direction::dir},
constexpr Declared kDeclared[] = {
#include "NXApiRows.def"
};
#undef NX_DECLARED_
#undef NX_ROW

using Argument = std::pair<std::string_view, std::string_view>;

// Out-parameters of a kind that must be given, which these rows take null.
constexpr Argument kMayBeNull[] = {{"NXGetLockStatusInfo", "prmRetStatusP"}};
// Out-parameters filled only when given, which these rows must be given.
constexpr Argument kMustBeGiven[] = {{"NXGetServiceAccess", "prmRetRootAccessP"},
                                     {"NXGetServiceAccess", "prmRetVersionAccessP"}};
// Conditions that these rows use up, whatever they answer.
constexpr Argument kUsesUp[] = {
    {"NXGotoFirstMatch", "prmCondH"},         {"NXFindObject", "prmCondH"},
    {"NXDestroyAll", "prmOptCondH"},          {"NXBatchNewLinkWFind", "prmLeftCondH"},
    {"NXBatchNewLinkWFind", "prmRightCondH"}, {"NXSetFilterCondition", "prmCondH"},
    {"NXDeltaAddClass", "prmCondH"},
};

// Whether each of `arguments` is a parameter that the row list declares
// with a direction that `fits`: an entry that names no parameter, or one of
// another kind, would be an exception that nothing reads.
template <std::size_t N, typename Fits>
constexpr bool AllDeclared(const Argument (&arguments)[N], Fits fits) {
    return std::all_of(std::begin(arguments), std::end(arguments), [&](const Argument& argument) {
        return std::any_of(std::begin(kDeclared), std::end(kDeclared), [&](const Declared& d) {
            return d.row == argument.first && d.param == argument.second && fits(d.direction);
        });
    });
}

static_assert(AllDeclared(kMayBeNull,
                          [](Direction direction) {
                              return direction == Direction::OUT ||
                                     direction == Direction::OUT_PTR ||
                                     direction == Direction::OUT_ARRAY;
                          }),
              "an out-parameter that may be null is one the row list says must be given");
static_assert(AllDeclared(kMustBeGiven,
                          [](Direction direction) {
                              return direction == Direction::OUT_DEREFNOTNULL;
                          }),
              "an out-parameter that must be given is one the row list fills only when given");
static_assert(AllDeclared(kUsesUp, [](Direction direction) { return direction == Direction::IN; }),
              "a condition used up is one the row list gives in");

template <std::size_t N>
bool Listed(const Argument (&arguments)[N], std::string_view row, std::string_view param) {
    return std::find(std::begin(arguments), std::end(arguments), Argument{row, param}) !=
           std::end(arguments);
}

bool IsNonUTF8Bytes(const NXChar* text) {
    // A narrow API string travels in the same pointer type as a wide one.
    return text != nullptr && KCString::FirstInvalidUTF8(reinterpret_cast<const char*>(text)) !=
                                  std::string_view::npos;
}

bool IsNonUTF8Value(NXFieldType type, const FieldValue& value) {
    return type == NXFT_STRING && IsNonUTF8Bytes(value.text);
}

bool IsNonUTF8Argument(const SvcArgVal& argument) {
    if (argument.isArray == 0) {
        return IsNonUTF8Value(argument.scalar.type, argument.scalar.value);
    }
    if (argument.arrayValues == nullptr || argument.arrayCount <= 0) {
        return false;
    }
    return std::any_of(
        argument.arrayValues, argument.arrayValues + argument.arrayCount,
        [&](const FieldValue& value) { return IsNonUTF8Value(argument.arrayType, value); });
}

bool NarrowStrings() {
    return !glbIsWide.load(std::memory_order_acquire);
}

// Whether strings are narrow and one of `count` items `isNonUTF8`.
template <typename Item, typename IsNonUTF8>
bool AnyNarrowNonUTF8(const Item* items, UINT count, IsNonUTF8 isNonUTF8) {
    return NarrowStrings() && std::any_of(items, items + count, isNonUTF8);
}

}  // namespace

bool IsNarrowNonUTF8(const NXChar* text) {
    return text != nullptr && NarrowStrings() && IsNonUTF8Bytes(text);
}

bool HoldsNarrowNonUTF8(const NXChar* const* texts, UINT count) {
    return AnyNarrowNonUTF8(texts, count, IsNonUTF8Bytes);
}

bool HoldsNarrowNonUTF8(const RecordField* values, UINT count) {
    return AnyNarrowNonUTF8(values, count, [](const RecordField& field) {
        return IsNonUTF8Value(field.type, field.value);
    });
}

bool HoldsNarrowNonUTF8(const RecordFieldEx* values, UINT count) {
    return AnyNarrowNonUTF8(values, count, [](const RecordFieldEx& field) {
        return IsNonUTF8Bytes(field.name) || IsNonUTF8Value(field.type, field.value);
    });
}

bool HoldsNarrowNonUTF8(const SvcArgVal* values, UINT count) {
    return AnyNarrowNonUTF8(values, count, IsNonUTF8Argument);
}

bool HoldsUncountedArray(const SvcArgVal* values, UINT count) {
    return std::any_of(values, values + count, [](const SvcArgVal& value) {
        return value.isArray != 0 &&
               (value.arrayCount < 0 || (value.arrayCount > 0 && value.arrayValues == nullptr));
    });
}

bool MayBeNull(std::string_view row, std::string_view param) {
    return Listed(kMayBeNull, row, param);
}

bool MustBeGiven(std::string_view row, std::string_view param) {
    return Listed(kMustBeGiven, row, param);
}

bool UsesUp(std::string_view row, std::string_view param) {
    return Listed(kUsesUp, row, param);
}

}  // namespace nxargs
