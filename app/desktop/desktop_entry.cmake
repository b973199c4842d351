# Writes the application menu entry for the program at PROGRAM (an absolute path):
# used by the build for build/dist and by `cmake --install` for the prefix, so each
# entry starts the program beside it.
function(korvela_write_desktop_entry template out program)
  # Exec's quoting: inside double quotes ", `, $ and \ take a backslash; then every
  # backslash is doubled as in any string value, and % is doubled for field codes.
  string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" exec "${program}")
  string(REPLACE "\\" "\\\\" exec "${exec}")
  string(REPLACE "%" "%%" exec "${exec}")
  set(KORVELA_DESKTOP_EXEC "\"${exec}\"")
  configure_file("${template}" "${out}" @ONLY)
endfunction()
