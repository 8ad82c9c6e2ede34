# GoogleTest for a cross build: compiled from the sources Debian ships in /usr/src/googletest with
# the cross compiler, since the build machine's libraries are of no use to the target.
set(ETHCONF_GTEST_SOURCE /usr/src/googletest/googletest CACHE PATH "GoogleTest sources")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${ETHCONF_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# The test binaries cannot run at build time to list their cases, so each binary is one test,
# run through the emulator (wine). GoogleTest's own summary in the output gives the counts.
function(gtest_discover_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "PROPERTIES")
  add_test(NAME ${target} COMMAND ${target})
  if(arg_PROPERTIES)
    set_tests_properties(${target} PROPERTIES ${arg_PROPERTIES})
  endif()
endfunction()
