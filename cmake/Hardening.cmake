# The hardening Debian builds its packages with: fortified libc calls, strong stack protection,
# a read-only relocation table resolved at start (full RELRO) and position-independent
# executables. It is on by default for optimised Linux builds without sanitizers, so the release
# build and its package get it while the debug, sanitizer and fuzz builds stay as they are.
# RELRO and PIE belong to ELF, so the Windows cross build is left out.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  return()
endif()

if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$" AND NOT ETHCONF_SANITIZE
   AND NOT ETHCONF_FUZZ)
  set(hardening_default ON)
else()
  set(hardening_default OFF)
endif()
option(ETHCONF_HARDENING "Build with Debian's hardening flags (needs optimisation)"
       ${hardening_default})

if(ETHCONF_HARDENING)
  # _FORTIFY_SOURCE checks only optimised code; glibc warns, and -Werror fails, without it.
  add_compile_definitions(_FORTIFY_SOURCE=2)
  add_compile_options(-fstack-protector-strong)
  add_link_options(LINKER:-z,relro,-z,now)
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
endif()
