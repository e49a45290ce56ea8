# Run by `cmake --install` (and by CPack), from the install rules of cmake/install.cmake: puts
# kestranid's systemd unit and its config file where the system looks for them. Takes
#   kestranid_unit_source      packaging/kestranid.service
#   kestranid_conf_source      packaging/kestranid.conf
#   kestranid_work_dir         a folder of the build for the unit as rewritten
# With the prefix /usr (the Debian package) they go to /lib/systemd/system and /etc/kestrani,
# the unit as it is. Under any other prefix (/usr/local, ~/.local) both stay under the prefix and
# the unit's ExecStart names the program and the config file there. DESTDIR is honoured (file
# INSTALL adds it). A config file already in place is kept: it is the administrator's.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(unit_dir /lib/systemd/system)
  set(conf_dir /etc/kestrani)
  set(unit_file ${kestranid_unit_source})
else()
  set(unit_dir ${CMAKE_INSTALL_PREFIX}/lib/systemd/system)
  set(conf_dir ${CMAKE_INSTALL_PREFIX}/etc/kestrani)
  set(command "ExecStart=${CMAKE_INSTALL_PREFIX}/sbin/kestranid --config ${conf_dir}/kestranid.conf")
  file(READ ${kestranid_unit_source} unit)
  string(REPLACE "ExecStart=/usr/sbin/kestranid" "${command}" unit "${unit}")
  set(unit_file ${kestranid_work_dir}/kestranid.service)
  file(WRITE ${unit_file} "${unit}")
endif()

set(readable OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(INSTALL ${unit_file} DESTINATION ${unit_dir} PERMISSIONS ${readable})
if(EXISTS "$ENV{DESTDIR}${conf_dir}/kestranid.conf")
  message(STATUS "Kept: $ENV{DESTDIR}${conf_dir}/kestranid.conf")
else()
  file(INSTALL ${kestranid_conf_source} DESTINATION ${conf_dir} PERMISSIONS ${readable})
endif()
