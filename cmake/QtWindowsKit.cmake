# The window for Windows links the static Qt kit that scripts/qt-windows-kit.sh builds from
# Debian's qt6-base source; the build machine's own Qt tools (moc, rcc, uic) serve the build.
set(ETHCONF_QT_KIT "$ENV{ETHCONF_QT_KIT}" CACHE PATH
    "The static Qt kit for Windows (the last line scripts/qt-windows-kit.sh prints)")
# A kit named in the environment wins over the one the cache remembers: a changed recipe builds
# a kit in a new folder.
if(DEFINED ENV{ETHCONF_QT_KIT} AND NOT "$ENV{ETHCONF_QT_KIT}" STREQUAL "${ETHCONF_QT_KIT}")
  set(ETHCONF_QT_KIT "$ENV{ETHCONF_QT_KIT}" CACHE PATH "" FORCE)
endif()
if(NOT EXISTS "${ETHCONF_QT_KIT}/lib/cmake/Qt6/Qt6Config.cmake")
  message(FATAL_ERROR
    "The window for Windows needs the Qt kit that scripts/qt-windows-kit.sh builds; give its "
    "folder as ETHCONF_QT_KIT (environment or cache), or configure with -DETHCONF_GUI=OFF to "
    "build the command-line tool and the libraries only.")
endif()
list(APPEND CMAKE_FIND_ROOT_PATH "${ETHCONF_QT_KIT}")
set(QT_HOST_PATH /usr CACHE PATH "The build machine's Qt, whose tools the kit uses")
# Debian keeps the host Qt's CMake packages in its multiarch folder.
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")
