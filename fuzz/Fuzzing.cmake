# libFuzzer targets for the decoders of what arrives from the wire.  They need
# clang, and are built in two configurations:
# - ZTX_FUZZ, to fuzz: every library is built with coverage instrumentation
#   and under AddressSanitizer and UndefinedBehaviorSanitizer, so that the
#   fuzzers see into the code they drive:
#     cmake -S . -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
#           -DCMAKE_C_COMPILER=clang -DZTX_FUZZ=ON -DZTX_BENCH=OFF
#   The target fuzz_all builds only the fuzz targets, their seeds and the
#   libraries they link.
# - ZTX_SANITIZE with clang, which scripts/run-tests.sh builds: the targets
#   come with the tests and run once over their seeds as tests themselves,
#   against the libraries the tests use.  Running seeds needs no coverage of
#   the libraries, so they are built once for both.
if(ZTX_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "ZTX_FUZZ needs clang (-DCMAKE_CXX_COMPILER=clang++)")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()
if(ZTX_FUZZ OR (ZTX_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
    # Each target's run over its seeds is a test; the libraries it links are
    # defined later, which CMake resolves when it generates.
    enable_testing()
    add_subdirectory(${CMAKE_CURRENT_LIST_DIR} ${CMAKE_BINARY_DIR}/fuzz)
endif()
