# The direction of the layout: which folders the files of each folder may include.
#
#   base     base only
#   console  console, base
#   link     link, base
#   sim      sim, base
#   app      app, console, link, base
#   gateway  gateway, link, base
#
# Run as a script (cmake -P cmake/layout.cmake) it reads every source of these folders and fails,
# naming the file, the line and the include, when one reaches a folder it may not. Included from
# the project, it adds that check as a target that every library of the program waits for, so a
# wrong include fails the build before anything is compiled.
set(KESTRANI_LAYOUT_base base)
set(KESTRANI_LAYOUT_console console base)
set(KESTRANI_LAYOUT_link link base)
set(KESTRANI_LAYOUT_sim sim base)
set(KESTRANI_LAYOUT_app app console link base)
set(KESTRANI_LAYOUT_gateway gateway link base)
set(KESTRANI_LAYOUT_FOLDERS base console link sim app gateway)

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_policy(SET CMP0057 NEW)
  get_filename_component(top "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
  set(faults 0)
  foreach(folder IN LISTS KESTRANI_LAYOUT_FOLDERS)
    file(GLOB_RECURSE sources RELATIVE "${top}" "${top}/${folder}/*.h" "${top}/${folder}/*.cpp")
    foreach(source IN LISTS sources)
      file(STRINGS "${top}/${source}" lines)
      set(number 0)
      foreach(line IN LISTS lines)
        math(EXPR number "${number} + 1")
        if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^/\"]+)/[^\"]*\"")
          set(target "${CMAKE_MATCH_1}")
          if(NOT target IN_LIST KESTRANI_LAYOUT_${folder})
            string(REPLACE ";" ", " allowed "${KESTRANI_LAYOUT_${folder}}")
            message("${source}:${number}: error: includes a header of ${target}/; "
                    "files of ${folder}/ may include only ${allowed}")
            math(EXPR faults "${faults} + 1")
          endif()
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(faults GREATER 0)
    message(FATAL_ERROR "layout: ${faults} include(s) against the direction of the layout")
  endif()
  return()
endif()

add_custom_target(layout_check ALL
  COMMAND ${CMAKE_COMMAND} -P ${CMAKE_CURRENT_LIST_DIR}/layout.cmake
  COMMENT "Checking that includes follow the layout"
  VERBATIM)
