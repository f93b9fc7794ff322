# Refuses any include in src/ whose path climbs with "..": such a path reaches past the include
# folders that keep each part to the parts it may use (see src/CMakeLists.txt), so it would
# compile across a boundary unnoticed. Run as cmake -DSOURCE_DIR=... -P check_includes.cmake.
file(GLOB_RECURSE sources LIST_DIRECTORIES false "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cpp")
set(found "")
foreach(source IN LISTS sources)
  file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]*\\.\\.")
  foreach(line IN LISTS lines)
    file(RELATIVE_PATH name "${SOURCE_DIR}/.." "${source}")
    string(STRIP "${line}" line)
    string(APPEND found "\n  ${name}: ${line}")
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "An include climbs out of its part; include another part's header by "
                      "its part's folder (\"settings/settings.h\"), and only from a part that "
                      "may use it:${found}")
endif()
