# ethconf-cli for Windows carries SQLite inside: Debian ships no Windows build of it, so the
# amalgamation that scripts/sqlite-windows-source.sh makes from Debian's own source is compiled
# in, as one more static library.
set(ETHCONF_SQLITE_SOURCE "$ENV{ETHCONF_SQLITE_SOURCE}" CACHE PATH
    "The SQLite amalgamation for Windows (the last line scripts/sqlite-windows-source.sh prints)")
if(DEFINED ENV{ETHCONF_SQLITE_SOURCE} AND NOT "$ENV{ETHCONF_SQLITE_SOURCE}" STREQUAL
                                          "${ETHCONF_SQLITE_SOURCE}")
  set(ETHCONF_SQLITE_SOURCE "$ENV{ETHCONF_SQLITE_SOURCE}" CACHE PATH "" FORCE)
endif()
if(NOT EXISTS "${ETHCONF_SQLITE_SOURCE}/sqlite3.c")
  message(FATAL_ERROR
    "ethconf-cli for Windows needs the SQLite amalgamation that scripts/sqlite-windows-source.sh "
    "makes; give its folder as ETHCONF_SQLITE_SOURCE (environment or cache).")
endif()
enable_language(C)
add_library(ethconf_sqlite3 STATIC ${ETHCONF_SQLITE_SOURCE}/sqlite3.c)
target_include_directories(ethconf_sqlite3 SYSTEM PUBLIC ${ETHCONF_SQLITE_SOURCE})
# Thread-safe as Debian builds it; no loadable extensions, and no double-quoted strings taken as
# identifiers, which the station's statements never rely on.
target_compile_definitions(ethconf_sqlite3 PRIVATE SQLITE_THREADSAFE=1 SQLITE_OMIT_LOAD_EXTENSION
                                                   SQLITE_DQS=0)
add_library(SQLite::SQLite3 ALIAS ethconf_sqlite3)
