# Installing the program: the executable (app/), the desktop entry that
# registers the deep-link scheme and the icon (plateforme/), then the desktop's
# caches; and the Debian package of the release build (cpack -G DEB).

# Once every file is in place (this file is read after the folders), the
# database of desktop entries learns the entry's x-scheme-handler, and the MIME
# database is refreshed where the prefix has one, when the tools exist. A
# staged install (DESTDIR, as CPack stages the package) is left alone: the package's
# postinst does it on the machine that installs the package.
install(CODE [==[
  if("$ENV{DESTDIR}" STREQUAL "")
    set(foliens_partage "${CMAKE_INSTALL_PREFIX}/share")
    find_program(foliens_maj_bureau update-desktop-database)
    if(foliens_maj_bureau AND IS_DIRECTORY "${foliens_partage}/applications")
      execute_process(COMMAND "${foliens_maj_bureau}" -q "${foliens_partage}/applications")
    endif()
    find_program(foliens_maj_mime update-mime-database)
    if(foliens_maj_mime AND IS_DIRECTORY "${foliens_partage}/mime/packages")
      execute_process(COMMAND "${foliens_maj_mime}" "${foliens_partage}/mime")
    endif()
  endif()
]==])

# The Debian package: name and version from the project, the shared-library
# dependencies from dpkg-shlibdeps, the desktop entry and icon as installed
# above, the desktop database updated by postinst and postrm. The update
# package that the updater installs is the executable itself, unchanged (the
# window's library inside it).
set(FOLIENS_MAINTENEUR "Quorvane" CACHE STRING "Maintainer field of the Debian package")
set(CPACK_PACKAGE_NAME foliens)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quorvane")
set(CPACK_PACKAGE_CONTACT "${FOLIENS_MAINTENEUR}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Foliens — l'application de bureau des foliens d'Ostrel")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${FOLIENS_SERVEUR_DEFAUT}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's library travels inside the executable (plateforme/), where
# dpkg-shlibdeps does not look: the packages of the libraries it loads are
# named here, as dpkg-shlibdeps names them for that library on Debian 12.
set(FOLIENS_DEPENDANCES_FENETRE
  "libgtk-3-0 (>= 3.21.4), libwebkit2gtk-4.1-0 (>= 2.39.91), libjavascriptcoregtk-4.1-0, libsoup-3.0-0 (>= 2.26.1)"
  CACHE STRING "Debian packages of the libraries that the window loads")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${FOLIENS_DEPENDANCES_FENETRE}")
# Voice notes in the window record only with these plugins (README).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gstreamer1.0-plugins-good, gstreamer1.0-plugins-bad")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${CMAKE_CURRENT_LIST_DIR}/paquet/postinst ${CMAKE_CURRENT_LIST_DIR}/paquet/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_GENERATOR DEB)
include(CPack)
