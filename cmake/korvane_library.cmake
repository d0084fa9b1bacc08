# korvane_library(NAME [QT] [EXCLUDE <subdirs...>] DEPS <libs...>)
# Builds the static library NAME from every .cpp below the calling directory
# (tests excluded) and, when tests are on, the binary NAME_test from the
# *_test.cpp files beside the code. EXCLUDE names subdirectories that are
# libraries of their own. QT marks a library of ui/ (Qt compiles its users
# position-independent, so its precompiled headers are its own; moc reads
# its headers).

# The standard headers most files include, precompiled once per target
# (KORVANE_PCH): parsing them again in every file was about a third of the
# build. Tests also get GoogleTest's header.
set(korvane_pch_headers
  <algorithm> <any> <array> <atomic> <chrono> <cmath> <condition_variable> <cstdint>
  <cstring> <deque> <filesystem> <fstream> <functional> <iostream> <list> <map> <memory>
  <mutex> <numeric> <optional> <set> <sstream> <string> <string_view> <thread> <tuple>
  <unordered_map> <utility> <variant> <vector>)

# The precompiled headers of a target, when they are on.
function(korvane_precompile target)
  if(KORVANE_PCH)
    target_precompile_headers(${target} PRIVATE ${korvane_pch_headers} ${ARGN})
  endif()
endfunction()

# The precompiled headers `target` takes from `holder`, a target of their own
# made on first use, linked to LIBS (whose usage requirements they need) and
# precompiling HEADERS beside the standard ones. Every library (every test
# binary) is compiled with the same flags, so one compile serves them all
# where each target's own cost 8-24 s.
function(korvane_shared_precompile target holder)
  if(NOT KORVANE_PCH)
    return()
  endif()
  cmake_parse_arguments(arg "" "" "HEADERS;LIBS" ${ARGN})
  if(NOT TARGET ${holder})
    set(source ${PROJECT_BINARY_DIR}/${holder}.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "// Only the precompiled headers.\n")
    add_library(${holder} OBJECT ${source})
    target_link_libraries(${holder} PRIVATE ${arg_LIBS})
    # Every target links platform, whose dependencies' flags (libpulse's
    # -D_REENTRANT) change what the standard headers read: GCC refuses a
    # header precompiled without them.
    target_compile_options(${holder} PRIVATE $<TARGET_PROPERTY:platform,INTERFACE_COMPILE_OPTIONS>)
    target_compile_definitions(${holder}
      PRIVATE $<TARGET_PROPERTY:platform,INTERFACE_COMPILE_DEFINITIONS>)
    korvane_precompile(${holder} ${arg_HEADERS})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${holder})
endfunction()

function(korvane_library name)
  cmake_parse_arguments(arg "QT" "" "DEPS;EXCLUDE" ${ARGN})
  set(pch_prefix korvane)
  set(pch_libs)
  if(arg_QT)
    set(pch_prefix korvane_qt)
    set(pch_libs Qt6::Widgets)
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(sub ${arg_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${sub}/")
  endforeach()
  set(tests ${sources})
  list(FILTER sources EXCLUDE REGEX "(_test\\.cpp|/main\\.cpp)$")
  list(FILTER tests INCLUDE REGEX "_test\\.cpp$")
  # A developer may build only some tests (-DKORVANE_TEST_FILTER=regex).
  if(KORVANE_TEST_FILTER)
    list(FILTER tests INCLUDE REGEX "${KORVANE_TEST_FILTER}")
  endif()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${arg_DEPS})
    korvane_shared_precompile(${name} ${pch_prefix}_library_pch LIBS ${pch_libs})
    # The windows' own signals: moc reads the headers beside the sources.
    if(arg_QT)
      set_target_properties(${name} PROPERTIES AUTOMOC ON)
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${arg_DEPS})
  endif()
  if(KORVANE_TESTS AND tests)
    add_executable(${name}_test ${tests})
    target_link_libraries(${name}_test PRIVATE ${name} GTest::gmock GTest::gtest_main)
    korvane_shared_precompile(${name}_test ${pch_prefix}_test_pch HEADERS <gtest/gtest.h>
      LIBS GTest::gtest ${pch_libs})
    # Tests that read shipped resources find them here, wherever the test file lives.
    target_compile_definitions(${name}_test PRIVATE
      KORVANE_RESOURCES_DIR="${PROJECT_SOURCE_DIR}/resources")
    gtest_discover_tests(${name}_test DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 120)
  endif()
endfunction()
