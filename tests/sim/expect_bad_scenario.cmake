# Runs zek-sim on a faulty scenario (or, with -DOPTION=--audit, a faulty map): it must exit with
# status 2 (or -DSTATUS=<n>) and print one line naming the file, the place and what was expected
# (with -DLAST_LINE=ON, only the last line is looked at).
#   cmake -DSIM=<zek-sim> [-DEMULATOR=<wine ...>] [-DOPTION=--audit] [-DSTATUS=<n>] [-DLAST_LINE=ON]
#         -DSCENARIO=<file> -DEXPECT=<regex> -P expect_bad_scenario.cmake
if(NOT DEFINED STATUS)
    set(STATUS 2)
endif()
execute_process(COMMAND ${EMULATOR} "${SIM}" ${OPTION} "${SCENARIO}"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REGEX REPLACE "\r?\n$" "" err "${err}")
if(NOT status EQUAL STATUS)
    message(FATAL_ERROR "exit status ${status}, expected ${STATUS}; stderr: ${err}")
endif()
if(LAST_LINE)
    # The server stopped after the plugin loaded: what zek-sim said before the stop stays.
    string(REGEX REPLACE "^.*\n" "" err "${err}")
elseif(err MATCHES "\n")
    message(FATAL_ERROR "more than one line on stderr:\n${err}")
endif()
if(NOT out STREQUAL "")
    message(FATAL_ERROR "a report was printed:\n${out}")
endif()
if(NOT err MATCHES "${EXPECT}")
    message(FATAL_ERROR "the error line does not match '${EXPECT}': ${err}")
endif()
message(STATUS "${err}")
