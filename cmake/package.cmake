# Packs the release ZIP from the binaries that the tests ran: the plugin for each server, and the
# map audit for operators on Linux (x86-64) and Windows, each beside the plugin module it loads.
#   cmake -DWINDOWS_DLL=<zek_mm.dll> -DLINUX_SO=<zek_mm_i386.so> -DLINUX64_SO=<zek_mm_amd64.so>
#         -DWINDOWS_AUDIT=<zek-audit.exe> -DLINUX_AUDIT=<zek-audit> -DOUTPUT=<zip> -P cmake/package.cmake
foreach(input WINDOWS_DLL LINUX_SO LINUX64_SO WINDOWS_AUDIT LINUX_AUDIT OUTPUT)
    if(NOT DEFINED ${input})
        message(FATAL_ERROR "${input} is not set")
    endif()
endforeach()
foreach(binary "${WINDOWS_DLL}" "${LINUX_SO}" "${LINUX64_SO}" "${WINDOWS_AUDIT}" "${LINUX_AUDIT}")
    if(NOT EXISTS "${binary}")
        message(FATAL_ERROR "${binary} is not built")
    endif()
endforeach()

get_filename_component(project "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
get_filename_component(output "${OUTPUT}" ABSOLUTE)
set(stage "${output}.stage")
file(REMOVE_RECURSE "${stage}")
file(MAKE_DIRECTORY "${stage}/addons/zek/dlls" "${stage}/addons/zek/tools")
file(COPY_FILE "${WINDOWS_DLL}" "${stage}/addons/zek/dlls/zek_mm.dll")
file(COPY_FILE "${LINUX_SO}" "${stage}/addons/zek/dlls/zek_mm_i386.so")
file(COPY_FILE "${LINUX64_SO}" "${stage}/addons/zek/dlls/zek_mm_amd64.so")
file(COPY_FILE "${WINDOWS_AUDIT}" "${stage}/addons/zek/tools/zek-audit.exe")
file(COPY_FILE "${LINUX_AUDIT}" "${stage}/addons/zek/tools/zek-audit")
file(COPY_FILE "${project}/package/zek.cfg" "${stage}/addons/zek/zek.cfg")
file(COPY_FILE "${project}/package/INSTALL.txt" "${stage}/addons/zek/INSTALL.txt")
# The same modes whoever builds: programs runnable, the rest readable.
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${stage}/*")
file(CHMOD ${staged} FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(CHMOD "${stage}/addons/zek/tools/zek-audit" "${stage}/addons/zek/tools/zek-audit.exe"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The same commit packs to the same bytes.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    string(TIMESTAMP stamp "%Y-%m-%d %H:%M:%S UTC" UTC)
    set(mtime "--mtime=${stamp}")
else()
    set(mtime "--mtime=2027-01-01 00:00:00 UTC")
endif()
file(REMOVE "${output}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${output}" --format=zip "${mtime}"
                        addons/zek/INSTALL.txt addons/zek/zek.cfg addons/zek/dlls/zek_mm.dll addons/zek/dlls/zek_mm_i386.so
                        addons/zek/dlls/zek_mm_amd64.so addons/zek/tools/zek-audit addons/zek/tools/zek-audit.exe
                WORKING_DIRECTORY "${stage}" RESULT_VARIABLE status)
file(REMOVE_RECURSE "${stage}")
if(NOT status EQUAL 0)
    message(FATAL_ERROR "packing ${output} failed")
endif()
message(STATUS "packed ${output}")
