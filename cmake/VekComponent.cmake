# Shared build settings for every target of the project.

set(VEK_WARNINGS -Wall -Wextra -Wpedantic -Wconversion -Wshadow)
# Warnings are errors in the project's own builds (the presets and CI turn this on), never in a
# plain build: a packager or a newer compiler must not fail on a warning it brings.
option(VEK_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)
if(VEK_WARNINGS_AS_ERRORS)
    list(APPEND VEK_WARNINGS -Werror)
endif()

# Applies the project's warning set to a target.
function(vek_warnings target)
    target_compile_options(${target} PRIVATE ${VEK_WARNINGS})
endfunction()

# Adds a GoogleTest executable built from the given sources and registers its tests. Nothing
# happens when the test suites are not built.
#   vek_test(NAME name SOURCES ... LIBRARIES ...)
# ctest names a parameterized test by its suite, name and the parameter's name (or index),
# never by a dump of the parameter's bytes.
function(vek_test)
    cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBRARIES" ${ARGN})
    if(NOT VEK_BUILD_TESTS)
        return()
    endif()
    add_executable(${ARG_NAME} ${ARG_SOURCES})
    vek_warnings(${ARG_NAME})
    target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBRARIES} GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${ARG_NAME} NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT 600)
endfunction()

# A test that runs programs of the build, as vek_test with PROGRAMS: pairs of a macro and a
# target. Each macro becomes the string of its target's file path, and the targets are built
# before the test.
#   vek_end_to_end_test(NAME name SOURCES ... LIBRARIES ...
#       PROGRAMS VEK_SIM_RUNNER vek-sim EXCHANGE_LIVE_STATE exchange_live_state)
function(vek_end_to_end_test)
    cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBRARIES;PROGRAMS" ${ARGN})
    if(NOT VEK_BUILD_TESTS)
        return()
    endif()
    list(LENGTH ARG_PROGRAMS length)
    math(EXPR odd "${length} % 2")
    if(length EQUAL 0 OR odd)
        message(FATAL_ERROR "vek_end_to_end_test(${ARG_NAME}): PROGRAMS takes MACRO TARGET pairs")
    endif()
    vek_test(NAME ${ARG_NAME} SOURCES ${ARG_SOURCES} LIBRARIES ${ARG_LIBRARIES})
    while(ARG_PROGRAMS)
        list(POP_FRONT ARG_PROGRAMS macro program)
        target_compile_definitions(${ARG_NAME} PRIVATE ${macro}="$<TARGET_FILE:${program}>")
        add_dependencies(${ARG_NAME} ${program})
    endwhile()
endfunction()
