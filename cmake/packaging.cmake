# The Debian package, built by CPack from the install rules of cmake/install.cmake:
#   cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DKESTRANI_TESTS=OFF
#   cmake --build build-release && cd build-release && cpack -G DEB
# (scripts/package does this and also builds the Windows zip). The version is the project's; the
# top entry of packaging/changelog must carry the same one. The dependencies come from
# dpkg-shlibdeps, so they are exactly the shared libraries the binaries load: none for a static
# binary. Nothing for the Windows build.
if(WIN32)
  return()
endif()

# A version bump needs its changelog entry, as in any Debian package.
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/changelog kestrani_changelog_top LIMIT_COUNT 1)
if(NOT kestrani_changelog_top MATCHES "^kestrani \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog: the top entry is not for version ${PROJECT_VERSION}: "
                      "${kestrani_changelog_top}")
endif()

set(KESTRANI_PACKAGE_MAINTAINER "Kestrani maintainers <kestrani@example.org>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrani)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${KESTRANI_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Reproducible: with SOURCE_DATE_EPOCH in the environment (scripts/package sets it to the time of
# the commit), CPack gives every member and file of the package that time; the members of its
# archives come in sorted order, owned by root.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})

set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "send text pages through a paging transmitter on a serial line")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [=[
kestrani sends one text page to POCSAG pagers through a Dovarix paging
transmitter connected by a serial line (9600 bit/s, 8N1), as a rule a
USB-to-serial adapter. It is started with a port number, a pager address
and the message words; it checks them, writes one frame, shows the
transmitter's answer and reports in its exit status whether the
transmitter confirmed the page, so that scripts and monitoring systems can
use it as a notification command.

The package also holds kestrani-sim, a simulated transmitter on a
pseudo-terminal for trying kestrani without hardware, and kestranid, a
gateway daemon with its systemd unit: it owns the transmitter, keeps every
page in a queue file on disk and takes pages from other machines over SNPP
(RFC 1861). kestrani-panel plays the alarm equipment, an ESPA 4.4.4 station
or a TAP 1.8 sender, to commission and test the gateway's inputs.]=])

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KESTRANI_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The lintian overrides that the programs call for, each with its reason, in the package; whether
# the build was fortified (cmake/hardening.cmake) is one of the facts they go by.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/deb-overrides.cmake)
set(CPACK_KESTRANI_FORTIFIED OFF)
if(KESTRANI_FORTIFY AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo)$")
  set(CPACK_KESTRANI_FORTIFIED ON)
endif()

# The maintainer scripts (packaging/deb: systemd learns of the unit, a running daemon restarts on
# an upgrade and stops on removal; nothing enables or starts it, since the device has to be
# configured first) and the config file as a conffile, when the package has one. Their modes
# are set by CPack (0755 for scripts, 0644 for the rest), whatever the umask.
set(kestranid_control)
if(TARGET kestranid)
  foreach(script postinst prerm postrm)
    list(APPEND kestranid_control ${CMAKE_SOURCE_DIR}/packaging/deb/${script})
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/deb/conffiles "/etc/kestrani/kestranid.conf\n")
  list(APPEND kestranid_control ${CMAKE_BINARY_DIR}/deb/conffiles)
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${kestranid_control})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
