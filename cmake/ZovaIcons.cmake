# The program's icons, made at build time from packaging/icon/zova-hoadon.svg
# by make_icons.py (rsvg-convert renders each size): PNGs of every size in
# ${ZOVA_ICON_DIR}/<N>x<N>/zova-hoadon.png and the Windows icon
# ${ZOVA_ICON_DIR}/zova-hoadon.ico, none kept in git.
#
# zova_icons(): adds the target zova-icons that makes them (once per build).
set(ZOVA_ICON_SOURCE ${CMAKE_SOURCE_DIR}/packaging/icon/zova-hoadon.svg)
set(ZOVA_ICON_DIR ${CMAKE_BINARY_DIR}/icons)
set(ZOVA_ICON_FILE ${ZOVA_ICON_DIR}/zova-hoadon.ico)
set(ZOVA_ICON_SIZES 16 32 48 64 128 256)

function(zova_icons)
  if(TARGET zova-icons)
    return()
  endif()
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  find_program(ZOVA_RSVG_CONVERT rsvg-convert REQUIRED)
  set(outputs ${ZOVA_ICON_FILE})
  foreach(size ${ZOVA_ICON_SIZES})
    list(APPEND outputs ${ZOVA_ICON_DIR}/${size}x${size}/zova-hoadon.png)
  endforeach()
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/packaging/icon/make_icons.py ${ZOVA_ICON_SOURCE} ${ZOVA_ICON_DIR}
    DEPENDS ${ZOVA_ICON_SOURCE} ${CMAKE_SOURCE_DIR}/packaging/icon/make_icons.py
    COMMENT "Making the icons from zova-hoadon.svg"
    VERBATIM)
  add_custom_target(zova-icons ALL DEPENDS ${outputs})
endfunction()
