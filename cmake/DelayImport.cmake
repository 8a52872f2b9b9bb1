# vld_delay_import(<client> <library>...)
# Binds the system's own libraries into <client> lazily, as the original platform's delay-load
# entries did: <client> links a generated import stub instead of <library>, and the library is
# loaded from the installation's library folder at the first call of one of its functions.
# The client must carry the support module (DelayLoad), whose hook the stub runs.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

function(vld_delay_stub lib)
  set(stub "${lib}_delay")
  if(TARGET ${stub})
    return()
  endif()
  set(dir "${CMAKE_BINARY_DIR}/delay/${lib}")
  add_custom_command(
    OUTPUT "${dir}/${lib}_delay.S" "${dir}/${lib}_delay.cpp"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${dir}"
    COMMAND ${Python3_EXECUTABLE} "${PROJECT_SOURCE_DIR}/tools/delayimp/gen_delay_stubs.py"
            "$<TARGET_FILE:${lib}>" "$<TARGET_FILE_NAME:${lib}>" "${lib}"
            "${dir}/${lib}_delay.S" "${dir}/${lib}_delay.cpp"
    DEPENDS ${lib} "${PROJECT_SOURCE_DIR}/tools/delayimp/gen_delay_stubs.py"
    COMMENT "Import stub of ${lib}"
    VERBATIM)
  add_library(${stub} STATIC "${dir}/${lib}_delay.S" "${dir}/${lib}_delay.cpp")
  # The stub's assembly carries no debug information: the assembler would name the build
  # folder in it, which no prefix map reaches, and a program that links the stub would differ
  # between clones.
  set_source_files_properties("${dir}/${lib}_delay.S" PROPERTIES LANGUAGE ASM COMPILE_OPTIONS -g0)
  target_link_libraries(${stub} PRIVATE DelayLoad PUBLIC vld_export)
  # The client compiles against the library's headers but does not link it.
  target_include_directories(${stub} INTERFACE $<TARGET_PROPERTY:${lib},INTERFACE_INCLUDE_DIRECTORIES>)
  target_compile_definitions(${stub} INTERFACE $<TARGET_PROPERTY:${lib},INTERFACE_COMPILE_DEFINITIONS>)
endfunction()

function(vld_delay_import client)
  foreach(lib ${ARGN})
    vld_delay_stub(${lib})
    set_property(TARGET ${client} APPEND PROPERTY VLD_DELAY_IMPORTS ${lib})
    target_link_libraries(${client} PRIVATE ${lib}_delay DelayLoad)
    # The library itself is built and staged with the client, only not linked.
    add_dependencies(${client} ${lib})
  endforeach()
endfunction()

# vld_late_bound(<target> <library>...)
# <target> (a static library) calls <library>, which the program or library carrying it binds:
# through the import stub when that one names <library> in vld_delay_import, else directly.
# Declaring it keeps every link line in order, so --as-needed drops nothing that is used.
function(vld_late_bound target)
  foreach(lib ${ARGN})
    target_link_libraries(${target} PUBLIC
      "$<IF:$<IN_LIST:${lib},$<TARGET_PROPERTY:VLD_DELAY_IMPORTS>>,${lib}_delay,${lib}>")
  endforeach()
endfunction()
