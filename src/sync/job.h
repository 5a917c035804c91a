// The sync job: refreshes one account's archived invoice list from the
// accounting server and fetches every missing original, reporting only
// through the program's shared Progress record.
#pragma once

#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/records.h"

namespace zova::archive {
class Archive;
}
namespace zova::remote {
class Remote;
}

namespace zova::sync {

// The stage texts of Progress::Stage. The "sync" command shows the first
// while it starts the job; the portal and download stages are followed by
// the month, or by the invoice's series " / " number; the job ends on one of
// the last four.
inline constexpr std::string_view kStageStarting = "Đang bắt đầu";
inline constexpr std::string_view kStagePortal = "Đang lấy danh sách từ cổng Thuế · ";
inline constexpr std::string_view kStageRefresh = "Đang đối chiếu danh sách trên ZOVA";
inline constexpr std::string_view kStageDownload = "Đang tải XML · ";
inline constexpr std::string_view kStageCancelled = "Đã dừng. Các tệp đã lưu vẫn có trong kho.";
inline constexpr std::string_view kStageFailed = "Đồng bộ thất bại";
inline constexpr std::string_view kStagePartial = "Hoàn tất một phần";
inline constexpr std::string_view kStageDone = "Đã hoàn tất";

// One small edit of the shared progress, applied under the program's lock.
using Change = std::function<void(Progress&)>;

// What the job needs from the running program. Both calls take the
// program's lock briefly; the job never holds it across a server request or
// a store transaction.
class JobHost {
 public:
  virtual ~JobHost() = default;
  // Applies `change` to the program's progress while holding its lock.
  virtual void update(const Change& change) = 0;
  // Drops the program's signed-in server client (the session has expired).
  virtual void clearRemote() = 0;
};

// A failure line: Failed += 1, and the line is kept while fewer than 10 are.
Change issue(std::string line);

// Whether a failure ends the job: the session-expired, rate-limited and
// no-connection classes. An expired session also signs the program off.
bool stopFor(const Error& err, JobHost& host);

// The job body. Runs to its end on the caller's thread and makes the final
// progress update (Running false, final Stage) however it ends. Uses Kind,
// From, To and Mode of `input`, already checked by the "sync" command.
void syncInvoices(std::stop_token stop, std::shared_ptr<remote::Remote> remote, Scope scope, Input input,
                  archive::Archive& archive, JobHost& host);

}  // namespace zova::sync
