# Helpers every module uses, so the staging tree, exports, tests and tools stay alike.
include(GNUInstallDirs)

set(VLD_STAGE "${CMAKE_BINARY_DIR}/stage" CACHE INTERNAL "staging installation tree")
set(VLD_LIBDIR "lib64")
set(VLD_TESTENV "${CMAKE_BINARY_DIR}/testenv")

# The staging tree looks like the installed system: bin/, lib64/, exe.logs/, CmpSym/, etc/.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY "${VLD_STAGE}/bin")
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY "${VLD_STAGE}/${VLD_LIBDIR}")
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/archive")
file(MAKE_DIRECTORY "${VLD_STAGE}/bin" "${VLD_STAGE}/${VLD_LIBDIR}" "${VLD_STAGE}/exe.logs"
     "${VLD_STAGE}/CmpSym" "${VLD_STAGE}/etc" "${VLD_TESTENV}")

# Programs find the system's libraries beside them in ../lib64, libraries beside themselves.
set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)
set(CMAKE_SKIP_BUILD_RPATH OFF)
set(CMAKE_INSTALL_RPATH "$ORIGIN/../${VLD_LIBDIR};$ORIGIN")
set(CMAKE_BUILD_WITH_INSTALL_RPATH ON)

# The settings the staged programs read: the installation base is the staging tree.
configure_file("${CMAKE_CURRENT_LIST_DIR}/stage-hklm.reg.in" "${VLD_STAGE}/etc/HKLM.reg" @ONLY)

# An answer marked [[nodiscard]] (a path helper's false, which leaves its buffer unusable) must
# be looked at: ignoring one does not build.
add_compile_options(-Wall -Wextra -Werror=unused-result)
if(VLD_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# The fuzz targets link the same objects as the tests: every unit carries the fuzzer's coverage
# instrumentation, which the sanitizer runtime answers with no-ops in the other programs.
if(VLD_BUILD_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
  add_custom_target(fuzz_all)
  # The fuzz targets the build makes, one a line: scripts/fuzz.sh runs them all or fails.
  file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/fuzz-targets.txt"
       CONTENT "$<JOIN:$<TARGET_PROPERTY:fuzz_all,MANUALLY_ADDED_DEPENDENCIES>,\n>\n")
endif()

install(DIRECTORY DESTINATION exe.logs)
install(DIRECTORY DESTINATION CmpSym)

# vld_public_headers(<folder> <header> ...): headers (relative to the folder) that library users
# include: installed under include/ and copied to the staging tree's include/, alike.
function(vld_public_headers folder)
  foreach(header IN LISTS ARGN)
    get_filename_component(sub "${header}" DIRECTORY)
    install(FILES "${folder}/${header}" DESTINATION "include/${sub}")
    configure_file("${folder}/${header}" "${VLD_STAGE}/include/${header}" COPYONLY)
  endforeach()
endfunction()

# vld_library(<name> SHARED|STATIC|MODULE SOURCES ... [LIBS ...] [PUBLIC_INCLUDE <dir>] [DELIVERABLE]
#             [INTERNAL_HEADERS <header> ...] [PC_DESCRIPTION <text>] [PC_REQUIRES <module> ...]
#             [PC_LIBS <library> ...])
# DELIVERABLE: one of the system's own libraries; its file carries its own name with no
# "lib" prefix (KTco.so), as the system's libraries are loaded and logged by that name. A
# shared deliverable's headers (all of PUBLIC_INCLUDE but the INTERNAL_HEADERS) are its
# interface: installed, with a pkg-config file lib64/pkgconfig/<name>.pc that gives the include
# folder, the library file and the run path; PC_LIBS are the project's shared libraries whose
# functions its headers have users call (vld_com for VARIANT and BSTR), which the linker must
# be given too. Other libraries' headers stay in the source tree.
function(vld_library name kind)
  cmake_parse_arguments(A "DELIVERABLE;PC_LINK_ALWAYS" "PUBLIC_INCLUDE;PC_DESCRIPTION" "SOURCES;LIBS;PRIVATE_LIBS;INTERNAL_HEADERS;PC_REQUIRES;PC_LIBS" ${ARGN})
  add_library(${name} ${kind} ${A_SOURCES})
  if(A_PUBLIC_INCLUDE)
    target_include_directories(${name} PUBLIC "$<BUILD_INTERFACE:${A_PUBLIC_INCLUDE}>"
                                              "$<INSTALL_INTERFACE:include>")
  endif()
  if(A_PUBLIC_INCLUDE AND A_DELIVERABLE AND kind STREQUAL "SHARED")
    file(GLOB_RECURSE headers RELATIVE "${A_PUBLIC_INCLUDE}" CONFIGURE_DEPENDS "${A_PUBLIC_INCLUDE}/*.h")
    if(A_INTERNAL_HEADERS)
      list(REMOVE_ITEM headers ${A_INTERNAL_HEADERS})
    endif()
    vld_public_headers("${A_PUBLIC_INCLUDE}" ${headers})
    vld_pkg_config(${name} "${A_PC_DESCRIPTION}" "${A_PC_REQUIRES}" "${A_PC_LIBS}" ${A_PC_LINK_ALWAYS})
  endif()
  target_link_libraries(${name} PUBLIC vld_export ${A_LIBS} PRIVATE ${A_PRIVATE_LIBS})
  if(A_DELIVERABLE)
    set_target_properties(${name} PROPERTIES PREFIX "")
  endif()
  if(NOT kind STREQUAL "STATIC")
    install(TARGETS ${name} LIBRARY DESTINATION ${VLD_LIBDIR} RUNTIME DESTINATION bin)
  endif()
endfunction()

# vld_pkg_config(<name> <description> <requires> <libs> [<link always>]): the library's pkg-config
# file, staged and installed alike. Its paths are taken from the file's own place, so the tree may
# be installed under any prefix or moved. The library keeps its own file name (no "lib" prefix),
# which the linker is given whole. A library a host may need for what its loading does alone (the
# classes it enters into a registry, reached by name) is linked whatever the linker's
# --as-needed says, which Debian's compilers turn on; the user's own setting holds for the rest.
function(vld_pkg_config name description requires libs)
  set(own "-l:${name}.so")
  if(ARGC GREATER 4 AND ARGV4)
    set(own "-Wl,--push-state,--no-as-needed -l:${name}.so -Wl,--pop-state")
  endif()
  if(NOT description)
    set(description "${name}, a library of the VLD host software")
  endif()
  string(REPLACE ";" ", " requires "${requires}")
  list(TRANSFORM libs PREPEND " -l")
  string(REPLACE ";" "" libs "${libs}")
  set(pc "${VLD_STAGE}/${VLD_LIBDIR}/pkgconfig/${name}.pc")
  file(WRITE "${pc}.new"
    "prefix=\${pcfiledir}/../..\n"
    "includedir=\${prefix}/include\n"
    "libdir=\${prefix}/${VLD_LIBDIR}\n"
    "\n"
    "Name: ${name}\n"
    "Description: ${description}\n"
    "Version: ${PROJECT_VERSION}\n"
    "Requires: ${requires}\n"
    "Cflags: -I\${includedir}\n"
    "Libs: -L\${libdir} ${own}${libs} -Wl,-rpath,\${libdir}\n")
  file(COPY_FILE "${pc}.new" "${pc}" ONLY_IF_DIFFERENT)
  file(REMOVE "${pc}.new")
  install(FILES "${pc}" DESTINATION "${VLD_LIBDIR}/pkgconfig")
endfunction()

# vld_program(<name> SOURCES ... [LIBS ...])
function(vld_program name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  # Every program starts through vld::StartProgram.
  target_link_libraries(${name} PRIVATE ${A_LIBS} vld_start)
  install(TARGETS ${name} RUNTIME DESTINATION bin)
endfunction()

# vld_compile_units(<target> <variable>): how many units the compiler is given for the target's
# C++ sources, which a unity build compiles a batch at a time.
function(vld_compile_units target var)
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.(cpp|cc|cxx)$")
  list(LENGTH sources units)
  get_target_property(unity ${target} UNITY_BUILD)
  get_target_property(batch ${target} UNITY_BUILD_BATCH_SIZE)
  if(unity AND units GREATER 0)
    if(batch GREATER 0)
      math(EXPR units "(${units} + ${batch} - 1) / ${batch}")
    else()
      set(units 1)
    endif()
  endif()
  set(${var} ${units} PARENT_SCOPE)
endfunction()

# vld_test(<name> SOURCES ... [LIBS ...] [ENV k=v ...] [NO_MAIN])
# Tests run from the staging tree (stage/tests) and never see the machine's own settings:
# both hives point at files under the build folder unless a test points them elsewhere.
# A test program runs as one process: starting it (the sanitizer runtime, Qt, the libraries'
# set-up) costs more than most of its cases.
# gtest's brief output names each failing case with what it printed, and nothing else; the
# report each program writes to test-results/ says which cases ran and which skipped
# (scripts/test-cases.py reads them).
function(vld_test name)
  if(NOT VLD_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "NO_MAIN" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  if(A_NO_MAIN)
    target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gmock GTest::gtest)
  else()
    target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gmock GTest::gtest_main)
  endif()
  # Warnings fail the programs users get, not their tests: GCC's optimising analyses see
  # through gtest's macros into paths no test takes.
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${VLD_STAGE}/tests"
                                           COMPILE_WARNING_AS_ERROR OFF)
  # A test's own units only drive the code under test: where the build optimises that code
  # (the GCC build runs the tests in the code users get), they may take a cheaper level, which
  # costs a fraction of -O3's compile time and none of its coverage.
  if(VLD_TEST_OPTIMIZATION)
    target_compile_options(${name} PRIVATE ${VLD_TEST_OPTIMIZATION})
  endif()
  # Most of a test unit's compile time is parsing the same headers (Qt, gtest, the code under
  # test) as its neighbours: compiled together, a program's units parse them once a batch.
  if(VLD_UNITY_TESTS)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
  endif()
  # gtest and gmock are most of what a test unit parses: a program compiled in several units
  # may parse them once. Making the header costs about two parses, so it pays from three
  # units on, and only with clang: GCC reads its own precompiled header slower than it parses
  # the two.
  vld_compile_units(${name} units)
  if(units GREATER 2 AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_precompile_headers(${name} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:<gtest/gtest.h$<ANGLE-R>>"
                              "$<$<COMPILE_LANGUAGE:CXX>:<gmock/gmock.h$<ANGLE-R>>")
    # Without its time stamp, the compiler cache can key a unit on the header it was given.
    target_compile_options(${name} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
  endif()
  # Only the fuzz targets read coverage: the test units are left uninstrumented.
  if(VLD_BUILD_FUZZ)
    target_compile_options(${name} PRIVATE -fno-sanitize=fuzzer-no-link)
  endif()
  # The user's data folder too: a program a test starts registers its desktop entry there. And
  # the user's configuration folder: Qt's file dialogs keep there the folder last shown, and
  # open the next one in it (so a user's last visit to /proc would reach a test's dialog).
  set(env "VLD_HKLM_FILE=${VLD_TESTENV}/HKLM.reg" "VLD_HKCU_FILE=${VLD_TESTENV}/HKCU.reg"
          "XDG_DATA_HOME=${VLD_TESTENV}/data" "XDG_CONFIG_HOME=${VLD_TESTENV}/config"
          "VLD_STAGE=${VLD_STAGE}" "QT_QPA_PLATFORM=offscreen" "ASAN_OPTIONS=detect_leaks=1"
          "UBSAN_OPTIONS=print_stacktrace=1" "GTEST_BRIEF=1"
          "GTEST_OUTPUT=xml:${CMAKE_BINARY_DIR}/test-results/${name}.xml" ${A_ENV})
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY "${VLD_TESTENV}")
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT 900)
endfunction()

# vld_library_user_test(<test> <source> <packages> <expected output> [<flag> ...]): a program (an
# example, or a test's host) built as a library user builds it, with what pkg-config says of the
# staging tree (whose include/ and pkg-config files are those the installation writes) and the
# flags, and run.
function(vld_library_user_test name source packages expected)
  if(NOT VLD_BUILD_TESTS)
    return()
  endif()
  # Debian's g++ links with --as-needed, as the README's host build does, whichever compiler
  # built the tree.
  set(user_flags -Wl,--as-needed ${ARGN})
  if(VLD_SANITIZE)
    # The staged libraries carry the sanitizers, so the program must too.
    list(APPEND user_flags "-fsanitize=address,undefined")
  endif()
  string(REPLACE ";" " " user_flags "${user_flags}")
  # It passes when it exits with status 0 and its output matches the expression. The program is
  # built in a scratch folder of its own run: a test run leaves the build it tests as it was.
  add_test(NAME ${name}
    COMMAND "${CMAKE_COMMAND}" "-DEXPECTED=${expected}" -P "${PROJECT_SOURCE_DIR}/cmake/run_expecting.cmake" --
            /usr/bin/env "ASAN_OPTIONS=detect_leaks=0" "VLD_HKLM_FILE=${VLD_TESTENV}/HKLM.reg"
            "VLD_HKCU_FILE=${VLD_TESTENV}/HKCU.reg" "XDG_CONFIG_HOME=${VLD_TESTENV}/config"
            "QT_QPA_PLATFORM=offscreen"
            sh "${PROJECT_SOURCE_DIR}/examples/signal_tone/tests/build-as-user.sh" "${VLD_STAGE}" "${CMAKE_CXX_COMPILER}"
            "${user_flags}" "${source}" "${packages}")
  set_tests_properties(${name} PROPERTIES TIMEOUT 300)
endfunction()

# vld_bench(<name> SOURCES ... [LIBS ...]): Google Benchmark program under stage/bench.
function(vld_bench name)
  if(NOT VLD_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} benchmark::benchmark)
  # paired.h: pairs timed in turn, and the machine facts printed with the figures.
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/bench/common")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${VLD_STAGE}/bench")
endfunction()

# vld_fuzz(<name> SOURCES ... [LIBS ...]): libFuzzer target under stage/fuzz, built only with
# VLD_BUILD_FUZZ (clang: the "dev" and "fuzz" presets). Its seed corpus, when there is one, sits
# in fuzz/corpus/<name>/.
function(vld_fuzz name)
  if(NOT VLD_BUILD_FUZZ)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${VLD_STAGE}/fuzz")
  add_dependencies(fuzz_all ${name})
endfunction()
include("${CMAKE_CURRENT_LIST_DIR}/EmbedResources.cmake")
