// The messages of command dispatch, as the page shows them.
#pragma once

#include <string_view>

namespace zova::app {

inline constexpr std::string_view kBusy = "Chờ tác vụ hiện tại hoặc bấm Dừng.";
inline constexpr std::string_view kChooseAccount = "Hãy chọn doanh nghiệp thuộc tài khoản của bạn.";
inline constexpr std::string_view kBadRange = "Kỳ hoặc loại hóa đơn không hợp lệ.";
inline constexpr std::string_view kNoOriginal = "Chưa có XML trên máy. Hãy tải bù.";
inline constexpr std::string_view kUnknownCommand = "Chức năng không tồn tại.";

}  // namespace zova::app
