# cmake -DEXPECTED=<expression> -P run_expecting.cmake -- <command> [argument ...]
# Runs a test's command and passes only when it exits with status 0 and what it wrote (both
# streams, in the order written) matches the regular expression. ctest's
# PASS_REGULAR_EXPRESSION alone would pass a program that crashed after printing the text.
# Each argument goes over as it stands, an empty one or one holding ';' too, as a bracket
# argument of the call.
set(command "")
set(collect OFF)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
  if(collect)
    string(APPEND command " [==[${CMAKE_ARGV${i}}]==]")
  elseif(CMAKE_ARGV${i} STREQUAL "--")
    set(collect ON)
  endif()
endforeach()
if(command STREQUAL "" OR NOT DEFINED EXPECTED)
  message(FATAL_ERROR "usage: cmake -DEXPECTED=<expression> -P run_expecting.cmake -- <command> [argument ...]")
endif()
set(expected "${EXPECTED}")

cmake_language(EVAL CODE
  "execute_process(COMMAND ${command} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)")
message("${output}")
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "exit status: ${status}")
endif()
if(NOT output MATCHES "${expected}")
  message(FATAL_ERROR "the output does not match:\n${expected}")
endif()
