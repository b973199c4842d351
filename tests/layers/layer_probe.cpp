// One include, named by the build: whether it compiles is the test.
#include KORVELA_PROBE_HEADER
