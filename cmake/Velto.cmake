# Shared build helpers: warnings, sanitizers, test and benchmark registration.

if(VELTO_SANITIZE)
    add_compile_options(-fsanitize=${VELTO_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${VELTO_SANITIZE})
endif()

# Our own code: warnings on. Warnings are errors in the project's own checks (scripts/test, .ci/run and
# the build check turn VELTO_WERROR on), never in a user's build, where a newer compiler's new warning
# must not stop the program from building. VELTO_WERROR_FLAG is for the few flag lists written by hand
# (the cross-compiled test game and mods).
option(VELTO_WERROR "Treat warnings in our code as errors" OFF)
set(VELTO_WERROR_FLAG "")
if(VELTO_WERROR)
    set(VELTO_WERROR_FLAG -Werror)
endif()
function(velto_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers ${VELTO_WERROR_FLAG})
    # GCC 12 at -O3 reports overlapping copies inside libstdc++'s own string concatenation ("x" + s),
    # a known false positive of its restrict check; it would fail the Release build on correct code.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
        target_compile_options(${target} PRIVATE $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CONFIG:Release>>:-Wno-restrict>)
    endif()
endfunction()

function(velto_add_subfolders parent)
    file(GLOB children LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/${parent}/*)
    list(SORT children)
    foreach(child ${children})
        if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
            add_subdirectory(${child})
        endif()
    endforeach()
endfunction()

function(velto_add_optional folder)
    if(EXISTS ${CMAKE_SOURCE_DIR}/${folder}/CMakeLists.txt)
        add_subdirectory(${CMAKE_SOURCE_DIR}/${folder})
    endif()
endfunction()

# velto_library(name SOURCES ... [DEPS ...] [PUBLIC_DEPS ...])
# A component library whose headers are included from the source root ("runtime/foo.h").
function(velto_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PUBLIC_DEPS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_DEPS})
    velto_warnings(${name})
endfunction()

find_package(GTest QUIET)
find_package(benchmark QUIET)

# The tree's folders (VELTO_SOURCE_DIR, VELTO_BINARY_DIR) reach the tests and benchmarks that read its
# files through "tree_paths.h", which finds them when the program runs. Compiled in (on the command line
# or in a generated header) they would make ccache, which keys on both, miss each of those sources in
# another clone or build folder.
set(VELTO_TREE_PATHS_DIR ${CMAKE_SOURCE_DIR}/tests/tree)
# velto_tree_definitions(target NAME path [NAME path ...]): defines NAME for the target's sources as the
# path, a std::string. A path in the build or the source folder (a $<TARGET_FILE:...> among them) is
# defined as VELTO_IN_BUILD("relative") or VELTO_IN_SOURCE("relative"), which "tree_paths.h" completes
# at run time, so that the command line is the same in every clone; any other path (a system tool) as
# it is.
function(velto_tree_definitions target)
    set(pairs ${ARGN})
    while(pairs)
        list(POP_FRONT pairs name path)
        if(path MATCHES "^\\$<")
            set(value "VELTO_IN_BUILD(\"$<PATH:RELATIVE_PATH,${path},${CMAKE_BINARY_DIR}>\")")
        else()
            cmake_path(IS_PREFIX CMAKE_BINARY_DIR "${path}" NORMALIZE in_build)
            cmake_path(IS_PREFIX CMAKE_SOURCE_DIR "${path}" NORMALIZE in_source)
            if(in_build)
                file(RELATIVE_PATH relative ${CMAKE_BINARY_DIR} ${path})
                set(value "VELTO_IN_BUILD(\"${relative}\")")
            elseif(in_source)
                file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${path})
                set(value "VELTO_IN_SOURCE(\"${relative}\")")
            else()
                set(value "std::string(\"${path}\")")
            endif()
        endif()
        target_compile_definitions(${target} PRIVATE "${name}=${value}")
    endwhile()
    target_include_directories(${target} PRIVATE ${VELTO_TREE_PATHS_DIR})
endfunction()

# Test programs share one precompiled header of the test framework and the library headers nearly every
# test reads: parsing them once instead of in each of ~280 test sources is a large part of a clean
# build. Every test target compiles with the same flags, which reusing one header needs.
option(VELTO_TEST_PCH "Precompile the common headers of the test programs once" ON)
# Extra compile options for the test programs alone. The sanitizer build passes -O0: the code under
# test keeps its optimisation, while the test bodies (large, rarely hot) compile in two thirds the time.
set(VELTO_TEST_COMPILE_OPTIONS "" CACHE STRING "Extra compile options for test programs only")
function(velto_test_flags target)
    # -pthread on every test (it defines _REENTRANT, as SDL's flags do for some): one precompiled
    # header serves only sources that see the same macros.
    target_compile_options(${target} PRIVATE -pthread ${VELTO_TEST_COMPILE_OPTIONS})
    target_include_directories(${target} PRIVATE ${VELTO_TREE_PATHS_DIR})
    if(VELTO_TEST_PCH AND NOT target STREQUAL "velto_test_pch")
        target_precompile_headers(${target} REUSE_FROM velto_test_pch)
    endif()
    # GCC 12 at -O3 reports bounds and object-size overflows inside libstdc++'s basic_string
    # (char_traits::copy reached from "x" + std::move(s), insert and replace), known false positives of
    # those checks. It reports them in test sources compiled through the precompiled header and not in the
    # same sources without it; they would fail a Release build with warnings as errors on correct code.
    if(VELTO_TEST_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
        target_compile_options(${target} PRIVATE
            "$<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CONFIG:Release>>:-Wno-array-bounds;-Wno-stringop-overflow>")
    endif()
endfunction()
if(VELTO_TEST_PCH AND VELTO_BUILD_TESTS AND GTest_FOUND)
    add_library(velto_test_pch STATIC ${CMAKE_SOURCE_DIR}/tests/support/precompiled.cpp)
    target_link_libraries(velto_test_pch PRIVATE GTest::gtest GTest::gmock)
    # Named from the include path, not by its absolute path, so that CMake's wrapper around it and the
    # header compiled from it are the same in every clone and ccache can hand both on.
    target_include_directories(velto_test_pch PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_precompile_headers(velto_test_pch PRIVATE <support/precompiled.h>)
    velto_warnings(velto_test_pch)
    velto_test_flags(velto_test_pch)
endif()

# velto_test(name SOURCES ... [DEPS ...] [LABELS ...] [TIMEOUT seconds] [PROCESSORS n])
# PROCESSORS: how many cores each of its tests keeps busy (a whole velto run renders on several threads of
# lavapipe or llvmpipe), so that ctest -jN does not start more work beside it than the machine has cores.
# Such tests are the long ones, so they start first: ctest orders by COST when it has no times of an
# earlier run (a fresh clone), and one started last would run on alone while the other cores sit idle.
# LABELS program: the tests run the whole `velto` as a player does; CI runs them in one of its two test
# stages only (.ci/run says which).
function(velto_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT;PROCESSORS" "SOURCES;DEPS;LABELS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    velto_warnings(${name})
    velto_test_flags(${name})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    set(props TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT VELTO_NO_GUI_DIALOG=1)
    if(ARG_LABELS)
        list(APPEND props LABELS "${ARG_LABELS}")
    endif()
    if(ARG_PROCESSORS)
        list(APPEND props PROCESSORS ${ARG_PROCESSORS} COST ${ARG_PROCESSORS}00)
    endif()
    include(GoogleTest)
    gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

# velto_bench(name SOURCES ... [DEPS ...]): built by CI, run by hand.
function(velto_bench name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/bench ${VELTO_TREE_PATHS_DIR})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
    velto_warnings(${name})
endfunction()

# velto_runner_bench(name SOURCES ...): a benchmark that runs velto-testgame (RUNNER_PATH) on the test
# game's image (TESTGAME_IMAGE) and reads its figures; made only where the runner is built.
function(velto_runner_bench name)
    cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
    if(NOT TARGET velto-testgame)
        return()
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/bench)
    velto_tree_definitions(${name} RUNNER_PATH $<TARGET_FILE:velto-testgame> TESTGAME_IMAGE ${TESTGAME_IMAGE})
    velto_warnings(${name})
    add_dependencies(${name} velto-testgame testgame_image)
endfunction()

# velto_fuzzer(NAME SOURCES ... [DEPS ...] CORPUS folder)
# SOURCES define LLVMFuzzerTestOneInput. Every build makes NAME_replay, which ctest runs over the corpus
# under the build's sanitizers; with -DVELTO_FUZZ=ON and clang the libFuzzer binary NAME is built too
# (long runs by hand: ./NAME CORPUS -runs=1000000).
option(VELTO_FUZZ "Build libFuzzer targets (needs clang)" OFF)
if(VELTO_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # Coverage for the code under test, not only for the harnesses: libFuzzer steers by it.
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()
function(velto_fuzzer name)
    cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;DEPS" ${ARGN})
    if(NOT ARG_CORPUS)
        message(FATAL_ERROR "velto_fuzzer(${name}): CORPUS is required")
    endif()
    if(VELTO_BUILD_TESTS)
        add_executable(${name}_replay ${ARG_SOURCES} ${CMAKE_SOURCE_DIR}/tests/support/fuzz_replay_main.cpp)
        target_include_directories(${name}_replay PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
        target_link_libraries(${name}_replay PRIVATE ${ARG_DEPS})
        velto_warnings(${name}_replay)
        add_test(NAME ${name}.replay COMMAND ${name}_replay ${ARG_CORPUS})
        set_tests_properties(${name}.replay PROPERTIES TIMEOUT 300 LABELS fuzz
            ENVIRONMENT VELTO_NO_GUI_DIALOG=1)
    endif()
    if(VELTO_FUZZ)
        # scripts/fuzz runs every target listed here against a working copy of its seeds.
        set_property(GLOBAL APPEND PROPERTY VELTO_FUZZ_TARGETS "${name}=$<TARGET_FILE:${name}>=${ARG_CORPUS}")
        if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
            message(FATAL_ERROR "VELTO_FUZZ needs clang (CC=clang-14 CXX=clang++-14)")
        endif()
        add_executable(${name} ${ARG_SOURCES})
        target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
        target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
        target_link_options(${name} PRIVATE -fsanitize=fuzzer)
        target_link_libraries(${name} PRIVATE ${ARG_DEPS})
        velto_warnings(${name})
    endif()
endfunction()
