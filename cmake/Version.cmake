# Writes the program's version header: the project version, and where the source
# is a git work tree, what `git describe` says of it. Run at every build, so the
# header follows new commits; the file is rewritten only when its text changes.
#   cmake -DSOURCE_DIR=... -DOUTPUT=... -DPROJECT_VERSION=... -P Version.cmake
cmake_minimum_required(VERSION 3.25) # the policies of the project, for this script run on its own
execute_process(
  COMMAND git describe --tags --always --dirty
  WORKING_DIRECTORY ${SOURCE_DIR}
  OUTPUT_VARIABLE describe
  OUTPUT_STRIP_TRAILING_WHITESPACE
  ERROR_QUIET)
set(version "${PROJECT_VERSION}")
if(describe)
  set(version "${PROJECT_VERSION} (${describe})")
endif()
file(CONFIGURE OUTPUT ${OUTPUT} CONTENT "#pragma once\n\n#define ZDV_VERSION \"@version@\"\n" @ONLY)
