# What `cmake --install` puts in place on Linux (the prefix and DESTDIR are honoured):
#   bin/                    kestrani, kestrani-sim, kestrani-panel
#   sbin/                   kestranid
#   share/man/man1/         kestrani.1.gz, kestrani-sim.1.gz, kestrani-panel.1.gz (gzip -9n, as
#                           Debian wants them)
#   share/man/man8/         kestranid.8.gz
#   share/doc/kestrani/     README.md, copyright, changelog.gz
#   share/kestrani/prometheus/  kestranid-rules.yml (the gateway's own alerting rules)
#   lib/systemd/system/     kestranid.service   under the prefix; with the prefix /usr (the
#   etc/kestrani/           kestranid.conf      package) in /lib/systemd/system and /etc/kestrani
# (cmake/install-system.cmake). The config file is packaging/kestranid.conf, when the tree has it.
# Included from the top-level list after every target is defined. Nothing for the Windows build,
# which ships as a zip (scripts/package).
if(WIN32)
  return()
endif()

include(GNUInstallDirs)

# Directories made by the install are rwxr-xr-x whatever the umask of the one who installs.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS kestrani RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET kestrani-sim)
  install(TARGETS kestrani-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET kestrani-panel)
  install(TARGETS kestrani-panel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET kestranid)
  install(TARGETS kestranid RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR})
endif()

# gzip -9n: best compression, and no name or time stamp in the header, so that the same page
# always gives the same bytes.
find_program(KESTRANI_GZIP gzip)
if(NOT KESTRANI_GZIP)
  message(FATAL_ERROR "gzip is needed to compress the manual pages")
endif()
function(kestrani_gzip source output)
  string(REGEX REPLACE "\\.gz$" "" plain ${output})
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${plain}
    COMMAND ${KESTRANI_GZIP} -9nf ${plain}
    DEPENDS ${source}
    COMMENT "Compressing ${source}"
    VERBATIM)
endfunction()

set(kestrani_man_pages kestrani.1)
if(TARGET kestrani-sim)
  list(APPEND kestrani_man_pages kestrani-sim.1)
endif()
if(TARGET kestrani-panel)
  list(APPEND kestrani_man_pages kestrani-panel.1)
endif()
if(TARGET kestranid)
  list(APPEND kestrani_man_pages kestranid.8)
endif()
set(kestrani_compressed)
foreach(page IN LISTS kestrani_man_pages)
  set(compressed ${CMAKE_BINARY_DIR}/man/${page}.gz)
  kestrani_gzip(${CMAKE_SOURCE_DIR}/man/${page} ${compressed})
  list(APPEND kestrani_compressed ${compressed})
  string(REGEX REPLACE ".*\\." "" section ${page})
  install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()

set(kestrani_changelog ${CMAKE_BINARY_DIR}/doc/changelog.gz)
kestrani_gzip(${CMAKE_SOURCE_DIR}/packaging/changelog ${kestrani_changelog})

file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/man ${CMAKE_BINARY_DIR}/doc)
add_custom_target(kestrani-docs ALL DEPENDS ${kestrani_compressed} ${kestrani_changelog})

if(TARGET kestranid)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/prometheus/kestranid-rules.yml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/kestrani/prometheus)
endif()

install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/packaging/copyright
              ${kestrani_changelog}
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# kestranid's unit and config file belong to the system, outside the prefix in the package: put
# in place at install time, when the prefix is known.
if(TARGET kestranid)
  set(kestranid_conf ${CMAKE_SOURCE_DIR}/packaging/kestranid.conf)
  install(CODE "
    set(kestranid_unit_source [[${CMAKE_SOURCE_DIR}/packaging/kestranid.service]])
    set(kestranid_conf_source [[${kestranid_conf}]])
    set(kestranid_work_dir [[${CMAKE_BINARY_DIR}]])
    if(NOT DEFINED CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS)
      set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
    endif()
    include([[${CMAKE_SOURCE_DIR}/cmake/install-system.cmake]])")
endif()
