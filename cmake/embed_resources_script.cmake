# Writes OUT: a source that registers the files of ENTRIES ("type|id|file" joined by "^^")
# in the resource store under MODULE. Run by vld_embed_resources.
string(REPLACE "^^" ";" entries "${ENTRIES}")
set(blocks "")
set(table "")
set(i 0)
foreach(e IN LISTS entries)
  string(REPLACE "|" ";" parts "${e}")
  list(GET parts 0 type)
  list(GET parts 1 id)
  list(GET parts 2 file)
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  if(size EQUAL 0)
    set(bytes "0")
  else()
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  endif()
  string(APPEND blocks "const BYTE kBlock${i}[] = {${bytes}};\n")
  string(APPEND table "    {kModule, \"${type}\", ${id}, kBlock${i}, ${size}},\n")
  math(EXPR i "${i} + 1")
endforeach()
file(WRITE "${OUT}.tmp" "// Made at build time from the module's resource files.
#include \"vld/diagram/resstore.h\"

namespace {

constexpr const char* kModule = \"${MODULE}\";
${blocks}
const vld::diagram::ResourceEntry kTable[] = {
${table}};

struct Registrar {
    Registrar() {
        vld::diagram::Resources().RegisterTable(kTable);
        vld::diagram::Resources().AddApplicationModule(kModule);
    }
} const registrar;

}  // namespace
")
execute_process(COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${OUT}.tmp" "${OUT}")
file(REMOVE "${OUT}.tmp")
