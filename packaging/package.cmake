# The Debian package: `cpack -G DEB` in a Release build (./scripts/package).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_VENDOR "The Lumo-App developers")
# MIT; the package carries it as packaging/copyright.
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_CONTACT "${LUMO_APP_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "application generator of the Lumo art group")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A full-screen, text-mode program in the style of a DOS-era art group's
tools: a prospective member watches the title fade in, picks one of the
group's five departments from a menu, fills in a one-page form and gets a
plain-text application record in the current directory.")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Links to the door's snippets go when the package does (packaging/postrm).
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
# Whatever the builder's umask, the package's folders are 0755.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
