// Arguments for calling any dispatched entry point in tests: unknown handles,
// a string, and zeroed storage behind every other pointer.
#ifndef NXAPI_TESTS_ROWARGS_H_
#define NXAPI_TESTS_ROWARGS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <type_traits>

#include "NXApi.h"

namespace nxtest {

template <typename T>
inline constexpr bool kIsHandle =
    std::is_same_v<T, NXSERVER_HDLS*> || std::is_same_v<T, NXMETA_HDLS*> ||
    std::is_same_v<T, NXSESSION_HDLS*> || std::is_same_v<T, NXTRNHDL_HDLS*> ||
    std::is_same_v<T, NXCURHDL_HDLS*> || std::is_same_v<T, NXOBJHDL_HDLS*> ||
    std::is_same_v<T, NXBATCH_HDLS*> || std::is_same_v<T, NXCONDITION_HDLS*> ||
    std::is_same_v<T, NXSORTHDL_HDLS*> || std::is_same_v<T, NXSERVICE_HDLS*> ||
    std::is_same_v<T, NXSIGNAL_HDLS*> || std::is_same_v<T, NXDELTA_HDLS*> ||
    std::is_same_v<T, NXSQLSTMTHDL_HDLS*>;

// The argument types for which RowArgs hands out a block.
template <typename T>
inline constexpr bool kTakesBlock = std::is_pointer_v<T> && !std::is_same_v<T, const NXChar*> &&
                                    !kIsHandle<T> && !std::is_function_v<std::remove_pointer_t<T>>;

// A handle value that no middleware has handed out.
inline constexpr std::uintptr_t kUnknownHandle = 0x5EED;

// Hands out the arguments of one call; handles are `handle`, pointer
// arguments point at blocks of this arena, filled with `fill`, that live as
// long as the arena.
class RowArgs {
  public:
    explicit RowArgs(unsigned char fill = 0, std::uintptr_t handle = kUnknownHandle)
        : fill_(fill), handle_(handle) {}

    template <typename T>
    T Make() {
        if constexpr (std::is_same_v<T, const NXChar*>) {
            return u"unknown";
        } else if constexpr (kIsHandle<T>) {
            return reinterpret_cast<T>(handle_);
        } else if constexpr (std::is_pointer_v<T> && !kTakesBlock<T>) {
            return nullptr;
        } else if constexpr (kTakesBlock<T>) {
            Block& block = blocks_.emplace_back();
            std::memset(block.data(), fill_, sizeof(Block));
            return reinterpret_cast<T>(block.data());
        } else {
            return T{};
        }
    }

    // The block behind the i-th pointer argument handed out.
    const unsigned char* BlockAt(std::size_t i) const {
        return reinterpret_cast<const unsigned char*>(blocks_.at(i).data());
    }
    // Whether the i-th block still holds nothing but the fill.
    bool BlockUntouched(std::size_t i) const {
        const unsigned char* block = BlockAt(i);
        for (std::size_t b = 0; b < sizeof(Block); ++b) {
            if (block[b] != fill_) {
                return false;
            }
        }
        return true;
    }

  private:
    using Block = std::array<std::max_align_t, 8>;
    unsigned char fill_;
    std::uintptr_t handle_;
    std::deque<Block> blocks_;
};

// A result as text: numbers in decimal, a null pointer as "null", any other
// pointer as "not null", an API string (read in its current narrow form) in
// double quotes, and "void" for no result.
template <typename T>
std::string Describe(const T& value) {
    if constexpr (std::is_same_v<T, const NXChar*>) {
        if (value == nullptr) {
            return "null";
        }
        return "\"" + std::string(reinterpret_cast<const char*>(value)) + "\"";
    } else if constexpr (std::is_pointer_v<T>) {
        return value == nullptr ? "null" : "not null";
    } else if constexpr (std::is_enum_v<T>) {
        return std::to_string(static_cast<long long>(value));
    } else {
        return std::to_string(value);
    }
}

// Releases a handle that a call made: from these arguments only condition
// and sort handles can be made, and none may outlive its call.
template <typename T>
void ReleaseMade(T value) {
    if constexpr (std::is_same_v<T, NXCONDITION_HDLS*>) {
        NXReleaseCondition(value);
    } else if constexpr (std::is_same_v<T, NXSORTHDL_HDLS*>) {
        NXReleaseSortHandle(value);
    }
}

// Calls `call` and describes its result.
template <typename Result, typename Call>
std::string CallAndDescribe(Call call) {
    if constexpr (std::is_void_v<Result>) {
        call();
        return "void";
    } else {
        const Result result = call();
        std::string described = Describe<Result>(result);
        ReleaseMade(result);
        return described;
    }
}

}  // namespace nxtest

// `, args.Make<type1>(), args.Make<type2>() ...` for a row's parameters.
#define NXTEST_ARG_(args, dir, type, name, ...) , args.Make<type>()
#define NXTEST_ARGS(args, params) NX_REST(NX_FOR_EACH(NXTEST_ARG_, args, NX_UNPAREN params))

#endif  // NXAPI_TESTS_ROWARGS_H_
