# Writes a C++ source that takes the address of every function console/console.h declares, so
# that a program of that source and the recording console alone links only when the recording
# console defines them all; the linker names each one it lacks ("undefined reference to").
#
#   cmake -DHEADER=console/console.h -DOUTPUT=console_functions.cpp -P console_functions.cmake
#
# The header is ours and plain: after the comments and the preprocessor lines it is a list of
# declarations, each ended by a semicolon. A declaration with a parameter list is a function; one
# without (a constant, a type name) takes no address. Anything this reading cannot take for
# either (a body, a class) stops the build, so that no function goes unchecked. Functions inside
# a namespace (not nested) are named with it.
file(READ "${HEADER}" text)
string(REGEX REPLACE "//[^\n]*" "" text "${text}")
string(REGEX REPLACE "(^|\n)[ \t]*#[^\n]*" "\\1" text "${text}")
while(text MATCHES "/\\*")
  string(FIND "${text}" "/*" start)
  string(SUBSTRING "${text}" ${start} -1 rest)
  string(FIND "${rest}" "*/" length)
  if(length LESS 0)
    message(FATAL_ERROR "${HEADER}: a comment that does not end")
  endif()
  math(EXPR after "${start} + ${length} + 2")
  string(SUBSTRING "${text}" 0 ${start} before)
  string(SUBSTRING "${text}" ${after} -1 rest)
  set(text "${before} ${rest}")
endwhile()
# A namespace becomes a statement of its own at each end, so that the functions inside it are
# named with it; the brace that closes it is the only closing brace without an opening one left.
string(REGEX REPLACE "namespace[ \t\r\n]+([A-Za-z_][A-Za-z_0-9]*)[ \t\r\n]*{" ";@namespace \\1;"
       text "${text}")
string(REPLACE "}" ";@end;" text "${text}")
if(text MATCHES "[{}]")
  message(FATAL_ERROR "${HEADER}: a body, a class or a namespace, which "
                      "${CMAKE_CURRENT_LIST_FILE} cannot read yet: teach it along with the header")
endif()
string(REGEX REPLACE "[ \t\r\n]+" " " text "${text}")
# Brackets would split CMake's list; the statements hold none that matter here.
string(REPLACE "[" "<" text "${text}")
string(REPLACE "]" ">" text "${text}")
string(REPLACE ";" "\n" text "${text}")
string(REGEX REPLACE "\n[ ]*$" "" text "${text}")
string(REPLACE "\n" ";" statements "${text}")

set(functions "")
set(scope "")
foreach(statement IN LISTS statements)
  string(STRIP "${statement}" statement)
  if(statement MATCHES "^@namespace (.+)$")
    set(scope "${CMAKE_MATCH_1}::")
    continue()
  elseif(statement STREQUAL "@end")
    set(scope "")
    continue()
  endif()
  if(statement STREQUAL "" OR NOT statement MATCHES "\\(")
    continue()
  endif()
  if(statement MATCHES "^[A-Za-z_0-9:<>*&, ]*[ *&]([A-Za-z_][A-Za-z_0-9]*) ?\\(")
    list(APPEND functions "${scope}${CMAKE_MATCH_1}")
  else()
    message(FATAL_ERROR "${HEADER}: cannot tell the function of \"${statement}\"; "
                        "teach ${CMAKE_CURRENT_LIST_FILE} along with the header")
  endif()
endforeach()
if(NOT functions)
  message(FATAL_ERROR "${HEADER}: no function found")
endif()

set(table "")
foreach(function IN LISTS functions)
  string(APPEND table "    reinterpret_cast<const void*>(&${function}),\n")
endforeach()
file(WRITE "${OUTPUT}"
"// Made from console/console.h by tests/app/console_functions.cmake: every function declared
// there, by its address. Linked with the recording console alone, so that the link fails, naming
// the function, for each one the recording console does not define.
#include \"console/console.h\"

extern const void* const kConsoleFunctions[];
const void* const kConsoleFunctions[] = {
${table}};

int main() {
  return kConsoleFunctions[0] == nullptr;
}
")
