# The direction of the layout: which folders the files of each folder may include.
#
#   base     base only
#   console  console, base
#   link     link, base
#   sim      sim, base
#   panel    panel, sim, base
#   handoff  handoff, link, base
#   app      app, console, link, handoff, base
#   gateway  gateway, link, base
#
# Inside gateway/ each folder is a room, and the rooms have a direction of their own: a file of
# gateway/ROOM/ may include the headers of the rooms KESTRANI_LAYOUT_gateway/ROOM names (its own
# first). From the bottom up:
#
#   common    the clock, the log, text made safe to show, a work thread
#   page      the page, its source, states and attempts, and what it may carry
#   config    the config file and the command line's settings over it
#   queue     the queue (what the rooms that use it see), its writer and its reader
#   metrics   the counters and the exposition text (the queue's figures as the queue gives them)
#   sqlite    the queue kept in a SQLite file, and the way to open it: for daemon and admin only
#   sender    the transmitter's port, one page at a time
#   recipients  pagers by name, groups, duty shifts: who a name pages at a moment
#   intake    a front end's request checked, made into pages, submitted and counted
#   access    who may use the operator's console: sessions, the cookie, sign-in limits
#   espa      ESPA 4.4.4 blocks, calls and the link procedure, as pure logic
#   listener  the sockets a network front end accepts on, its connection limit
#   snpp      the SNPP front end
#   tap       the TAP 1.8 paging terminal's session
#   mail      a received mail read with GMime into a page's text, as pure logic
#   smtp      the SMTP front end: its session as pure logic, its listeners and connections, a
#             mail made into the intake's requests
#   http      the HTTP front end, the Alertmanager webhook among its routes
#   equipment the ESPA and TAP inputs on their serial lines and TCP, on the event loop
#   admin     the administrator's commands
#   daemon    the gateway's lifecycle, the stop signals and main: every room
#
# Run as a script (cmake -P cmake/layout.cmake) it reads every source of these folders and fails,
# naming the file, the line and the include, when one reaches a folder it may not. Included from
# the project, it adds that check as a target that every library of the program waits for, so a
# wrong include fails the build before anything is compiled.
set(KESTRANI_LAYOUT_base base)
set(KESTRANI_LAYOUT_console console base)
set(KESTRANI_LAYOUT_link link base)
set(KESTRANI_LAYOUT_sim sim base)
set(KESTRANI_LAYOUT_panel panel sim base)
set(KESTRANI_LAYOUT_handoff handoff link base)
set(KESTRANI_LAYOUT_app app console link handoff base)
set(KESTRANI_LAYOUT_gateway gateway link base)
set(KESTRANI_LAYOUT_FOLDERS base console link handoff sim panel app gateway)

set(KESTRANI_LAYOUT_gateway/common common)
set(KESTRANI_LAYOUT_gateway/page page common)
set(KESTRANI_LAYOUT_gateway/config config page common)
set(KESTRANI_LAYOUT_gateway/queue queue page common)
set(KESTRANI_LAYOUT_gateway/metrics metrics queue page common)
set(KESTRANI_LAYOUT_gateway/sqlite sqlite queue page common)
set(KESTRANI_LAYOUT_gateway/sender sender queue metrics page common)
set(KESTRANI_LAYOUT_gateway/recipients recipients config page common)
set(KESTRANI_LAYOUT_gateway/intake intake recipients queue metrics config page common)
set(KESTRANI_LAYOUT_gateway/access access config common)
set(KESTRANI_LAYOUT_gateway/espa espa intake config page common)
set(KESTRANI_LAYOUT_gateway/listener listener config common)
set(KESTRANI_LAYOUT_gateway/snpp snpp intake listener queue config page common)
set(KESTRANI_LAYOUT_gateway/tap tap intake config page common)
set(KESTRANI_LAYOUT_gateway/smtp smtp mail intake recipients listener metrics queue config page
    common)
set(KESTRANI_LAYOUT_gateway/http http intake listener queue metrics config page common)
set(KESTRANI_LAYOUT_gateway/mail mail page common)
set(KESTRANI_LAYOUT_gateway/admin admin sqlite queue recipients config page common)
set(KESTRANI_LAYOUT_gateway/equipment
    equipment espa tap listener intake recipients queue metrics config page common)
set(KESTRANI_LAYOUT_gateway/daemon
    daemon admin equipment espa snpp tap smtp http mail listener intake recipients sender sqlite
    queue metrics config page common)
set(KESTRANI_LAYOUT_ROOMS common page config queue metrics sqlite sender recipients intake
    access espa listener snpp tap mail smtp http equipment admin daemon)

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_policy(SET CMP0057 NEW)
  get_filename_component(top "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
  set(faults 0)
  # A fault: the file, the line and the include, and what the file's folder may include.
  macro(layout_fault source number target where allowed_list)
    string(REPLACE ";" ", " allowed "${allowed_list}")
    message("${source}:${number}: error: includes a header of ${target}/; "
            "files of ${where}/ may include only ${allowed}")
    math(EXPR faults "${faults} + 1")
  endmacro()
  foreach(folder IN LISTS KESTRANI_LAYOUT_FOLDERS)
    file(GLOB_RECURSE sources RELATIVE "${top}" "${top}/${folder}/*.h" "${top}/${folder}/*.cpp")
    foreach(source IN LISTS sources)
      # The room of a gateway file: the folder under gateway/ it stands in.
      set(room "")
      if(folder STREQUAL "gateway")
        if(source MATCHES "^gateway/([^/]+)/" AND CMAKE_MATCH_1 IN_LIST KESTRANI_LAYOUT_ROOMS)
          set(room "${CMAKE_MATCH_1}")
        else()
          message("${source}:1: error: stands in no room of gateway/; "
                  "rooms: ${KESTRANI_LAYOUT_ROOMS}")
          math(EXPR faults "${faults} + 1")
        endif()
      endif()
      file(STRINGS "${top}/${source}" lines)
      set(number 0)
      foreach(line IN LISTS lines)
        math(EXPR number "${number} + 1")
        if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^/\"]+)/([^\"]*)\"")
          continue()
        endif()
        set(target "${CMAKE_MATCH_1}")
        set(rest "${CMAKE_MATCH_2}")
        if(NOT target IN_LIST KESTRANI_LAYOUT_${folder})
          layout_fault("${source}" ${number} "${target}" "${folder}" "${KESTRANI_LAYOUT_${folder}}")
        elseif(room AND target STREQUAL "gateway")
          string(REGEX MATCH "^[^/]*" target_room "${rest}")
          if(NOT target_room IN_LIST KESTRANI_LAYOUT_gateway/${room})
            layout_fault("${source}" ${number} "gateway/${target_room}" "gateway/${room}"
                         "${KESTRANI_LAYOUT_gateway/${room}}")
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
