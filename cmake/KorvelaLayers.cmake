# The subsystems stand on one another in layers (see HACKING.md):
#   platform <- state <- cache <- queue <- service <- player / guests <- bridge <- shell
# with update beside them on platform, and voice (the microphone) on state, used by
# bridge and shell. A subsystem's library puts only its own
# folder on the include path, as "<build>/layers/<subsystem>/<subsystem>", and
# sees the folders of the subsystems below through the libraries it links: an
# include of a subsystem above does not compile.
function(korvela_layer target subsystem)
  set(scope PUBLIC)
  if(ARGC GREATER 2)
    set(scope ${ARGV2})
  endif()
  set(root ${CMAKE_BINARY_DIR}/layers/${subsystem})
  if(NOT EXISTS ${root}/${subsystem})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${subsystem} ${root}/${subsystem} SYMBOLIC)
  endif()
  target_include_directories(${target} ${scope} ${root})
endfunction()
