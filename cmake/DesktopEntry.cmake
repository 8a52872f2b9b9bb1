# Run at install time (install(CODE)): desktop entries written for the prefix the tree is
# really installed under, and the desktop's databases brought up to date.

# vld_install_desktop_entry(<template> <entry name> <program below the prefix> <icon file name> <scratch folder>)
# The template's @EXEC@ becomes the program as the Exec value's first argument, quoted and
# escaped as desktop entries require; @ICON@ the icon's absolute path.
macro(vld_install_desktop_entry template name program icon scratch)
  # One argument in double quotes: '"', '`', '$' and '\' take a backslash there.
  set(_vld_exec "${CMAKE_INSTALL_PREFIX}/${program}")
  string(REPLACE "\\" "\\\\" _vld_exec "${_vld_exec}")
  string(REPLACE "\"" "\\\"" _vld_exec "${_vld_exec}")
  string(REPLACE "`" "\\`" _vld_exec "${_vld_exec}")
  string(REPLACE "\$" "\\\$" _vld_exec "${_vld_exec}")
  set(_vld_exec "\"${_vld_exec}\"")
  # The value is a string: its escapes double every backslash again; field codes double '%'.
  string(REPLACE "\\" "\\\\" _vld_exec "${_vld_exec}")
  string(REPLACE "%" "%%" EXEC "${_vld_exec}")
  string(REPLACE "\\" "\\\\" ICON "${CMAKE_INSTALL_PREFIX}/share/icons/hicolor/scalable/apps/${icon}")
  configure_file("${template}" "${scratch}/${name}" @ONLY)
  file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE FILES "${scratch}/${name}")
endmacro()

# The MIME and desktop databases of the installed data folder, where their tools exist. A
# staged installation (DESTDIR) leaves them to the package's own triggers.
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
