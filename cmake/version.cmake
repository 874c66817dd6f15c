# The version has one home: kProgramVersion in src/state/program_version.h, which the usage
# screen, the window and --version show. TORVANEL_VERSION is "MAJOR.MINOR" from there.
file(STRINGS ${PROJECT_SOURCE_DIR}/src/state/program_version.h TORVANEL_VERSION_LINE
     REGEX "kProgramVersion = \"[0-9]+\\.[0-9]+\"" LIMIT_COUNT 1)
string(REGEX MATCH "[0-9]+\\.[0-9]+" TORVANEL_VERSION "${TORVANEL_VERSION_LINE}")
if(NOT TORVANEL_VERSION)
  message(FATAL_ERROR "No version found in kProgramVersion in src/state/program_version.h")
endif()
