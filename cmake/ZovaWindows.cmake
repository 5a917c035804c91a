# Resources of the Windows executables; nothing elsewhere.
#
# zova_windows_manifest(<target>): the application manifest (UTF-8 code
# page, Windows 10 and later, no elevation). Every executable gets it, the
# tests included, so that they run with the same code page as the program.
#
# zova_windows_version(<target>): the file's version resource, its numbers
# from the VERSION file.
#
# zova_windows_icon(<target>): the program's icon (cmake/ZovaIcons.cmake) as
# icon group 1, the one Explorer and a shortcut show for the file.
include(ZovaIcons)

function(zova_windows_manifest target)
  if(NOT WIN32)
    return()
  endif()
  set(rc ${CMAKE_BINARY_DIR}/generated/windows/manifest.rc)
  if(NOT EXISTS ${rc})
    set(ZOVA_MANIFEST_FILE ${CMAKE_SOURCE_DIR}/cmake/windows/zova.manifest)
    configure_file(${CMAKE_SOURCE_DIR}/cmake/windows/manifest.rc.in ${rc} @ONLY)
  endif()
  target_sources(${target} PRIVATE ${rc})
endfunction()

function(zova_windows_version target)
  if(NOT WIN32)
    return()
  endif()
  file(READ ${CMAKE_SOURCE_DIR}/VERSION version)
  string(STRIP "${version}" ZOVA_VERSION)
  if(NOT ZOVA_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
    message(FATAL_ERROR "VERSION is not major.minor.patch: '${ZOVA_VERSION}'")
  endif()
  set(ZOVA_VERSION_COMMAS "${CMAKE_MATCH_1},${CMAKE_MATCH_2},${CMAKE_MATCH_3},0")
  set(ZOVA_RESOURCE_NAME ${target})
  set(rc ${CMAKE_BINARY_DIR}/generated/windows/${target}-version.rc)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/windows/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()

function(zova_windows_icon target)
  if(NOT WIN32)
    return()
  endif()
  zova_icons()
  set(rc ${CMAKE_BINARY_DIR}/generated/windows/${target}-icon.rc)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/windows/icon.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  # windres reports no dependencies: the icon is named here.
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${ZOVA_ICON_FILE})
  add_dependencies(${target} zova-icons)
endfunction()
