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

# velto_targets_below(out_var folder): the targets that the CMakeLists.txt files in folder's subfolders
# (of the source root, at any depth) define.
function(velto_targets_below out_var folder)
    set(targets "")
    set(pending "")
    file(GLOB children LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/${folder}/*)
    foreach(child ${children})
        if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
            list(APPEND pending ${child})
        endif()
    endforeach()
    while(pending)
        list(POP_FRONT pending directory)
        get_property(defined DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
        get_property(below DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
        list(APPEND targets ${defined})
        list(APPEND pending ${below})
    endwhile()
    set(${out_var} ${targets} PARENT_SCOPE)
endfunction()

function(velto_add_optional folder)
    if(EXISTS ${CMAKE_SOURCE_DIR}/${folder}/CMakeLists.txt)
        add_subdirectory(${CMAKE_SOURCE_DIR}/${folder})
    endif()
endfunction()

# VELTO_UNITY_BUILD: libraries and test programs compile their sources in batches, one compiler run
# for up to eight sources, which parses the headers they share (the standard library, nlohmann/json,
# fmt, the test framework) and instantiates their templates once: it takes about a third off the
# CPU time of those sources in a clean build. Both builds of scripts/test turn it on, so CI compiles and
# tests batches at -O1 and -O3 (GCC's optimising warnings see across the sources of a batch); a user's
# build keeps each source alone. A batch is a file of #include lines in the build tree naming its
# sources relative to itself, not by absolute path as CMake's own unity build does, so that ccache,
# which keys on its text, reuses it from another clone. Sources that collide in one batch (helpers of
# the same name in anonymous namespaces) are named in UNITY_SKIP and compile alone, or the target opts
# out with NO_UNITY.
option(VELTO_UNITY_BUILD "Compile the sources of each library and test program in batches" OFF)
set(VELTO_UNITY_BATCH 8)
# velto_unity_sources(out_var name SKIP skipped... SOURCES sources...): the sources to compile, the
# batchable ones replaced by their batches.
function(velto_unity_sources out_var name)
    cmake_parse_arguments(ARG "" "" "SKIP;SOURCES" ${ARGN})
    set(batched "")
    set(alone "")
    foreach(source ${ARG_SOURCES})
        cmake_path(ABSOLUTE_PATH source NORMALIZE OUTPUT_VARIABLE path)
        cmake_path(GET source FILENAME file_name)
        cmake_path(IS_PREFIX CMAKE_BINARY_DIR "${path}" NORMALIZE generated)
        if(source MATCHES "\\.cpp$" AND NOT generated AND NOT file_name IN_LIST ARG_SKIP)
            list(APPEND batched ${path})
        else()
            list(APPEND alone ${source})
        endif()
    endforeach()
    list(LENGTH batched count)
    if(count LESS 2)
        set(${out_var} ${ARG_SOURCES} PARENT_SCOPE)
        return()
    endif()
    set(folder ${CMAKE_CURRENT_BINARY_DIR}/${name}_unity)
    file(RELATIVE_PATH back ${folder} ${CMAKE_SOURCE_DIR})
    string(REGEX REPLACE "/$" "" back "${back}")
    set(batches "")
    foreach(first RANGE 0 ${count} ${VELTO_UNITY_BATCH})
        if(first EQUAL count)
            break()
        endif()
        list(SUBLIST batched ${first} ${VELTO_UNITY_BATCH} members)
        set(text "// Generated by velto_library: these sources compiled as one.\n")
        foreach(path ${members})
            file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${path})
            string(APPEND text "#include \"${back}/${relative}\"\n")
        endforeach()
        math(EXPR index "${first} / ${VELTO_UNITY_BATCH}")
        set(batch ${folder}/batch_${index}.cpp)
        # Written only when its text changes, so that configuring again rebuilds nothing.
        file(CONFIGURE OUTPUT ${batch} CONTENT "${text}" @ONLY)
        list(APPEND batches ${batch})
    endforeach()
    # GCC takes a source included by a batch for a header, where a class with a member of a type from an
    # anonymous namespace is worth a warning; in a source it is not.
    set_source_files_properties(${batches} PROPERTIES COMPILE_OPTIONS -Wno-subobject-linkage)
    # The batches follow their sources: an edit to one of them, or to a header they include, rebuilds it.
    set(${out_var} ${batches} ${alone} PARENT_SCOPE)
endfunction()

# velto_library(name SOURCES ... [DEPS ...] [PUBLIC_DEPS ...] [UNITY_SKIP file ...] [NO_UNITY])
# A component library whose headers are included from the source root ("runtime/foo.h").
function(velto_library name)
    cmake_parse_arguments(ARG "NO_UNITY" "" "SOURCES;DEPS;PUBLIC_DEPS;UNITY_SKIP" ${ARGN})
    if(VELTO_UNITY_BUILD AND NOT ARG_NO_UNITY)
        velto_unity_sources(ARG_SOURCES ${name} SKIP ${ARG_UNITY_SKIP} SOURCES ${ARG_SOURCES})
    endif()
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_DEPS})
    velto_warnings(${name})
endfunction()

find_package(GTest QUIET)
find_package(benchmark QUIET)
include(GoogleTest)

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
# Extra compile options for the test programs alone. The sanitizer build passes -O0 and the Release one
# -O1: the code under test keeps its optimisation, while the test bodies (large, rarely hot) compile in
# two thirds and half the time.
set(VELTO_TEST_COMPILE_OPTIONS "" CACHE STRING "Extra compile options for test programs only")
function(velto_test_flags target)
    # -pthread on every test (it defines _REENTRANT, as SDL's flags do for some): one precompiled
    # header serves only sources that see the same macros.
    target_compile_options(${target} PRIVATE -pthread ${VELTO_TEST_COMPILE_OPTIONS})
    target_include_directories(${target} PRIVATE ${VELTO_TREE_PATHS_DIR})
    if(VELTO_TEST_PCH AND NOT target STREQUAL "velto_test_pch")
        target_precompile_headers(${target} REUSE_FROM velto_test_pch)
    endif()
    # GCC 12 at -O2 and -O3 reports bounds and object-size overflows inside libstdc++'s basic_string
    # (char_traits::copy reached from "x" + std::move(s), insert and replace), known false positives of
    # those checks. It reports them in test sources compiled through the precompiled header and not in the
    # same sources without it; they would fail a Release or RelWithDebInfo build with warnings as errors on
    # correct code.
    if(VELTO_TEST_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
        target_compile_options(${target} PRIVATE
            "$<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CONFIG:Release,RelWithDebInfo>>:-Wno-array-bounds;-Wno-stringop-overflow>")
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

# velto_test(name SOURCES ... [DEPS ...] [LABELS ...] [TIMEOUT seconds] [PROCESSORS n] [UNITY_SKIP file ...]
#            [NO_UNITY])
# Its sources compile in batches as a library's do (velto_library).
# PROCESSORS: how many cores each of its tests keeps busy (a whole velto run renders on several threads of
# lavapipe or llvmpipe), so that ctest -jN does not start more work beside it than the machine has cores.
# Such tests are the long ones, so they start first: ctest orders by COST when it has no times of an
# earlier run (a fresh clone), and one started last would run on alone while the other cores sit idle.
# LABELS program: the tests run the whole `velto` as a player does; CI runs them in one of its two test
# stages only (.ci/run says which). The target velto-program-tests builds their programs and what they
# start, and nothing else.
function(velto_test name)
    cmake_parse_arguments(ARG "NO_UNITY" "TIMEOUT;PROCESSORS" "SOURCES;DEPS;LABELS;UNITY_SKIP" ${ARGN})
    set(no_unity "")
    if(ARG_NO_UNITY)
        set(no_unity NO_UNITY)
    endif()
    velto_test_program(${name} ${no_unity} SOURCES ${ARG_SOURCES} DEPS ${ARG_DEPS} UNITY_SKIP ${ARG_UNITY_SKIP})
    velto_test_properties(props TIMEOUT "${ARG_TIMEOUT}" PROCESSORS "${ARG_PROCESSORS}" LABELS "${ARG_LABELS}")
    gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
    if("program" IN_LIST ARG_LABELS)
        set_property(GLOBAL APPEND PROPERTY VELTO_PROGRAM_TESTS ${name})
    endif()
endfunction()

# velto_test_program(name [NO_UNITY] SOURCES ... [DEPS ...] [UNITY_SKIP file ...]): the program alone,
# its tests not yet known to ctest.
function(velto_test_program name)
    cmake_parse_arguments(ARG "NO_UNITY" "" "SOURCES;DEPS;UNITY_SKIP" ${ARGN})
    if(VELTO_UNITY_BUILD AND NOT ARG_NO_UNITY)
        velto_unity_sources(ARG_SOURCES ${name} SKIP ${ARG_UNITY_SKIP} SOURCES ${ARG_SOURCES})
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    velto_warnings(${name})
    velto_test_flags(${name})
endfunction()

# velto_test_properties(out_var TIMEOUT seconds PROCESSORS n LABELS labels): the ctest properties of a
# program's tests (velto_test says what each means; an empty one is left at its default).
function(velto_test_properties out_var)
    cmake_parse_arguments(ARG "" "TIMEOUT;PROCESSORS" "LABELS" ${ARGN})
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
    set(${out_var} ${props} PARENT_SCOPE)
endfunction()

# velto_test_group(name MEMBERS member source [member source ...] [DEPS ...] [LABELS ...] [TIMEOUT seconds])
# Several small test programs of one component built as one program, name: each member is one source,
# and its tests keep the names they would have in a program of its own ("member.Suite.Test"). One program
# compiles its sources in batches and links once, where a program per source parsed the same headers and
# linked the same libraries again for each. A member's tests are those of the suites its source declares;
# two members may not share a suite, and the build fails when the program holds a test no member claims
# (a suite a macro of a header declares), so that none goes unrun.
function(velto_test_group name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "MEMBERS;DEPS;LABELS" ${ARGN})
    set(pairs ${ARG_MEMBERS})
    set(sources "")
    set(members "")
    while(pairs)
        list(POP_FRONT pairs member source)
        cmake_path(ABSOLUTE_PATH source NORMALIZE OUTPUT_VARIABLE path)
        # A source's suites decide its tests: a new suite in it must reach the filters below.
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
        file(READ ${path} text)
        string(REGEX MATCHALL "(^|[^A-Za-z0-9_])(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\\([ \t\r\n]*[A-Za-z0-9_]+"
            declared "${text}")
        set(suites "")
        foreach(match ${declared})
            string(REGEX REPLACE ".*\\([ \t\r\n]*" "" suite "${match}")
            list(APPEND suites ${suite})
        endforeach()
        list(REMOVE_DUPLICATES suites)
        if(NOT suites)
            message(FATAL_ERROR "velto_test_group(${name}): ${source} declares no test suite")
        endif()
        set(filter "")
        foreach(suite ${suites})
            if(DEFINED owner_${suite})
                message(FATAL_ERROR "velto_test_group(${name}): suite ${suite} is in ${owner_${suite}} and ${member}")
            endif()
            set(owner_${suite} ${member})
            # Plain and fixture tests, instances of parameterised suites (Prefix/Suite.Test/Param) and of
            # typed ones (Suite/0.Test).
            list(APPEND filter "${suite}.*" "*/${suite}.*" "${suite}/*")
        endforeach()
        list(JOIN filter ":" filter_${member})
        list(APPEND members ${member})
        list(APPEND sources ${source})
    endwhile()
    velto_test_program(${name} SOURCES ${sources} DEPS ${ARG_DEPS})
    velto_test_properties(props TIMEOUT "${ARG_TIMEOUT}" LABELS "${ARG_LABELS}")
    set(claimed "")
    foreach(member ${members})
        gtest_discover_tests(${name} TEST_PREFIX "${member}." TEST_FILTER "${filter_${member}}" DISCOVERY_TIMEOUT 60
            PROPERTIES ${props})
        list(APPEND claimed "${filter_${member}}")
    endforeach()
    list(JOIN claimed ":" claimed)
    add_custom_command(TARGET ${name} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -D PROGRAM=$<TARGET_FILE:${name}> -D "CLAIMED=${claimed}"
                -P ${CMAKE_SOURCE_DIR}/cmake/check_test_group.cmake
        VERBATIM)
endfunction()

# velto_suite_tests(name PREFIX prefix [EXCLUDE suite ...] [TIMEOUT seconds] [LABELS ...]
#                   [ENVIRONMENT_MODIFICATION ...]): ctest tests of an existing test program, one a suite
# ("<prefix><Suite>") that runs all the suite's cases in one process, instead of one process a case. For
# programs whose every case would otherwise make the same costly device again (a Vulkan instance with
# validation, the renderer's pipelines on lavapipe): the cases are the same, a failing one is named in
# the suite's output. A suite whose every case skips shows as passed.
function(velto_suite_tests name)
    cmake_parse_arguments(ARG "" "PREFIX;TIMEOUT" "EXCLUDE;LABELS;ENVIRONMENT_MODIFICATION" ${ARGN})
    velto_test_properties(props TIMEOUT "${ARG_TIMEOUT}" LABELS "${ARG_LABELS}")
    if(ARG_ENVIRONMENT_MODIFICATION)
        list(APPEND props ENVIRONMENT_MODIFICATION "${ARG_ENVIRONMENT_MODIFICATION}")
    endif()
    string(MAKE_C_IDENTIFIER "${ARG_PREFIX}" stem)
    set(properties_file "${CMAKE_CURRENT_BINARY_DIR}/${stem}suite_properties.cmake")
    set(tests_file "${CMAKE_CURRENT_BINARY_DIR}/${stem}suite_tests.cmake")
    set(quoted "")
    foreach(item ${props})
        string(APPEND quoted " [==[${item}]==]")
    endforeach()
    file(WRITE "${properties_file}" "set(suite_properties${quoted})\n")
    if(NOT EXISTS "${tests_file}")
        file(WRITE "${tests_file}" "") # until the program is built
    endif()
    add_custom_command(TARGET ${name} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -D PROGRAM=$<TARGET_FILE:${name}> -D "PREFIX=${ARG_PREFIX}"
                -D "EXCLUDE=${ARG_EXCLUDE}" -D "PROPERTIES_FILE=${properties_file}" -D "OUTPUT=${tests_file}"
                -P ${CMAKE_SOURCE_DIR}/cmake/gtest_suites.cmake
        VERBATIM)
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${tests_file}")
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
        # The replaying main compiles once for every harness.
        if(NOT TARGET velto_fuzz_replay_main)
            add_library(velto_fuzz_replay_main STATIC ${CMAKE_SOURCE_DIR}/tests/support/fuzz_replay_main.cpp)
            velto_warnings(velto_fuzz_replay_main)
        endif()
        add_executable(${name}_replay ${ARG_SOURCES})
        target_include_directories(${name}_replay PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
        target_link_libraries(${name}_replay PRIVATE ${ARG_DEPS} velto_fuzz_replay_main)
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
