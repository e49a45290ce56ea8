# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) on the staged files of the Debian package, before the
# package is made: gives every statically linked program in usr/bin a lintian override with its
# reason, and leaves the package without one when every program is linked dynamically, so that
# no override outlives its cause.
set(staged ${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
find_program(file_tool file REQUIRED)

file(GLOB programs LIST_DIRECTORIES false RELATIVE ${staged}/bin ${staged}/bin/*)
set(overrides)
foreach(program IN LISTS programs)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${file_tool} -b ${staged}/bin/${program}
    OUTPUT_VARIABLE kind
    COMMAND_ERROR_IS_FATAL ANY)
  if(kind MATCHES "ELF.*(statically linked|static-pie linked)")
    string(APPEND overrides "kestrani: statically-linked-binary [usr/bin/${program}]\n")
  endif()
endforeach()

if(overrides)
  set(directory ${staged}/share/lintian/overrides)
  file(MAKE_DIRECTORY ${directory})
  foreach(made ${staged}/share/lintian ${directory})
    file(CHMOD ${made} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                   WORLD_READ WORLD_EXECUTE)
  endforeach()
  file(WRITE ${directory}/kestrani
       "# Linked statically on purpose: without the dynamic loader and the C++ runtime to map,\n"
       "# kestrani starts in about two thirds of the time and with a third of the memory, and\n"
       "# starting at once is most of its one job of sending a page. The price, accepted: a fix\n"
       "# to the C or C++ library reaches it with a rebuild of this package.\n"
       "${overrides}")
  file(CHMOD ${directory}/kestrani PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()
