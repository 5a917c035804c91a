# Installing the program, and with ZOVA_PACKAGE the icons, the desktop entry
# and the .deb that CPack makes from them (scripts/package.sh).
include(GNUInstallDirs)

install(TARGETS zova-hoadon RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

option(ZOVA_PACKAGE "Make the icons, install the desktop entry and set up CPack" OFF)
if(NOT ZOVA_PACKAGE)
  return()
endif()

include(ZovaIcons)
zova_icons()

set(hicolor ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
foreach(size ${ZOVA_ICON_SIZES})
  install(FILES ${ZOVA_ICON_DIR}/${size}x${size}/zova-hoadon.png DESTINATION ${hicolor}/${size}x${size}/apps)
endforeach()
install(FILES ${ZOVA_ICON_SOURCE} DESTINATION ${hicolor}/scalable/apps)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/linux/zova-hoadon.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

file(STRINGS ${CMAKE_SOURCE_DIR}/VERSION zova_version LIMIT_COUNT 1)
string(STRIP "${zova_version}" zova_version)

set(ZOVA_PACKAGE_MAINTAINER "ZOVA Hóa Đơn maintainers <maintainers@zova.vn>"
    CACHE STRING "The Maintainer field of the .deb")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zova-hoadon)
set(CPACK_PACKAGE_VERSION ${zova_version})
set(CPACK_PACKAGE_VENDOR "Quillmar")
set(CPACK_PACKAGE_CONTACT "${ZOVA_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "archive of Vietnamese e-invoices / lưu trữ hóa đơn điện tử")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "ZOVA Hóa Đơn keeps a local archive of a Vietnamese business's electronic
invoices, purchase and sales, with their original XML files: it copies the
accounting server's invoice lists, downloads and checks the originals,
browses the archive offline and exports XLSX statements. Its interface is a
page shown in a browser window.

ZOVA Hóa Đơn lưu trữ hóa đơn điện tử mua vào và bán ra của doanh nghiệp trên
máy cùng tệp XML gốc: chép danh sách hóa đơn từ máy chủ kế toán, tải và kiểm
tra tệp gốc, xem kho khi không có mạng và xuất bảng kê XLSX. Giao diện là một
trang hiện trong cửa sổ trình duyệt.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZOVA_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window needs a browser; xdg-open reaches the desktop's default one.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "chromium | microsoft-edge-stable | google-chrome-stable, zenity")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
include(CPack)
