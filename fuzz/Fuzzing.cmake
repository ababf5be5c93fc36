# libFuzzer targets for the decoders of what arrives from the wire.  With
# ZTX_FUZZ every library is built with coverage instrumentation and under
# AddressSanitizer and UndefinedBehaviorSanitizer, so that the fuzzers see
# into the code they drive.  Needs clang:
#   cmake -S . -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
#         -DCMAKE_C_COMPILER=clang -DZTX_FUZZ=ON -DZTX_BENCH=OFF
# The whole tree builds so, the deliverable and the tests too; the target
# fuzz_all builds only the fuzz targets, their seeds and the libraries they
# link, which is what scripts/run-tests.sh builds (without the tests,
# -DBUILD_TESTING=OFF) wherever clang is installed.
if(ZTX_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "ZTX_FUZZ needs clang (-DCMAKE_CXX_COMPILER=clang++)")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
    # Each target's run over its seeds is a test; the libraries it links are
    # defined later, which CMake resolves when it generates.
    enable_testing()
    add_subdirectory(${CMAKE_CURRENT_LIST_DIR} ${CMAKE_BINARY_DIR}/fuzz)
endif()
