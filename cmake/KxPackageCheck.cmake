# Read by cpack before it packs (CPACK_PROJECT_CONFIG_FILE). Without dpkg-shlibdeps, CPack's
# Debian generator would make a package that depends on no library at all.
cmake_policy(VERSION 3.25)
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(KX_CPACK_SHLIBDEPS dpkg-shlibdeps)
  if(NOT KX_CPACK_SHLIBDEPS)
    message(FATAL_ERROR "the Debian package needs dpkg-shlibdeps to work out its dependencies: "
                        "install dpkg-dev (scripts/install-deps does)")
  endif()
endif()
