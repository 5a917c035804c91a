# zova_windows_manifest(<target>): embeds the application manifest (UTF-8
# code page, Windows 10 and later, no elevation) into a Windows executable;
# nothing elsewhere. Every executable gets it, the tests included, so that
# they run with the same code page as the program.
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
