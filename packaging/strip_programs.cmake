# Run at the end of an install that strips (`cmake --install --strip`, and the package, whose
# CPACK_STRIP_FILES asks for it): every program installed so far also loses the sections that
# only say which compiler made it (.comment, .note), as Debian's own package builds strip them.
# It goes by what was installed, so a program added to the install rules is covered too.
# VOX_STRIP is the strip program of the build (set by the caller).
if(NOT CMAKE_INSTALL_DO_STRIP OR NOT VOX_STRIP)
  return()
endif()
foreach(installed IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
  # The list holds the paths under the prefix; DESTDIR, when given, comes in front of them.
  set(file "$ENV{DESTDIR}${installed}")
  if(IS_SYMLINK "${file}" OR NOT EXISTS "${file}")
    continue()
  endif()
  file(READ "${file}" magic LIMIT 4 HEX)
  if(NOT magic STREQUAL "7f454c46")  # an ELF file
    continue()
  endif()
  execute_process(COMMAND "${VOX_STRIP}" --remove-section=.comment --remove-section=.note "${file}"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${VOX_STRIP} could not strip ${file}")
  endif()
endforeach()
