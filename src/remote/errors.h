// The accounting-server client's fixed error values and messages.
//
// The three classes below are made once for the whole program; callers tell
// them apart by identity (errorIs), never by text. A wrapped error counts as
// the error it wraps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"

namespace zova::remote {

extern const ErrorClass kSessionExpired;
extern const ErrorClass kRateLimited;
extern const ErrorClass kNoConnection;

// "Phiên ZOVA đã hết hạn. Đăng nhập lại để tiếp tục."
extern const Error errSessionExpired;
// "ZOVA đang giới hạn truy cập. Vui lòng tải bù sau."
extern const Error errRateLimited;
// "Không kết nối được ZOVA. Kiểm tra mạng và thử lại."
extern const Error errNoConnection;

// True when `err` is, or wraps, the fixed error value `fixed`.
bool errorIs(const Error& err, const Error& fixed);

// Messages of the client that carry no error class.
inline constexpr std::string_view kInvalidAnswer = "Phản hồi ZOVA chưa hợp lệ. Vui lòng đăng nhập lại.";
inline constexpr std::string_view kNotConfirmed = "ZOVA chưa xác nhận tài khoản.";
inline constexpr std::string_view kSessionMismatch = "Phiên đăng nhập ZOVA không khớp tài khoản.";
inline constexpr std::string_view kCompanyRights = "Chưa xác định được quyền doanh nghiệp.";
inline constexpr std::string_view kOutOfScope = "ZOVA trả dữ liệu ngoài phạm vi đã chọn.";
inline constexpr std::string_view kFileTooLarge = "Tệp vượt giới hạn lưu 32 MiB.";

// "ZOVA trả về HTTP <status>. Kiểm tra phiên đăng nhập hoặc thử lại sau."
Error httpStatusError(long status);
// "Hóa đơn mã <id> thiếu định danh hoặc sai MST. Danh sách trên máy được giữ nguyên."
Error badInvoiceError(std::int64_t id);
// "ZOVA: " and the server's message cut to its first 500 characters.
Error serverError(std::string_view message);

// The first `limit` Unicode code points of UTF-8 text (an invalid byte
// counts as one).
std::string_view firstCodePoints(std::string_view text, std::size_t limit);

}  // namespace zova::remote
