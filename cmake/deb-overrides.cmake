# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) on the staged files of the Debian package, before the
# package is made: gives the programs in usr/bin and usr/sbin the lintian overrides that their
# build calls for, each with its reason, and leaves the package without an override file when none
# does, so that no override outlives its cause:
#   statically-linked-binary        a program linked statically;
#   shared-library-lacks-prerequisites
#                                   a program linked as a static PIE (kestrani): lintian takes
#                                   any position-independent file without a NEEDED entry for a
#                                   shared library that lacks its dependencies;
#   hardening-no-fortify-functions  a program of a fortified build (CPACK_KESTRANI_FORTIFIED, see
#                                   cmake/hardening.cmake) that calls a function with a checked
#                                   variant but no checked variant at all, by lintian's own list
#                                   of those functions: lintian takes it for one built without
#                                   -D_FORTIFY_SOURCE.
cmake_policy(SET CMP0057 NEW)
set(staged ${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
find_program(file_tool file REQUIRED)
find_program(readelf_tool readelf REQUIRED)

set(hardened_functions)
set(hardened_list /usr/share/lintian/data/binaries/hardened-functions)
if(CPACK_KESTRANI_FORTIFIED AND EXISTS ${hardened_list})
  file(STRINGS ${hardened_list} hardened_functions REGEX "^[A-Za-z0-9_]+$")
endif()

# unchecked_calls PROGRAM VARIABLE: true in VARIABLE when PROGRAM imports a function of the list
# and the checked variant of none.
function(unchecked_calls program variable)
  execute_process(
    COMMAND ${readelf_tool} --dyn-syms -W ${program}
    OUTPUT_VARIABLE symbols
    COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL " UND [A-Za-z0-9_]+" imports "${symbols}")
  set(plain FALSE)
  foreach(import IN LISTS imports)
    string(REPLACE " UND " "" name "${import}")
    if(name MATCHES "^__(.+)_chk$" AND CMAKE_MATCH_1 IN_LIST hardened_functions)
      set(${variable} FALSE PARENT_SCOPE)
      return()
    elseif(name IN_LIST hardened_functions)
      set(plain TRUE)
    endif()
  endforeach()
  set(${variable} ${plain} PARENT_SCOPE)
endfunction()

file(GLOB programs LIST_DIRECTORIES false RELATIVE ${staged} ${staged}/bin/* ${staged}/sbin/*)
set(static)
set(static_pie)
set(unchecked)
foreach(program IN LISTS programs)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${file_tool} -b ${staged}/${program}
    OUTPUT_VARIABLE kind
    COMMAND_ERROR_IS_FATAL ANY)
  if(kind MATCHES "ELF.*static-pie linked")
    string(APPEND static_pie "kestrani: shared-library-lacks-prerequisites [usr/${program}]\n")
  elseif(kind MATCHES "ELF.*statically linked")
    string(APPEND static "kestrani: statically-linked-binary [usr/${program}]\n")
  elseif(kind MATCHES "ELF.*dynamically linked" AND hardened_functions)
    unchecked_calls(${staged}/${program} only_plain)
    if(only_plain)
      string(APPEND unchecked "kestrani: hardening-no-fortify-functions [usr/${program}]\n")
    endif()
  endif()
endforeach()

set(overrides)
if(static OR static_pie)
  string(APPEND overrides
         "# Linked statically on purpose: without the dynamic loader and the C++ runtime to map,\n"
         "# kestrani starts in less than half the time of a dynamic build and with less memory, and\n"
         "# starting at once is most of its one job of sending a page. The price, accepted: a fix\n"
         "# to the C or C++ library reaches it with a rebuild of this package.\n")
endif()
if(static)
  string(APPEND overrides "${static}")
endif()
if(static_pie)
  string(APPEND overrides
         "# A static PIE, so that it still loads at a random address: a program, not a shared\n"
         "# library, and one that needs no library at all.\n"
         "${static_pie}")
endif()
if(unchecked)
  string(APPEND overrides
         "# Built with -D_FORTIFY_SOURCE=2: each call left to the plain function is one whose\n"
         "# size the compiler found within its buffer, or could not know, so no call needed a\n"
         "# checked variant.\n"
         "${unchecked}")
endif()

if(overrides)
  set(directory ${staged}/share/lintian/overrides)
  file(MAKE_DIRECTORY ${directory})
  foreach(made ${staged}/share/lintian ${directory})
    file(CHMOD ${made} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                   WORLD_READ WORLD_EXECUTE)
  endforeach()
  file(WRITE ${directory}/kestrani "${overrides}")
  file(CHMOD ${directory}/kestrani PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()
