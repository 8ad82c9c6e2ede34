# Header-only libraries (nlohmann-json, CLI11) for a cross build, taken from the build machine's
# Debian packages. Only their own folders are exposed, through links in the build tree: adding
# /usr/include itself would put the build machine's C library headers before the target's.
set(ETHCONF_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${ETHCONF_HOST_HEADERS}/include)

function(ethconf_host_header_library package folder target)
  if(NOT EXISTS /usr/include/${folder})
    return()
  endif()
  file(CREATE_LINK /usr/include/${folder} ${ETHCONF_HOST_HEADERS}/include/${folder} SYMBOLIC)
  # A package file of our own, so find_package() finds the library without the host's own
  # package file (which names /usr/include).
  set(config ${ETHCONF_HOST_HEADERS}/${package}/${package}Config.cmake)
  file(WRITE ${config}
    "if(NOT TARGET ${target})\n"
    "  add_library(${target} INTERFACE IMPORTED)\n"
    "  set_target_properties(${target} PROPERTIES\n"
    "    INTERFACE_INCLUDE_DIRECTORIES \"${ETHCONF_HOST_HEADERS}/include\")\n"
    "endif()\n")
  # The version check is the host package's own.
  file(GLOB version /usr/share/cmake/${package}/${package}ConfigVersion.cmake
       /usr/lib/cmake/${package}/${package}ConfigVersion.cmake)
  if(version)
    list(GET version 0 version)
    file(WRITE ${ETHCONF_HOST_HEADERS}/${package}/${package}ConfigVersion.cmake
         "include(\"${version}\")\n")
  endif()
  set(${package}_DIR ${ETHCONF_HOST_HEADERS}/${package} CACHE PATH "" FORCE)
endfunction()

ethconf_host_header_library(nlohmann_json nlohmann nlohmann_json::nlohmann_json)
ethconf_host_header_library(CLI11 CLI CLI11::CLI11)
# Also for code that includes the headers without naming a target.
include_directories(SYSTEM ${ETHCONF_HOST_HEADERS}/include)
