// The frame of the COM middleware's entry functions `NX<Name>_COM`, the same
// for every row:
//
//   1. empty the calling thread's result pool of the row (TempMemoryPool.h);
//   2. store the presets of the row's COM failure tuple and take its failure
//      value (ComRowFailure, generated from NXApiRows.def), so that every
//      out-parameter the row resets holds its value whatever happens next;
//   3. take every string argument in (ComInText);
//   4. look the row's first handle argument up as the object its call takes;
//      an unknown or null handle, one of another kind or an object of another
//      class ends the call with the failure value;
//   5. make the row's one call (ComRowCall), which converts what it hands
//      out into the pool with the CvtOut family;
//   6. drop the reference to the object.
//
// Only running out of memory is caught (it gives the failure value): an
// event thrown by an error path or a callback passes to the caller.
//
// ComRows.cpp generates `NX<Name>_COM` of every row whose COM state is BUILT
// as `return ComFrame<NXRow::NX<Name>>(arguments...)`.  The area that builds
// a row declares its call with the object it looks up (void for rows that
// look nothing up):
//
//   COM_ROW_CALL(NXGetDBLanguage, APIServer);
//
// and defines it with the row's signature from NXApiRows.def behind the pool
// and the object:
//
//   const NXChar* ComRowCall<NXRow::NXGetDBLanguage>::Call(
//       TempMemoryPool& pool, APIServer& server, NXSERVER_HDLS*,
//       const NXChar* database) { ... }
//
// Call receives the pool, the object (unless Object is void) and the row's
// arguments in order, string arguments as ComInText made them.
#ifndef COMMIDDLEWARE_CORE_COMFRAME_H_
#define COMMIDDLEWARE_CORE_COMFRAME_H_

#include <cstddef>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

#include "NXDispatch.h"
#include "core/ComInText.h"
#include "core/TempMemoryPool.h"
#include "registry/Shared.h"

// The row's answer for an unknown handle, with its presets.
template <NXRow row>
struct ComRowFailure;

#define NX_ROW(row, Name, result, params, sqlFailure, comFailure, ...) \
    template <>                                                        \
    struct ComRowFailure<NXRow::Name> {                                \
        NX_FAILURE_FUNCTION(static, Of, result, params, comFailure)    \
    };
#include "NXApiRows.def"
#undef NX_ROW

// The one call of a row, defined by the area that builds the row.
template <NXRow row>
struct ComRowCall;

// The function type of a row's call on `Object`, from the row's signature.
template <NXRow row, class Object>
struct ComRowCallType;

namespace comframe {

template <class Object, class Result, class... Params>
struct CallType {
    using Type = Result(TempMemoryPool&, Object&, Params...);
};
template <class Result, class... Params>
struct CallType<void, Result, Params...> {
    using Type = Result(TempMemoryPool&, Params...);
};

}  // namespace comframe

#define NX_ROW(row, Name, result, params, ...)              \
    template <class Object>                                 \
    struct ComRowCallType<NXRow::Name, Object>              \
        : comframe::CallType<Object, NX_RESULT_TYPE(result) \
                                         NX_FOR_EACH(NX_PARAM_TYPE_, ~, NX_UNPAREN params)> {};
#include "NXApiRows.def"
#undef NX_ROW

// Declares the call of the row `Name` on `ObjectType`, with the row's own
// signature.
#define COM_ROW_CALL(Name, ObjectType)                             \
    template <>                                                    \
    struct ComRowCall<NXRow::Name> {                               \
        using Object = ObjectType;                                 \
        static ComRowCallType<NXRow::Name, ObjectType>::Type Call; \
    }

// The key of a row's result pool.
template <NXRow row>
struct ComRowPool;

namespace comframe {

// An argument that is no string, passed on as it is.
template <class T>
class Plain {
  public:
    explicit Plain(T value) : value_(value) {}
    T get() const { return value_; }

  private:
    T value_;
};

template <class T>
using In = std::conditional_t<std::is_same_v<T, const NXChar*>, ComInText, Plain<T>>;

template <class T>
constexpr bool IsHandle() {
    if constexpr (std::is_pointer_v<T>) {
        return ComHandleTraits<std::remove_pointer_t<T>>::isHandle;
    } else {
        return false;
    }
}

template <class... Args>
constexpr std::size_t FirstHandleIndex() {
    constexpr bool handles[] = {IsHandle<Args>()..., false};
    std::size_t i = 0;
    while (i < sizeof...(Args) && !handles[i]) {
        ++i;
    }
    return i;
}

// The failure value, kept for the exits (nothing for rows without a result).
template <class Result>
struct Answer {
    Result value;
    Result get() const { return value; }
};
template <>
struct Answer<void> {
    void get() const {}
};

template <class Make>
auto AnswerOf(Make&& make) {
    using Result = decltype(make());
    if constexpr (std::is_void_v<Result>) {
        make();
        return Answer<void>{};
    } else {
        return Answer<Result>{make()};
    }
}

}  // namespace comframe

// The frame with the call `Call` (ComRowCall<row> for the entry functions).
template <NXRow row, class Call, class... Args>
auto ComFrameWith(Args... args) -> decltype(ComRowFailure<row>::Of(args...)) {
    TempMemoryPool& pool = EntryResultPool<ComRowPool<row>>();
    const auto failure = comframe::AnswerOf([&] { return ComRowFailure<row>::Of(args...); });
    using Object = typename Call::Object;
    try {
        std::tuple<comframe::In<Args>...> in(args...);
        if constexpr (std::is_void_v<Object>) {
            return std::apply(
                [&](const auto&... taken) { return Call::Call(pool, taken.get()...); }, in);
        } else {
            constexpr std::size_t index = comframe::FirstHandleIndex<Args...>();
            static_assert(index < sizeof...(Args), "a row that looks an object up has a handle");
            KCSmartPtr<Object> object = GetAPIObject<Object>(std::get<index>(std::tie(args...)));
            if (!object) {
                return failure.get();
            }
            return std::apply(
                [&](const auto&... taken) { return Call::Call(pool, *object, taken.get()...); },
                in);
        }
    } catch (const std::bad_alloc&) {
        return failure.get();
    }
}

template <NXRow row, class... Args>
auto ComFrame(Args... args) -> decltype(ComRowFailure<row>::Of(args...)) {
    return ComFrameWith<row, ComRowCall<row>>(args...);
}

#endif  // COMMIDDLEWARE_CORE_COMFRAME_H_
