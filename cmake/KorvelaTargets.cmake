# Helpers shared by every target of the project.

set(KORVELA_COMPANY "Korvela")
set(KORVELA_PRODUCT "Korvela")
set(KORVELA_COPYRIGHT "Copyright (C) 2026 Korvela")
set(KORVELA_FILE_VERSION "${PROJECT_VERSION}.0")

# Stamps a binary with the `.korvela.version` ELF section (Name=Value lines) that
# TVersionInfo reads back from the file.
function(korvela_stamp_version target)
  cmake_parse_arguments(ARG "" "DESCRIPTION;ORIGINAL_NAME;COMMENTS" "" ${ARGN})
  if(NOT ARG_ORIGINAL_NAME)
    set(ARG_ORIGINAL_NAME ${target})
  endif()
  if(NOT ARG_DESCRIPTION)
    set(ARG_DESCRIPTION ${target})
  endif()
  set(KV_DESCRIPTION "${ARG_DESCRIPTION}")
  set(KV_INTERNAL_NAME "${target}")
  set(KV_ORIGINAL_NAME "${ARG_ORIGINAL_NAME}")
  set(KV_COMMENTS "${ARG_COMMENTS}")
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_version_stamp.c)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version_stamp.c.in ${out} @ONLY)
  target_sources(${target} PRIVATE ${out})
endfunction()

# A program or library that belongs in the program folder: built straight into
# build/dist/<subdir> and installed to the same place under the prefix.
function(korvela_dist_target target)
  cmake_parse_arguments(ARG "" "SUBDIR" "" ${ARGN})
  set(dir ${KORVELA_DIST_DIR})
  set(dest .)
  if(ARG_SUBDIR)
    set(dir ${KORVELA_DIST_DIR}/${ARG_SUBDIR})
    set(dest ${ARG_SUBDIR})
  endif()
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${dir}
    LIBRARY_OUTPUT_DIRECTORY ${dir})
  install(TARGETS ${target} RUNTIME DESTINATION ${dest} LIBRARY DESTINATION ${dest})
endfunction()

# A GoogleTest binary whose cases are registered with CTest under one subsystem label,
# each given TIMEOUT seconds (120 unless said).
function(korvela_add_test target)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE korvela_test_support ${ARG_LIBS} GTest::gmock)
  korvela_stamp_version(${target} DESCRIPTION "Korvela test ${target}")
  gtest_discover_tests(${target}
    PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT}
    DISCOVERY_TIMEOUT 60)
endfunction()
