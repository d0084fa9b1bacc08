# Every external library comes from a Debian package; a missing one stops the
# configure step and names the package to install.
find_package(PkgConfig QUIET)

function(korvane_missing what package)
  message(FATAL_ERROR
    "Missing dependency: ${what}. Install the Debian package '${package}' "
    "(scripts/deps.sh installs everything the build needs).")
endfunction()

if(NOT PkgConfig_FOUND)
  korvane_missing("pkg-config" "pkg-config")
endif()

find_package(Threads REQUIRED)

find_package(OpenSSL 3.0 QUIET)
if(NOT OpenSSL_FOUND)
  korvane_missing("OpenSSL 3" "libssl-dev")
endif()

find_package(ZLIB QUIET)
if(NOT ZLIB_FOUND)
  korvane_missing("zlib" "zlib1g-dev")
endif()

pkg_check_modules(XXHASH QUIET IMPORTED_TARGET libxxhash)
if(NOT XXHASH_FOUND)
  korvane_missing("xxHash" "libxxhash-dev")
endif()

find_package(Boost 1.74 QUIET COMPONENTS context)
if(NOT Boost_FOUND)
  korvane_missing("Boost.Context" "libboost-context-dev")
endif()

# The X11 extensions and PulseAudio of the platform layer's session backends
# (Xlib and XRandR themselves are found in platform/), Opus of session audio
# VP8 (libvpx) of the screen tiles and libpng of the image helpers.
foreach(entry "XEXT;xext;libxext-dev" "XDAMAGE;xdamage;libxdamage-dev"
              "XFIXES;xfixes;libxfixes-dev" "XRENDER;xrender;libxrender-dev"
              "XI;xi;libxi-dev" "XTST;xtst;libxtst-dev"
              "PULSE;libpulse;libpulse-dev" "OPUS;opus;libopus-dev"
              "VPX;vpx;libvpx-dev" "PNG;libpng;libpng-dev")
  list(GET entry 0 var)
  list(GET entry 1 module)
  list(GET entry 2 package)
  pkg_check_modules(${var} QUIET IMPORTED_TARGET ${module})
  if(NOT ${var}_FOUND)
    korvane_missing("${module}" "${package}")
  endif()
endforeach()

if(KORVANE_TESTS)
  find_package(GTest QUIET)
  if(NOT GTest_FOUND)
    korvane_missing("GoogleTest" "libgtest-dev libgmock-dev")
  endif()
  if(NOT TARGET GTest::gmock)
    korvane_missing("GoogleMock" "libgmock-dev")
  endif()
endif()

if(KORVANE_BENCH)
  find_package(benchmark QUIET)
  if(NOT benchmark_FOUND)
    korvane_missing("Google Benchmark" "libbenchmark-dev")
  endif()
  # libyuv is only the yardstick of the colour-kernel benchmarks; Debian ships no .pc file.
  find_library(YUV_LIBRARY yuv)
  find_path(YUV_INCLUDE_DIR libyuv.h)
  if(NOT YUV_LIBRARY OR NOT YUV_INCLUDE_DIR)
    korvane_missing("libyuv" "libyuv-dev")
  endif()
  add_library(libyuv::libyuv UNKNOWN IMPORTED)
  set_target_properties(libyuv::libyuv PROPERTIES IMPORTED_LOCATION ${YUV_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${YUV_INCLUDE_DIR})
endif()
