# The warnings of the project's own code: -Wall -Wextra always, and with KESTRANI_WERROR (off by
# default; scripts/test turns it on for every build it makes) -Werror as well.
#
# They go to the targets defined in the project's own folders only, not to the build as a whole:
# sources of others that the build compiles, such as GoogleTest in the Windows build
# (tests/CMakeLists.txt), are not ours to keep free of warnings. The top-level list calls
# kestrani_own_warnings() after every target is defined.
option(KESTRANI_WERROR "Treat warnings in the project's own code as errors" OFF)

set(KESTRANI_WARNINGS -Wall -Wextra)
if(KESTRANI_WERROR)
  list(APPEND KESTRANI_WARNINGS -Werror)
endif()
# With the sanitizers' instrumentation inlined, GCC's flow analysis takes Boost's optional inside
# Beast's HTTP parser for "maybe used uninitialized" (the same code is clean without them): the
# sanitizer builds leave that one warning out.
if(KESTRANI_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND KESTRANI_WARNINGS -Wno-maybe-uninitialized)
endif()

# Gives the warnings to every compiled target of DIRECTORY and of its subdirectories that lie in
# the source tree.
function(kestrani_own_warnings directory)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      target_compile_options(${target} PRIVATE ${KESTRANI_WARNINGS})
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    cmake_path(IS_PREFIX CMAKE_SOURCE_DIR "${subdirectory}" NORMALIZE ours)
    if(ours)
      kestrani_own_warnings(${subdirectory})
    endif()
  endforeach()
endfunction()
