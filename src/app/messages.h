// The messages of command dispatch, as the page shows them, and the texts
// of the start-up error shown outside the page.
#pragma once

#include <string_view>

namespace zova::app {

inline constexpr std::string_view kBusy = "Chờ tác vụ hiện tại hoặc bấm Dừng.";
inline constexpr std::string_view kChooseAccount = "Hãy chọn doanh nghiệp thuộc tài khoản của bạn.";
inline constexpr std::string_view kBadRange = "Kỳ hoặc loại hóa đơn không hợp lệ.";
inline constexpr std::string_view kNoOriginal = "Chưa có XML trên máy. Hãy tải bù.";
inline constexpr std::string_view kUnknownCommand = "Chức năng không tồn tại.";

// The caption of the start-up error.
inline constexpr const char* kCaption = "ZOVA Hóa Đơn";
// When no browser stayed open: on the terminal, followed by the address;
// in the dialog, which never shows the address.
inline constexpr const char* kOpenByHand = "Hãy tự mở địa chỉ này trong trình duyệt: ";
inline constexpr const char* kAddressOnTerminal = "Địa chỉ để tự mở trong trình duyệt đã được in ra cửa sổ dòng lệnh.";

}  // namespace zova::app
