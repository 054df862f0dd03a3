# Runs zek-sim on a faulty scenario (or, with -DOPTION=--audit, a faulty map): it must exit with
# status 2 and print one line naming the file, the place and what was expected.
#   cmake -DSIM=<zek-sim> [-DEMULATOR=<wine ...>] [-DOPTION=--audit] -DSCENARIO=<file> -DEXPECT=<regex> -P expect_bad_scenario.cmake
execute_process(COMMAND ${EMULATOR} "${SIM}" ${OPTION} "${SCENARIO}"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REGEX REPLACE "\r?\n$" "" err "${err}")
if(NOT status EQUAL 2)
    message(FATAL_ERROR "exit status ${status}, expected 2; stderr: ${err}")
endif()
if(err MATCHES "\n")
    message(FATAL_ERROR "more than one line on stderr:\n${err}")
endif()
if(NOT out STREQUAL "")
    message(FATAL_ERROR "a report was printed:\n${out}")
endif()
if(NOT err MATCHES "${EXPECT}")
    message(FATAL_ERROR "the error line does not match '${EXPECT}': ${err}")
endif()
message(STATUS "${err}")
