# How every target of the project is declared and compiled:
#   kx_library(NAME [MODULE] SOURCES file... [DEPS target...] [OUTPUT_DIRECTORY dir])
#       a static library, DEPS linked publicly (no sources: an interface library); MODULE: a
#       loadable module (a preloaded test shim), DEPS linked privately
#   kx_program(NAME SOURCES file... [DEPS target...] [OUTPUT_DIRECTORY dir] [INSTALL dest]
#              [RUNTIME_AS_INSTALLED])   the C++ run-time linked as the installed programs link it
#   kx_target_options(TARGET)   warnings, sanitizers or fuzzing, and hardening of one target;
#                               both functions above call it, nothing sets them globally.
# Sources are listed by hand (scripts/check-layout fails on a .cpp that no list names), and the
# check at the end of the top-level CMakeLists.txt fails on a target made without these.

# Warnings are errors in the developers' builds only (the presets, CI): a user's or a
# distribution's build must not fail on a new compiler's new warning.
option(KXSETUP_WERROR "Treat compiler warnings as errors" OFF)
set(KX_SANITIZE "" CACHE STRING "Sanitizers for the whole build, e.g. address,undefined")
option(KX_FUZZ "Build the libFuzzer targets (clang only)" OFF)
if(KX_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "the fuzz targets need clang (CXX=clang++)")
endif()

# The programs are hardened as Debian builds its own: position-independent executables, full
# RELRO (relocations read-only, bound at start), the stack protector and FORTIFY. Flags that a
# distribution passes itself (CXXFLAGS, CPPFLAGS through CXXFLAGS) take precedence.
option(KXSETUP_HARDEN "Build hardened programs (PIE, full RELRO, stack protector, FORTIFY)" ON)
set(KX_FORTIFIED OFF)  # the programs have FORTIFY (the packaging tests read it)
set(kx_add_fortify OFF)
set(kx_add_stack_protector OFF)
if(KXSETUP_HARDEN)
  include(CheckPIESupported)
  check_pie_supported()
  if(NOT CMAKE_CXX_FLAGS MATCHES "-f(no-)?stack-protector")
    set(kx_add_stack_protector ON)
  endif()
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
    set(kx_add_fortify ON)
    set(KX_FORTIFIED ON)
  endif()
endif()

function(kx_target_options target)
  get_target_property(type ${target} TYPE)
  set_property(TARGET ${target} PROPERTY KX_DECLARED ON)
  if(type STREQUAL "INTERFACE_LIBRARY")
    return()
  endif()
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
  if(KXSETUP_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  # g++ 12 warns of overlapping copies inside libstdc++'s own inlined string code at -O3
  # ("literal" + std::string, string::insert), where no copy overlaps: a fault of that release.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
     AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
  # Start-up: nothing of ours is looked up by the dynamic loader (the programs export nothing;
  # a preloaded test module keeps its symbols), unused code and data are left out, libraries
  # not used are not loaded, and the loader's tables are the optimised ones.
  if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY)$")
    target_compile_options(${target} PRIVATE -fvisibility=hidden -fvisibility-inlines-hidden
                                             -ffunction-sections -fdata-sections)
  endif()
  if(type STREQUAL "EXECUTABLE")
    target_link_options(${target} PRIVATE LINKER:-O1 LINKER:--as-needed LINKER:--gc-sections)
  endif()
  if(KXSETUP_HARDEN)
    set_property(TARGET ${target} PROPERTY POSITION_INDEPENDENT_CODE ON)
    if(kx_add_stack_protector)
      target_compile_options(${target} PRIVATE -fstack-protector-strong)
    endif()
    if(kx_add_fortify)
      target_compile_definitions(${target} PRIVATE _FORTIFY_SOURCE=2)
    endif()
    if(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
      target_link_options(${target} PRIVATE LINKER:-z,relro LINKER:-z,now)
    endif()
  endif()
  if(KX_FUZZ)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link,address,undefined
                                             -fno-sanitize-recover=undefined)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
  if(KX_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=${KX_SANITIZE} -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=${KX_SANITIZE})
  endif()
endfunction()

function(kx_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "MODULE" "OUTPUT_DIRECTORY" "SOURCES;DEPS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "kx_library(${name}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(arg_MODULE)
    add_library(${name} MODULE ${arg_SOURCES})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${KX_GENERATED_DIR})
    target_link_libraries(${name} PRIVATE ${arg_DEPS})
  elseif(arg_SOURCES)
    add_library(${name} STATIC ${arg_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${KX_GENERATED_DIR})
    target_link_libraries(${name} PUBLIC ${arg_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR} ${KX_GENERATED_DIR})
    target_link_libraries(${name} INTERFACE ${arg_DEPS})
  endif()
  if(arg_OUTPUT_DIRECTORY)
    set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${arg_OUTPUT_DIRECTORY}
                                             ARCHIVE_OUTPUT_DIRECTORY ${arg_OUTPUT_DIRECTORY})
  endif()
  kx_target_options(${name})
endfunction()

# The installed programs carry the C++ run-time (libstdc++ and libgcc) inside them: the dynamic
# loader then maps two libraries fewer and binds none of libstdc++'s own symbols, which was half
# of every start's instructions. A distribution that wants the shared run-time configures with
# -DKXSETUP_STATIC_LIBSTDCXX=OFF (the programs are the same otherwise). Off by itself with the
# sanitizers, the fuzz targets and libc++, and where no static libstdc++ is installed.
option(KXSETUP_STATIC_LIBSTDCXX "Link libstdc++ and libgcc statically into the installed programs" ON)
set(kx_static_cxx OFF)
set(kx_plain_runtime OFF)  # g++ or clang++ with libstdc++, no sanitizer runtimes
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT CMAKE_CXX_FLAGS MATCHES "-stdlib=libc\\+\\+"
   AND NOT KX_SANITIZE AND NOT KX_FUZZ)
  set(kx_plain_runtime ON)
endif()
if(KXSETUP_STATIC_LIBSTDCXX AND kx_plain_runtime)
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_LINK_OPTIONS -static-libstdc++ -static-libgcc)
  check_cxx_source_compiles("#include <string>\nint main(int c, char**) { return std::to_string(c).size(); }"
                            KX_HAVE_STATIC_LIBSTDCXX)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(KX_HAVE_STATIC_LIBSTDCXX)
    set(kx_static_cxx ON)
  else()
    message(STATUS "no static libstdc++ to link: the programs use the shared one")
  endif()
endif()

# Otherwise the C++ library first among a program's shared libraries: the dynamic loader looks
# each of its own many symbols up along that list, so it finds them one library sooner (some
# 70,000 fewer instructions at every start). Sanitizer runtimes want to come first themselves.
set(kx_first_libraries)
if(kx_plain_runtime)
  set(kx_first_libraries stdc++)
endif()

function(kx_program name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "RUNTIME_AS_INSTALLED" "OUTPUT_DIRECTORY;INSTALL" "SOURCES;DEPS")
  if(arg_UNPARSED_ARGUMENTS OR NOT arg_SOURCES)
    message(FATAL_ERROR "kx_program(${name}): SOURCES needed; unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  add_executable(${name} ${arg_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${KX_GENERATED_DIR})
  if((arg_INSTALL OR arg_RUNTIME_AS_INSTALLED) AND kx_static_cxx)
    target_link_options(${name} PRIVATE -static-libstdc++ -static-libgcc)
    target_link_libraries(${name} PRIVATE ${arg_DEPS})
  else()
    target_link_libraries(${name} PRIVATE ${kx_first_libraries} ${arg_DEPS})
  endif()
  if(arg_OUTPUT_DIRECTORY)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${arg_OUTPUT_DIRECTORY})
  endif()
  if(arg_INSTALL)
    install(TARGETS ${name} RUNTIME DESTINATION ${arg_INSTALL})
  endif()
  kx_target_options(${name})
endfunction()

# kx_check_declared(): fails the configuration on a library or program of this project made
# without kx_library/kx_program/kx_target_options, which would miss the options above.
function(kx_check_declared)
  set(dirs ${PROJECT_SOURCE_DIR})
  set(missed)
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t IN LISTS targets)
      get_target_property(type ${t} TYPE)
      get_target_property(declared ${t} KX_DECLARED)
      if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|INTERFACE_LIBRARY)$"
         AND NOT declared)
        list(APPEND missed ${t})
      endif()
    endforeach()
  endwhile()
  if(missed)
    message(FATAL_ERROR "targets made without kx_library/kx_program (cmake/KxTargets.cmake): ${missed}")
  endif()
endfunction()
