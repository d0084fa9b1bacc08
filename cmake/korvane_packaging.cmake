# What `cmake --install` lays out and `cpack -G DEB` packs: the executable
# with its string tables below lib/korvane (the tables travel next to it)
# and a link in bin, the system-wide service's systemd unit, the desktop
# entry with the program's link schemes, its file types, the icon and the
# polkit policy of the privileged helper, the manual page, the copyright
# file and the changelog. The package's scripts enable
# nothing: the service tile does, through the helper.
include(GNUInstallDirs)

if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX /usr CACHE PATH "Where the program is installed" FORCE)
endif()

set(korvane_lib_dir lib/korvane)
set(KORVANE_INSTALLED_EXECUTABLE ${CMAKE_INSTALL_PREFIX}/${korvane_lib_dir}/korvane)
set(korvane_packaging ${PROJECT_SOURCE_DIR}/resources/packaging)
set(korvane_generated ${PROJECT_BINARY_DIR}/packaging)

configure_file(${korvane_packaging}/korvane.service.in ${korvane_generated}/korvane.service @ONLY)
configure_file(${korvane_packaging}/korvane.desktop.in ${korvane_generated}/korvane.desktop @ONLY)
configure_file(${korvane_packaging}/korvane.policy.in
  ${korvane_generated}/com.quellmark.korvane.helper.policy @ONLY)
configure_file(${korvane_packaging}/changelog.in ${korvane_generated}/changelog @ONLY)
file(CREATE_LINK ../${korvane_lib_dir}/korvane ${korvane_generated}/korvane SYMBOLIC)

install(TARGETS korvane RUNTIME DESTINATION ${korvane_lib_dir})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/strings/ DESTINATION ${korvane_lib_dir}/strings)
install(FILES ${PROJECT_SOURCE_DIR}/resources/security/common_passwords.txt DESTINATION ${korvane_lib_dir})
install(FILES ${korvane_generated}/korvane DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${korvane_generated}/korvane.service DESTINATION lib/systemd/system)
install(FILES ${korvane_generated}/korvane.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${korvane_packaging}/korvane-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
  RENAME korvane.xml)
install(FILES ${korvane_packaging}/korvane.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${korvane_generated}/com.quellmark.korvane.helper.policy
  DESTINATION ${CMAKE_INSTALL_DATADIR}/polkit-1/actions)

# The manual page, from the program's own table of the command line, and the
# changelog, both gzipped as Debian keeps them.
add_custom_command(OUTPUT ${korvane_generated}/korvane.1.gz
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:korvane> -DOUTPUT=${korvane_generated}/korvane.1.gz
    -P ${PROJECT_SOURCE_DIR}/cmake/manual_page.cmake
  DEPENDS korvane ${PROJECT_SOURCE_DIR}/cmake/manual_page.cmake
  VERBATIM)
add_custom_command(OUTPUT ${korvane_generated}/changelog.gz
  COMMAND gzip -9 -n -f -k ${korvane_generated}/changelog
  DEPENDS ${korvane_generated}/changelog
  VERBATIM)
add_custom_target(korvane_docs ALL
  DEPENDS ${korvane_generated}/korvane.1.gz ${korvane_generated}/changelog.gz)
install(FILES ${korvane_generated}/korvane.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${korvane_packaging}/copyright ${korvane_generated}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvane)
set(CPACK_PACKAGE_VERSION ${KORVANE_PROGRAM_VERSION})
set(CPACK_PACKAGE_VENDOR Quellmark)
set(CPACK_PACKAGE_CONTACT "Korvane developers <korvane@quellmark.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Remote desktop: see and control other computers")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Beyond the libraries: the helper's pkexec, the service's systemd and the
# link handler's xdg-mime.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "pkexec, systemd, xdg-utils, shared-mime-info")
include(CPack)

if(KORVANE_TESTS)
  add_test(NAME korvane_package
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/package_test.sh ${PROJECT_BINARY_DIR})
  set_tests_properties(korvane_package PROPERTIES TIMEOUT 600)
endif()
