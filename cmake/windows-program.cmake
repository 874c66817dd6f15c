# torvanel.exe as users get it: stripped, with its version and manifest compiled in, and
# build-windows/torvanel-VERSION-win64.zip with the program, the README and the demo tree.
include(${PROJECT_SOURCE_DIR}/cmake/version.cmake)
enable_language(RC)

# "1.06" as the four numbers of a Windows version: 1,6,0,0.
string(REGEX MATCH "^([0-9]+)\\.([0-9]+)$" TORVANEL_VERSION_PARTS "${TORVANEL_VERSION}")
math(EXPR TORVANEL_VERSION_MAJOR "${CMAKE_MATCH_1}")
math(EXPR TORVANEL_VERSION_MINOR "${CMAKE_MATCH_2}")
set(TORVANEL_VERSION_QUAD "${TORVANEL_VERSION_MAJOR},${TORVANEL_VERSION_MINOR},0,0")
set(TORVANEL_VERSION_QUAD_DOTS "${TORVANEL_VERSION_MAJOR}.${TORVANEL_VERSION_MINOR}.0.0")
set(TORVANEL_MANIFEST ${PROJECT_BINARY_DIR}/torvanel.manifest)
configure_file(${PROJECT_SOURCE_DIR}/cmake/torvanel.manifest ${TORVANEL_MANIFEST} @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/torvanel.rc.in ${PROJECT_BINARY_DIR}/torvanel.rc @ONLY)
target_sources(torvanel PRIVATE ${PROJECT_BINARY_DIR}/torvanel.rc)
set_source_files_properties(${PROJECT_BINARY_DIR}/torvanel.rc PROPERTIES OBJECT_DEPENDS
                            ${TORVANEL_MANIFEST})
target_link_options(torvanel PRIVATE -s)

# The zip holds one folder, torvanel-VERSION-win64, with torvanel.exe, README.md and examples/.
set(TORVANEL_ZIP_NAME torvanel-${TORVANEL_VERSION}-win64)
set(TORVANEL_ZIP ${PROJECT_BINARY_DIR}/${TORVANEL_ZIP_NAME}.zip)
set(TORVANEL_ZIP_STAGE ${PROJECT_BINARY_DIR}/zip-stage)
file(GLOB TORVANEL_EXAMPLES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/examples/*)
add_custom_command(
  OUTPUT ${TORVANEL_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${TORVANEL_ZIP_STAGE} ${TORVANEL_ZIP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TORVANEL_ZIP_STAGE}/${TORVANEL_ZIP_NAME}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:torvanel> ${PROJECT_SOURCE_DIR}/README.md
          ${TORVANEL_ZIP_STAGE}/${TORVANEL_ZIP_NAME}
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/examples
          ${TORVANEL_ZIP_STAGE}/${TORVANEL_ZIP_NAME}/examples
  COMMAND ${CMAKE_COMMAND} -E chdir ${TORVANEL_ZIP_STAGE} ${CMAKE_COMMAND} -E tar cf ${TORVANEL_ZIP}
          --format=zip ${TORVANEL_ZIP_NAME}
  DEPENDS torvanel ${PROJECT_SOURCE_DIR}/README.md ${TORVANEL_EXAMPLES}
  COMMENT "Packing ${TORVANEL_ZIP_NAME}.zip"
  VERBATIM)
add_custom_target(torvanel_zip ALL DEPENDS ${TORVANEL_ZIP})
