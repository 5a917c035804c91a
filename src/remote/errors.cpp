#include "remote/errors.h"

namespace zova::remote {

const ErrorClass kSessionExpired{"session expired"};
const ErrorClass kRateLimited{"rate limited"};
const ErrorClass kNoConnection{"no connection"};

const Error errSessionExpired{"Phiên ZOVA đã hết hạn. Đăng nhập lại để tiếp tục.", &kSessionExpired};
const Error errRateLimited{"ZOVA đang giới hạn truy cập. Vui lòng tải bù sau.", &kRateLimited};
const Error errNoConnection{"Không kết nối được ZOVA. Kiểm tra mạng và thử lại.", &kNoConnection};

bool errorIs(const Error& err, const Error& fixed) {
  return fixed.errorClass() != nullptr && err.is(*fixed.errorClass());
}

Error httpStatusError(long status) {
  return Error("ZOVA trả về HTTP " + std::to_string(status) +
               ". Kiểm tra phiên đăng nhập hoặc thử lại sau.");
}

Error badInvoiceError(std::int64_t id) {
  return Error("Hóa đơn mã " + std::to_string(id) +
               " thiếu định danh hoặc sai MST. Danh sách trên máy được giữ nguyên.");
}

Error serverError(std::string_view message) {
  return Error("ZOVA: " + std::string(firstCodePoints(message, 500)));
}

namespace {

// Length of the code point that starts at s[i]: its UTF-8 length when the
// lead byte and its continuation bytes are well formed, else 1.
std::size_t codePointLength(std::string_view s, std::size_t i) {
  auto c = static_cast<unsigned char>(s[i]);
  std::size_t n = c < 0x80 ? 1 : c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 1;
  if (n == 1 || i + n > s.size()) return 1;
  for (std::size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  return n;
}

}  // namespace

std::string_view firstCodePoints(std::string_view text, std::size_t limit) {
  std::size_t pos = 0;
  for (std::size_t count = 0; count < limit && pos < text.size(); ++count)
    pos += codePointLength(text, pos);
  return text.substr(0, pos);
}

}  // namespace zova::remote
