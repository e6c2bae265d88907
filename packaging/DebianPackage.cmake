# `cpack -G DEB` in the build tree packs what `cmake --install` installs under
# /usr. dpkg-shlibdeps computes the libraries it depends on; setcap, which the
# postinst runs, is the one dependency named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${name})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(ZDV_PACKAGE_MAINTAINER "Ziredozo Doreza Vivuduv maintainers <maintainers@zdv.invalid>" CACHE STRING
    "Maintainer of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ZDV_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "find, set up and update the Ethernet modules on the LAN")
# CPack puts the summary in front.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A desktop utility that looks after the Ethernet modules (network boards built
into devices) on the host's LAN segment. It finds them by UDP broadcast and
lists them, changes a module's device ID and IP settings, shows a module's own
web setup pages, and updates a module's firmware from its own TFTP server.
.
zdv, its command line, does the same from a terminal or a script, updates
many modules at once and writes a JSON report with the SHA-256 of every file
each module received.
.
Both programs may bind the TFTP server's port 69 as a normal user: the package
grants them the cap_net_bind_service capability.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS libcap2-bin)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_SOURCE_DIR}/debian/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The changelog's newest entry names the version the package carries.
file(STRINGS debian/changelog newest_entry LIMIT_COUNT 1)
if(NOT newest_entry MATCHES "\\(${PROJECT_VERSION}\\)")
  message(WARNING "packaging/debian/changelog has no entry for version ${PROJECT_VERSION} at its top")
endif()

install(FILES debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${name})

include(CPack)
