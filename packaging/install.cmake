# What `cmake --install` puts where, by the FHS under any prefix. A folder that
# brings more to install adds its own install() lines in its CMakeLists.txt;
# the package takes in everything installed.

# games/, as Debian files programs of manual section 6 (games and demos), and
# every user's PATH has it; a door that starts the program names the full path.
set(LUMO_APP_INSTALL_GAMESDIR games CACHE PATH "Where the program goes, under the prefix")
install(TARGETS lumo-app RUNTIME DESTINATION ${LUMO_APP_INSTALL_GAMESDIR})

# The manual pages, with the version filled in: the program's, and the door's
# inbox reader's for the admin.
configure_file(${CMAKE_SOURCE_DIR}/docs/lumo-app.6.in ${CMAKE_BINARY_DIR}/docs/lumo-app.6 @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/docs/lumo-inbox.8.in ${CMAKE_BINARY_DIR}/docs/lumo-inbox.8 @ONLY)
find_program(GZIP gzip REQUIRED)

# The changelog in Debian's form, for the package's one version: the date is
# the build's (SOURCE_DATE_EPOCH where set, for a reproducible package).
set(LUMO_APP_MAINTAINER "lumo-app maintainers <lumo-app@example.org>"
    CACHE STRING "The package's maintainer, in the changelog and the Maintainer field")
string(TIMESTAMP LUMO_APP_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/docs/changelog @ONLY)

# Compressed as man(1) and Debian read them.
set(LUMO_APP_COMPRESSED)
foreach(doc docs/lumo-app.6 docs/lumo-inbox.8 docs/changelog)
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/${doc}.gz
    COMMAND ${GZIP} -9nc ${CMAKE_BINARY_DIR}/${doc} > ${CMAKE_BINARY_DIR}/${doc}.gz
    DEPENDS ${CMAKE_BINARY_DIR}/${doc})
  list(APPEND LUMO_APP_COMPRESSED ${CMAKE_BINARY_DIR}/${doc}.gz)
endforeach()
add_custom_target(compressed_docs ALL DEPENDS ${LUMO_APP_COMPRESSED})

install(FILES ${CMAKE_BINARY_DIR}/docs/lumo-app.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${CMAKE_BINARY_DIR}/docs/lumo-inbox.8.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/packaging/copyright
              ${CMAKE_BINARY_DIR}/docs/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The notes and pictures the README links to, where its links look for them.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
        FILES_MATCHING PATTERN "*.md" PATTERN "*.png")
