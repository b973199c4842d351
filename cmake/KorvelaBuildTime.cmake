# Build time. Most of the compile time of the program's libraries went on the same
# headers (the standard library and the JSON library, whose templates are also
# instantiated again in every source that uses them). So those libraries are
# compiled in unity batches, a few sources per compiler run, over one precompiled
# header that every one of them shares.

set(KORVELA_UNITY_BATCH 6)

# The shared precompiled header, built once by a library of its own and used by the
# static libraries, whose compile options are the same as its own (the page objects
# extension has options of its own, and C sources). clang refuses a precompiled
# header made with other options, so only GCC uses it.
set(KORVELA_PCH_HEADERS
  <algorithm> <atomic> <chrono> <cstdint> <filesystem> <fstream> <functional> <map> <memory> <mutex>
  <optional> <sstream> <string> <string_view> <thread> <vector> <nlohmann/json.hpp>)
set(KORVELA_USE_PCH OFF)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT KORVELA_FUZZ)
  set(KORVELA_USE_PCH ON)
  # Written only when it changes, so that configuring again rebuilds nothing.
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/korvela_pch.cpp CONTENT "// The shared precompiled header's own source.\n")
  add_library(korvela_pch STATIC ${CMAKE_BINARY_DIR}/korvela_pch.cpp)
  # The same -pthread (_REENTRANT, from GLib's flags) as the libraries that use it.
  target_link_libraries(korvela_pch PRIVATE nlohmann_json::nlohmann_json PkgConfig::GLIB)
  target_precompile_headers(korvela_pch PRIVATE ${KORVELA_PCH_HEADERS})
endif()

# Compiles the given libraries in unity batches over the shared precompiled header.
function(korvela_fast_build)
  foreach(target ${ARGN})
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KORVELA_UNITY_BATCH})
    get_target_property(type ${target} TYPE)
    if(KORVELA_USE_PCH AND type STREQUAL "STATIC_LIBRARY")
      target_precompile_headers(${target} REUSE_FROM korvela_pch)
    endif()
  endforeach()
endfunction()

# Sources compiled on their own, outside the batches (paths from the top folder).
function(korvela_outside_unity target)
  set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
