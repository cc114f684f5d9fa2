# cmake -DROOT=<source tree> -P scripts/check_includes.cmake
# Reads every #include "..." of the libraries' sources and fails when one reaches a header of a
# room that its own room may not use: no library includes a header of a library above it, and
# the parts that build without a host or a device (sound/, the maker's block layout, what the
# web page takes of tools/ and voxrender/) include nothing that needs one. A program's main.cpp
# wires libraries together and is not judged. docs/architecture.md draws the same rooms.

cmake_policy(SET CMP0057 NEW)

if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<source tree> -P check_includes.cmake")
endif()

# The rooms, the most particular first: a file belongs to the first whose pattern matches its
# path from the root.
set(rooms
  voxmake_core web_metadata web_render sound_resampling sound common host terminal pcmaudio
  voxlint voxcat voxdemo tools voxmake voxrender web)
set(voxmake_core_files "^voxmake/(adpcm_encoder|packs|voice_writer)\\.(h|cpp)$")
set(web_metadata_files "^tools/(code_page|riff_metadata)\\.(h|cpp)$")
set(web_render_files "^voxrender/(loop_limits|metadata_limits|silence_clock)\\.(h|cpp)$")
set(sound_resampling_files "^sound/resampling/")
foreach(room sound common host terminal pcmaudio voxlint voxcat voxdemo tools voxmake voxrender web)
  set(${room}_files "^${room}/")
endforeach()

# The arrows: the rooms whose headers a room may include besides its own.
set(common_uses "")
set(host_uses "")
set(sound_uses common)
set(sound_resampling_uses sound common)
set(web_metadata_uses common)
set(tools_uses web_metadata common)
set(terminal_uses host common)
set(pcmaudio_uses sound_resampling sound host common)
set(voxlint_uses common)
set(voxcat_uses common)
set(voxdemo_uses host common)
set(voxmake_core_uses sound common)
set(voxmake_uses voxmake_core tools web_metadata sound_resampling sound common)
set(web_render_uses sound common)
set(voxrender_uses web_render tools web_metadata sound_resampling sound common)
set(web_uses voxlint voxcat voxmake_core web_render web_metadata tools sound common)

function(room_of path out)
  foreach(room IN LISTS rooms)
    if(path MATCHES "${${room}_files}")
      set(${out} ${room} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

set(sources "")
foreach(folder common host terminal sound pcmaudio voxlint voxcat voxdemo tools voxmake voxrender web)
  file(GLOB_RECURSE found RELATIVE ${ROOT} ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cpp)
  list(APPEND sources ${found})
endforeach()
list(FILTER sources EXCLUDE REGEX "(^|/)main\\.cpp$")
list(FILTER sources EXCLUDE REGEX "(^|/)(node_modules|test|site)/")
list(LENGTH sources count)
if(count EQUAL 0)
  message(FATAL_ERROR "no sources under ${ROOT}")
endif()

set(faults 0)
foreach(source IN LISTS sources)
  room_of(${source} room)
  file(STRINGS ${ROOT}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" header "${line}")
    room_of(${header} reached)
    if(reached STREQUAL "")
      message(NOTICE "${source} (${room}) includes \"${header}\", which is in no room of the project")
      math(EXPR faults "${faults} + 1")
    elseif(NOT reached STREQUAL room AND NOT reached IN_LIST ${room}_uses)
      string(REPLACE ";" ", " allowed "${${room}_uses}")
      message(NOTICE "${source} (${room}) includes \"${header}\" of ${reached}; ${room} may use only: ${allowed}")
      math(EXPR faults "${faults} + 1")
    endif()
  endforeach()
endforeach()

if(faults GREATER 0)
  message(FATAL_ERROR "${faults} includes break the rooms' arrows")
endif()
message(STATUS "${count} sources: every include keeps to the rooms' arrows")
