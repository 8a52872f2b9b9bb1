# vld_embed_resources(<target> MODULE <name> RESOURCES <type> <id> <file> [<type> <id> <file> ...])
# The files become blocks of the program's resource store (vld/diagram/resstore.h) under the
# module's name, registered before main, and the module becomes one of the application's
# resource modules. The target must link the diagram library. Files are read when the target
# is built; a file made by another target's step needs add_dependencies on that target.
set(VLD_EMBED_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/embed_resources_script.cmake")

function(vld_embed_resources target)
  cmake_parse_arguments(A "" "MODULE" "RESOURCES" ${ARGN})
  list(LENGTH A_RESOURCES n)
  if(n GREATER 0)
    math(EXPR rem "${n} % 3")
  endif()
  if(NOT A_MODULE OR n EQUAL 0 OR NOT rem EQUAL 0)
    message(FATAL_ERROR "vld_embed_resources(${target}): MODULE and RESOURCES <type> <id> <file> triples")
  endif()
  set(files)
  set(entries)
  math(EXPR last "${n} - 1")
  foreach(i RANGE 0 ${last} 3)
    math(EXPR j "${i} + 1")
    math(EXPR k "${i} + 2")
    list(GET A_RESOURCES ${i} type)
    list(GET A_RESOURCES ${j} id)
    list(GET A_RESOURCES ${k} file)
    if(NOT id MATCHES "^-?[0-9]+$" OR NOT type MATCHES "^[A-Za-z0-9_]+$")
      message(FATAL_ERROR "vld_embed_resources(${target}): bad type or id '${type}' '${id}'")
    endif()
    get_filename_component(file "${file}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND files "${file}")
    list(APPEND entries "${type}|${id}|${file}")
  endforeach()
  list(JOIN entries "^^" joined)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}_${A_MODULE}_resources.cpp")
  add_custom_command(OUTPUT "${out}"
    COMMAND "${CMAKE_COMMAND}" "-DOUT=${out}" "-DMODULE=${A_MODULE}" "-DENTRIES=${joined}"
            -P "${VLD_EMBED_SCRIPT}"
    DEPENDS ${files} "${VLD_EMBED_SCRIPT}"
    COMMENT "Embedding the resources of ${A_MODULE}"
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()
