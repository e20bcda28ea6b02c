# Run after a test program is built (velto_suite_tests): lists its suites and writes one ctest test for
# each, every case of the suite run by one process.
#   cmake -D PROGRAM=... -D PREFIX=... -D "EXCLUDE=Suite;..." -D PROPERTIES_FILE=... -D OUTPUT=... -P
cmake_policy(VERSION 3.20)
execute_process(COMMAND "${PROGRAM}" --gtest_list_tests OUTPUT_VARIABLE listing RESULT_VARIABLE status
    TIMEOUT 60)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${status}):\n${listing}")
endif()
include("${PROPERTIES_FILE}") # suite_properties
set(properties "")
foreach(item ${suite_properties})
    string(APPEND properties " [==[${item}]==]")
endforeach()
string(REPLACE "\n" ";" lines "${listing}")
set(content "")
foreach(line ${lines})
    # A suite's line starts in the first column and ends with its dot (a typed suite's with a comment).
    if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
        set(suite "${CMAKE_MATCH_1}")
        if(suite IN_LIST EXCLUDE)
            continue()
        endif()
        string(APPEND content "add_test([==[${PREFIX}${suite}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${suite}.*]==])\n")
        string(APPEND content "set_tests_properties([==[${PREFIX}${suite}]==] PROPERTIES${properties})\n")
    endif()
endforeach()
if(content STREQUAL "")
    message(FATAL_ERROR "${PROGRAM} lists no test suite")
endif()
file(WRITE "${OUTPUT}" "${content}")
