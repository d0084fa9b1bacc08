# The program's version, as app/entry/program_version.h holds it: the
# project, the package and `korvane --version` all say the same.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../app/entry/program_version.h korvane_version_lines
  REGEX "inline constexpr uint32_t version_(major|minor|patch) = [0-9]+;")
foreach(part major minor patch)
  foreach(line ${korvane_version_lines})
    if(line MATCHES "version_${part} = ([0-9]+);")
      set(korvane_version_${part} ${CMAKE_MATCH_1})
    endif()
  endforeach()
endforeach()
set(KORVANE_PROGRAM_VERSION "${korvane_version_major}.${korvane_version_minor}.${korvane_version_patch}")
