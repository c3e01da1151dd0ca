# The programs are hardened as Debian builds its own: position-independent executables, full
# RELRO (relocations read-only, bound at start), the stack protector and FORTIFY. Flags that a
# distribution passes itself (CXXFLAGS, CPPFLAGS through CXXFLAGS) take precedence.
option(KXSETUP_HARDEN "Build hardened programs (PIE, full RELRO, stack protector, FORTIFY)" ON)
set(KX_FORTIFIED OFF)
if(KXSETUP_HARDEN)
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  if(NOT CMAKE_CXX_FLAGS MATCHES "-f(no-)?stack-protector")
    add_compile_options(-fstack-protector-strong)
  endif()
  add_link_options(LINKER:-z,relro LINKER:-z,now)
  # FORTIFY works only with the optimiser on (glibc warns otherwise), and the sanitizers check
  # the same calls their own way.
  string(TOUPPER "${CMAKE_BUILD_TYPE}" kx_type)
  set(kx_flags "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${kx_type}}")
  string(REGEX MATCHALL "(^| )-O[^ ]*" kx_levels "${kx_flags}")
  list(POP_BACK kx_levels kx_level)
  string(STRIP "${kx_level}" kx_level)
  if(kx_flags MATCHES "_FORTIFY_SOURCE")
    set(KX_FORTIFIED ON)
  elseif(kx_level AND NOT kx_level STREQUAL "-O0" AND NOT KX_SANITIZE AND NOT KX_FUZZ)
    add_compile_definitions(_FORTIFY_SOURCE=2)
    set(KX_FORTIFIED ON)
  endif()
endif()
