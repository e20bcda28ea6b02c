# cmake -D PROGRAM=... -D CLAIMED=filter -P check_test_group.cmake: fails when the test group's program
# holds a test that none of its members' filters claims, which ctest would never run (velto_test_group).
execute_process(COMMAND ${PROGRAM} --gtest_list_tests "--gtest_filter=-${CLAIMED}" OUTPUT_VARIABLE listed
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${status}):\n${listed}")
endif()
# The listing names each suite unindented and its tests indented below it.
string(REGEX MATCHALL "\n  [^\n]+" tests "\n${listed}")
if(tests)
    message(FATAL_ERROR "${PROGRAM} holds tests that no member of its group claims, so ctest would not run "
        "them: declare their suites in the member's own source\n${listed}")
endif()
