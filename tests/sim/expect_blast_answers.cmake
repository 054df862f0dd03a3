# Runs zek-sim --blast at each place blast_test measured and wrote out, one line per place:
# "ARGUMENTS|damage LO to HI|starts inside a wall: yes|no"; each answer must be the one the
# simulated game gave in the test.
#   cmake -DSIM=<zek-sim> [-DEMULATOR=<wine ...>] -DPLACES=<dir> -P expect_blast_answers.cmake
file(STRINGS "${PLACES}/blast_places.txt" rows)
list(LENGTH rows count)
if(count EQUAL 0)
    message(FATAL_ERROR "${PLACES}/blast_places.txt holds no places")
endif()
foreach(row IN LISTS rows)
    string(REPLACE "|" ";" fields "${row}")
    list(GET fields 0 arguments)
    list(GET fields 1 damage)
    list(GET fields 2 wall)
    separate_arguments(arguments UNIX_COMMAND "${arguments}")
    execute_process(COMMAND ${EMULATOR} "${SIM}" --blast "${PLACES}/blast_places.bsp" ${arguments}
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "zek-sim --blast ${row}: exit status ${status}; stderr: ${err}")
    endif()
    string(FIND "${out}" "\n${damage}\n" at)
    string(FIND "${out}" "\n${wall}\n" atWall)
    if(at EQUAL -1 OR atWall EQUAL -1)
        message(FATAL_ERROR "zek-sim --blast ${row}: expected \"${damage}\" and \"${wall}\", got:\n${out}")
    endif()
endforeach()
message(STATUS "${count} places answered as the simulated game answers them")
