# Precompiled headers for the sanitized build (VLD_PRECOMPILE, the "dev" preset): much of what a
# unit of this tree compiles is the standard library and Qt. A target of several units parses
# them once, in a header of its own (the units' flags and definitions differ between targets).
# Every unit of the target then sees these headers, with Qt's keywords (slots, signals, emit),
# whether it includes them or not. The GCC build compiles every shipped unit without them, so a
# unit that forgets an include of its own still fails there.
set(VLD_PRECOMPILE_HEADER "${CMAKE_BINARY_DIR}/precompiled.h")
file(CONFIGURE OUTPUT "${VLD_PRECOMPILE_HEADER}" CONTENT [[
// The headers most units of a target include, parsed once per target.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>
#if defined(QT_WIDGETS_LIB)
#include <QtWidgets/QtWidgets>
#elif defined(QT_GUI_LIB)
#include <QtGui/QtGui>
#elif defined(QT_CORE_LIB)
#include <QtCore/QtCore>
#endif
]])

# vld_precompile(<directory>): every target under the folder compiled in at least three units (a
# precompiled header costs about two parses to make).
function(vld_precompile dir)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    vld_compile_units(${target} units)
    if(units LESS 3)
      continue()
    endif()
    target_precompile_headers(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${VLD_PRECOMPILE_HEADER}>")
    # Without its time stamp, the compiler cache can key a unit on the header it was given.
    target_compile_options(${target} PRIVATE "$<$<CXX_COMPILER_ID:Clang>:SHELL:-Xclang -fno-pch-timestamp>")
  endforeach()
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    vld_precompile("${sub}")
  endforeach()
endfunction()
