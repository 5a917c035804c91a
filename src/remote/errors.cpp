/*
 * Defines the client's fixed errors, each tied to its own class object so that errorIs tells them
 * apart by identity. It also builds the messages that carry an HTTP status, an invoice id or a
 * server's text cut to 500 code points.
 */
#include "remote/errors.h"

#include <algorithm>

#include "core/unicode.h"

namespace zova::remote {

const ErrorClass kSessionExpired{"session expired"};
const ErrorClass kRateLimited{"rate limited"};
const ErrorClass kNoConnection{"no connection"};

const Error errSessionExpired{"Phiên ZOVA đã hết hạn. Đăng nhập lại để tiếp tục.", &kSessionExpired};
const Error errRateLimited{"ZOVA đang giới hạn truy cập. Vui lòng tải bù sau.", &kRateLimited};
const Error errNoConnection{"Không kết nối được ZOVA. Kiểm tra mạng và thử lại.", &kNoConnection};

bool errorIs(const Error& err, const Error& fixed) {
  // A fixed value without a class never matches.
  return fixed.errorClass() != nullptr && err.is(*fixed.errorClass());
}

Error httpStatusError(long status) {
  return Error("ZOVA trả về HTTP " + std::to_string(status) + ". Kiểm tra phiên đăng nhập hoặc thử lại sau.");
}

Error badInvoiceError(std::int64_t id) {
  return Error("Hóa đơn mã " + std::to_string(id) +
               " thiếu định danh hoặc sai MST. Danh sách trên máy được giữ nguyên.");
}

Error serverError(std::string_view message) { return Error("ZOVA: " + std::string(firstCodePoints(message, 500))); }

std::string_view firstCodePoints(std::string_view text, std::size_t limit) {
  std::size_t pos = 0;
  // Each step advances by at least one byte, so the loop always moves forward. Example: "aé" with
  // limit 1 gives "a", because é takes two bytes.
  for (std::size_t count = 0; count < limit && pos < text.size(); ++count)
    pos += std::max<std::size_t>(decodeUTF8(text, pos).length, 1);  // an invalid byte is one
  return text.substr(0, pos);
}

}  // namespace zova::remote
