# varnel_stdcall_import_library(<target> <def file>)
#
# The import library of a DLL whose stdcall functions are exported undecorated
# (a .def file of "Name=Name@N @ordinal" lines, linked with --kill-at).  The
# linker's own import library names the functions undecorated as well, so a
# caller that declares them __stdcall, and so looks for _Name@N, cannot link
# against it.  After the link this one replaces it: made by dlltool from the
# decorated names of the same .def, it resolves _Name@N to the export "Name".
# Lines without "=" (functions of the C convention) are taken as they are.
function(varnel_stdcall_import_library target def)
  file(STRINGS ${def} lines REGEX "^[ \t]*[A-Za-z_]")
  set(text "")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line MATCHES "^(LIBRARY|EXPORTS)([ \t]|$)")
      continue()
    endif()
    string(REGEX REPLACE "^[A-Za-z_][A-Za-z_0-9]*[ \t]*=[ \t]*" "" line "${line}")
    string(APPEND text "${line}\n")
  endforeach()
  set(decorated ${CMAKE_CURRENT_BINARY_DIR}/${target}-decorated.def)
  file(WRITE ${decorated} "EXPORTS\n${text}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${def})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_DLLTOOL} --kill-at --input-def ${decorated}
            --dllname $<TARGET_FILE_NAME:${target}> --output-lib $<TARGET_LINKER_FILE:${target}>
    COMMENT "Import library of ${target} for stdcall callers"
    VERBATIM)
endfunction()
