# ztx_test_code(<target>)
#
# Builds a target's own sources, which are test code, without optimisation:
# tests gain nothing from it, and optimising the large tables of the row
# tests takes minutes, under the sanitizers most of all.  The code under
# test keeps the build's flags.
function(ztx_test_code target)
    target_compile_options(${target} PRIVATE -O0)
endfunction()

# ztx_add_gtest(<name> LABEL <subsystem> SOURCES <files...> LIBS <libs...>)
#
# Builds one GoogleTest executable and registers each of its tests with CTest
# under the subsystem's label, so that `ctest -L <subsystem>` runs one subsystem.
function(ztx_add_gtest name)
    cmake_parse_arguments(ARG "" "LABEL" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
    ztx_test_code(${name})
    # A position-dependent test starts several times faster under the
    # sanitizers, which register and scan every global at each start, and
    # CTest starts each executable once per test.
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    # Parameterised tests are named by their generator or index; values whose
    # bytes would be printed (padding included) stay out of the names.
    gtest_discover_tests(${name}
        NO_PRETTY_VALUES
        PROPERTIES LABELS ${ARG_LABEL}
        DISCOVERY_TIMEOUT 60)
endfunction()
