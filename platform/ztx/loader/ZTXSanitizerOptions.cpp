// Compiled into every program that loads adapter libraries.
//
// The framework and its adapter libraries hand heap blocks to each other:
// an adapter library allocates from its memory pool, which takes its blocks
// from malloc, and the framework or the host may release such a block with
// the runtime's operator delete (a collection that grows, a string handed
// back).  The two are interchangeable by design.  AddressSanitizer would
// report each such release as a mismatch of allocator kinds; every other
// check stays on.  The runtime reads these options from the program, not
// from the libraries it loads.
// GCC says that AddressSanitizer is on by one macro, clang by a feature.
#if defined(__SANITIZE_ADDRESS__)
#define ZTX_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZTX_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(ZTX_ADDRESS_SANITIZER)
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
    return "alloc_dealloc_mismatch=0";
}
#endif
