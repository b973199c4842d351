# Writes the header that builds the tests' public update key into the tests' update
# program: cmake -DPUBLIC=<public-key-file> -DHEADER=<header> -P update_test_key.cmake
file(STRINGS "${PUBLIC}" key LIMIT_COUNT 1)
file(WRITE "${HEADER}" "// Made by the build from ${PUBLIC}.\n#pragma once\n#define KORVELA_TEST_UPDATE_PUBLIC_KEY \"${key}\"\n")
