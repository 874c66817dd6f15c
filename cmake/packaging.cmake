# What `make install` puts under its PREFIX and what `make deb` puts under /usr: the program,
# torvanel-preview, their man pages, the bash completion, and the README and the demo tree as
# documentation.
include(GNUInstallDirs)

include(${PROJECT_SOURCE_DIR}/cmake/version.cmake)

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(TARGETS torvanel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS scripts/torvanel-preview DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES doc/torvanel.1 doc/torvanel-preview.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES dist/torvanel.bash-completion DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME torvanel)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# The Debian package (make deb): build/torvanel_VERSION_ARCH.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME torvanel)
set(CPACK_PACKAGE_VERSION ${TORVANEL_VERSION})
set(CPACK_PACKAGE_CONTACT "TORVANEL maintainers <torvanel@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "adds manual page references and duplicate-method topics to OPRO help sources")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "TORVANEL rewrites the sources of an OPRO hypertext help in place before they are\ncompiled: it adds the printed manual's page reference to every topic that the\nmanual index lists, builds NEWXREFS.TXT with one topic for every method that\nseveral objects define, and makes the top-most help source include it.\ntorvanel-preview shows what a run would change without changing anything.")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# The shared libraries the program needs, as dpkg-shlibdeps finds them (from dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS bash-completion)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR})
include(CPack)
