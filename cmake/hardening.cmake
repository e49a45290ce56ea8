# The hardening of the Linux build, for every target (ELF only: the Windows program keeps what
# mingw-w64 gives it, a relocatable image with ASLR and DEP):
#   -fstack-protector-strong  a canary in every function with an array or an address taken;
#   -fPIE                     position-independent code, so that every program, kestrani's static
#                             one too, can be loaded at a random address;
#   -D_FORTIFY_SOURCE=2       the C library's checked variants (*_chk) of the copying and
#                             formatting functions, when optimising (Release, RelWithDebInfo; the
#                             checks need the optimiser's object sizes). Not in the sanitizer and
#                             fuzz builds: the sanitizers check every access themselves, and the
#                             *_chk variants would hide those accesses from their interceptors;
#   -z relro -z now           relocations resolved at start and then made read-only.
# The Release build also maps the source and build directories to fixed names in everything it
# writes (__FILE__, debug information), so that the package does not depend on where it was built
# (scripts/test-package builds it twice, in two directories, and compares).

# The build directory is given last: inside the source tree, it is the longer match and wins.
add_compile_options($<$<CONFIG:Release>:-ffile-prefix-map=${CMAKE_SOURCE_DIR}=.>
                    $<$<CONFIG:Release>:-ffile-prefix-map=${CMAKE_BINARY_DIR}=build>)

if(WIN32)
  return()
endif()

add_compile_options(-fstack-protector-strong -fPIE)
set(KESTRANI_FORTIFY OFF)
if(NOT KESTRANI_SANITIZE AND NOT KESTRANI_FUZZ)
  set(KESTRANI_FORTIFY ON)
  # Undefined first: a compiler or CXXFLAGS that sets another level does not clash with this one.
  add_compile_options($<$<CONFIG:Release,RelWithDebInfo>:-U_FORTIFY_SOURCE>
                      $<$<CONFIG:Release,RelWithDebInfo>:-D_FORTIFY_SOURCE=2>)
endif()
add_link_options(-Wl,-z,relro,-z,now)
