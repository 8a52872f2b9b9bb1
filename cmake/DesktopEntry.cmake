# The programs' desktop entries and file types, written by the desktopfiles tool (the same
# writer the programs use for the user's data folder), and the desktop's databases.

# vld_desktop_files(<studio|kdmap> <entry file> <types file>): the build writes the entry and
# the types for the configured prefix; the installation copies them. Installed under another
# prefix (cmake --install --prefix), the tool writes them for that prefix into a temporary
# folder of its own outside the build tree, which is copied the same way.
function(vld_desktop_files which entry types)
  set(out "${CMAKE_BINARY_DIR}/desktop/${which}")
  add_custom_command(
    OUTPUT "${out}/applications/${entry}" "${out}/mime/packages/${types}"
    COMMAND desktopfiles ${which} "${CMAKE_INSTALL_PREFIX}" "${out}"
    DEPENDS desktopfiles
    COMMENT "Writing the desktop entry and file types of ${which}"
    VERBATIM)
  add_custom_target(vld_desktop_${which} ALL DEPENDS "${out}/applications/${entry}" "${out}/mime/packages/${types}")
  install(CODE "
set(_vld_out [==[${out}]==])
if(NOT CMAKE_INSTALL_PREFIX STREQUAL [==[${CMAKE_INSTALL_PREFIX}]==])
  set(_vld_tmp \"\$ENV{TMPDIR}\")
  if(NOT _vld_tmp)
    set(_vld_tmp /tmp)
  endif()
  string(RANDOM LENGTH 16 _vld_tag)
  set(_vld_out \"\${_vld_tmp}/vld-desktop-\${_vld_tag}\")
  execute_process(COMMAND \"$<TARGET_FILE:desktopfiles>\" ${which} \"\${CMAKE_INSTALL_PREFIX}\" \"\${_vld_out}\"
                  RESULT_VARIABLE _vld_status ERROR_VARIABLE _vld_error)
  if(NOT _vld_status EQUAL 0)
    file(REMOVE_RECURSE \"\${_vld_out}\")
    message(FATAL_ERROR \"Cannot write the desktop entry of ${which}: \${_vld_error}\")
  endif()
endif()
file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/share/applications\" TYPE FILE FILES \"\${_vld_out}/applications/${entry}\")
file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/share/mime/packages\" TYPE FILE FILES \"\${_vld_out}/mime/packages/${types}\")
if(NOT _vld_out STREQUAL [==[${out}]==])
  file(REMOVE_RECURSE \"\${_vld_out}\")
endif()
")
endfunction()

# vld_desktop_prefix_check(): an installation prefix the desktop entries cannot name stops the
# installation with the writer's reason, and so does one that holds a backslash, which CMake's
# own installation steps read as an escape (they would stop half way, leaving folders behind).
# Declared before every other install rule, it runs first: nothing is copied into a prefix that
# is refused.
function(vld_desktop_prefix_check)
  install(CODE "
string(ASCII 92 _vld_backslash)
string(FIND \"\${CMAKE_INSTALL_PREFIX}\" \"\${_vld_backslash}\" _vld_at)
if(NOT _vld_at EQUAL -1)
  message(FATAL_ERROR \"The installation prefix cannot be used, nothing is installed: CMake's installation cannot carry a backslash in a path: \${CMAKE_INSTALL_PREFIX}\")
endif()
set(_vld_tmp \"\$ENV{TMPDIR}\")
if(NOT _vld_tmp)
  set(_vld_tmp /tmp)
endif()
string(RANDOM LENGTH 16 _vld_tag)
set(_vld_out \"\${_vld_tmp}/vld-desktop-\${_vld_tag}\")
execute_process(COMMAND \"$<TARGET_FILE:desktopfiles>\" studio \"\${CMAKE_INSTALL_PREFIX}\" \"\${_vld_out}\"
                RESULT_VARIABLE _vld_status ERROR_VARIABLE _vld_error)
file(REMOVE_RECURSE \"\${_vld_out}\")
if(NOT _vld_status EQUAL 0)
  string(REGEX REPLACE \"^desktopfiles: \" \"\" _vld_error \"\${_vld_error}\")
  string(STRIP \"\${_vld_error}\" _vld_error)
  message(FATAL_ERROR \"The installation prefix cannot be used, nothing is installed: \${_vld_error}\")
endif()
")
endfunction()

# Run at install time: the MIME and desktop databases of the installed data folder, where
# their tools exist. A staged installation (DESTDIR) leaves them to the package's own triggers.
macro(vld_update_desktop_databases)
  if("$ENV{DESTDIR}" STREQUAL "")
    find_program(_vld_update_mime update-mime-database)
    find_program(_vld_update_desktop update-desktop-database)
    if(_vld_update_mime)
      message(STATUS "Updating the MIME database: ${CMAKE_INSTALL_PREFIX}/share/mime")
      execute_process(COMMAND "${_vld_update_mime}" "${CMAKE_INSTALL_PREFIX}/share/mime")
    endif()
    if(_vld_update_desktop)
      message(STATUS "Updating the desktop database: ${CMAKE_INSTALL_PREFIX}/share/applications")
      execute_process(COMMAND "${_vld_update_desktop}" "${CMAKE_INSTALL_PREFIX}/share/applications")
    endif()
  endif()
endmacro()
