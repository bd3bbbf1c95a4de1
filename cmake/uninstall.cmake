# Removes what `cmake --install BUILD --prefix PREFIX` puts under $ENV{DESTDIR}:
# the list is what that install writes into a scratch directory now, so it is the
# same whichever DESTDIR the earlier install had. Only files are removed; the
# directories they were in stay (they may hold other programs' files).
# Usage: cmake -DBUILD=dir -DPREFIX=/usr/local -P cmake/uninstall.cmake
file(REAL_PATH "${BUILD}" BUILD)
string(RANDOM LENGTH 12 tag)
set(scratch "${BUILD}/uninstall-scratch-${tag}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${scratch}
                        ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE_RECURSE "${scratch}")
  message(FATAL_ERROR "uninstall: cannot list what install puts (is ${BUILD} built?)")
endif()
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${scratch}/*")
file(REMOVE_RECURSE "${scratch}")
string(LENGTH "${scratch}" scratch_length)
foreach(path ${staged})
  string(SUBSTRING "${path}" ${scratch_length} -1 installed)
  set(target "$ENV{DESTDIR}${installed}")
  if(EXISTS "${target}" OR IS_SYMLINK "${target}")
    message(STATUS "Removing ${target}")
    file(REMOVE "${target}")
  endif()
endforeach()
