# Install rules and the Debian packages bramble-server and bramble-client (cpack -G DEB in a
# build tree configured with -DBRAMBLE_PACKAGE=ON -DCMAKE_INSTALL_PREFIX=/usr).
#
# Layout: the server in /usr/sbin with its unit in /lib/systemd/system, its settings made at
# installation under /etc/bramble, its state (SQLite databases) under /var/lib/bramble; the
# client in /usr/bin with a menu entry and an icon.
include(GNUInstallDirs)

set(BRAMBLE_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(BRAMBLE_GENERATED_DIR ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${BRAMBLE_GENERATED_DIR})

# Manual pages and the changelog go in compressed as Debian wants them: gzip -9, no name or
# time stamp inside (so that the same sources give the same package).
set(BRAMBLE_GZIPPED)
function(bramble_gzip source target)
  add_custom_command(OUTPUT ${BRAMBLE_GENERATED_DIR}/${target}
    COMMAND gzip -9nc ${source} > ${BRAMBLE_GENERATED_DIR}/${target}
    DEPENDS ${source} VERBATIM)
  set(BRAMBLE_GZIPPED ${BRAMBLE_GZIPPED} ${BRAMBLE_GENERATED_DIR}/${target} PARENT_SCOPE)
endfunction()
bramble_gzip(${BRAMBLE_PACKAGING_DIR}/common/changelog changelog.Debian.gz)
bramble_gzip(${BRAMBLE_PACKAGING_DIR}/server/Bramble_srv.8 Bramble_srv.8.gz)
bramble_gzip(${BRAMBLE_PACKAGING_DIR}/client/Bramble_Client.1 Bramble_Client.1.gz)

# The demo database, copied into the state folder at the first installation.
find_program(SQLITE3_PROGRAM sqlite3 REQUIRED)
add_custom_command(OUTPUT ${BRAMBLE_GENERATED_DIR}/bramble_demo.sqlite
  COMMAND ${CMAKE_COMMAND} -E rm -f ${BRAMBLE_GENERATED_DIR}/bramble_demo.sqlite
  COMMAND ${SQLITE3_PROGRAM} -init ${CMAKE_SOURCE_DIR}/scripts/demo.sql
          ${BRAMBLE_GENERATED_DIR}/bramble_demo.sqlite .quit
  DEPENDS ${CMAKE_SOURCE_DIR}/scripts/demo.sql VERBATIM)
add_custom_target(bramble_package_files ALL
  DEPENDS ${BRAMBLE_GZIPPED} ${BRAMBLE_GENERATED_DIR}/bramble_demo.sqlite)

configure_file(${BRAMBLE_PACKAGING_DIR}/server/new-settings.in
  ${BRAMBLE_GENERATED_DIR}/new-settings @ONLY)

# The installed programs are linked with full RELRO and immediate binding.
foreach(program Bramble_srv Bramble_Client)
  if(TARGET ${program})
    target_link_options(${program} PRIVATE -Wl,-z,relro,-z,now)
  endif()
endforeach()

# bramble-server
install(TARGETS Bramble_srv RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR} COMPONENT server)
install(PROGRAMS ${BRAMBLE_GENERATED_DIR}/new-settings
  DESTINATION lib/bramble COMPONENT server)
install(FILES ${BRAMBLE_PACKAGING_DIR}/server/bramble-server.service
  DESTINATION /lib/systemd/system COMPONENT server)
install(FILES ${BRAMBLE_GENERATED_DIR}/bramble_demo.sqlite
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bramble COMPONENT server)
install(FILES ${BRAMBLE_GENERATED_DIR}/Bramble_srv.8.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man8 COMPONENT server)

# bramble-client
if(TARGET Bramble_Client)
  install(TARGETS Bramble_Client RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT client)
  install(FILES ${BRAMBLE_PACKAGING_DIR}/client/bramble-client.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT client)
  install(FILES ${BRAMBLE_PACKAGING_DIR}/client/bramble-client.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT client)
  install(FILES ${BRAMBLE_GENERATED_DIR}/Bramble_Client.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT client)
endif()

foreach(component server client)
  install(FILES ${BRAMBLE_PACKAGING_DIR}/common/copyright ${BRAMBLE_GENERATED_DIR}/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/bramble-${component} COMPONENT ${component})
  # Each override says why in the file itself.
  install(FILES ${BRAMBLE_PACKAGING_DIR}/common/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT ${component}
    RENAME bramble-${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME bramble)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Bramble developers <bramble@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL server)
if(TARGET Bramble_Client)
  list(APPEND CPACK_COMPONENTS_ALL client)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "")

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME bramble-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION database)
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "adduser")
# Database client libraries are loaded when a request first needs them, so none is a hard
# dependency: SQLite's (the state folder's demo database needs it) and the common ones are
# recommended, SQL Server's is suggested.
set(CPACK_DEBIAN_SERVER_PACKAGE_RECOMMENDS "libsqlite3-0, libpq5, libmariadb3, libfbclient2")
set(CPACK_DEBIAN_SERVER_PACKAGE_SUGGESTS "libsybdb5")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
  ${BRAMBLE_PACKAGING_DIR}/server/postinst
  ${BRAMBLE_PACKAGING_DIR}/server/prerm
  ${BRAMBLE_PACKAGING_DIR}/server/postrm)
set(CPACK_COMPONENT_SERVER_DESCRIPTION "HTTP server that runs SQL on database servers
Bramble_srv answers HTTP requests that carry database connection parameters
and SQL. It connects to Firebird, InterBase, PostgreSQL, MySQL, MariaDB,
SQL Server or SQLite, runs the SQL and answers with the rows as JSON or as a
compact binary stream. Requests need HTTP Basic credentials.
.
The package runs the server as a hardened system service. Its settings are
made at installation: loopback only, a random password, SQLite databases
confined to /var/lib/bramble.")

set(CPACK_DEBIAN_CLIENT_PACKAGE_NAME bramble-client)
set(CPACK_DEBIAN_CLIENT_PACKAGE_SECTION database)
set(CPACK_DEBIAN_CLIENT_PACKAGE_SUGGESTS "bramble-server")
set(CPACK_COMPONENT_CLIENT_DESCRIPTION "desktop client for the Bramble query server
Bramble_Client is a Qt desktop program with a SQL editor and a result grid.
It sends SQL with the database connection parameters to a Bramble query
server over HTTP and shows the rows that the server answers with.")

include(CPack)
