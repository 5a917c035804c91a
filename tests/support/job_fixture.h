// A fake server's data for the sync job's tests, the app's sign-in tests and
// the sync benchmark, and a JobHost that records what the job reports.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/records.h"
#include "support/fake_accounting.h"
#include "sync/job.h"

namespace zova::testing {

// The fixture's user (kUser, kPassword of fake_accounting.h) and the two
// accounts it may work on.
inline constexpr std::int64_t kUID = 7;
inline constexpr const char* kOwnTax = "0101234567";
inline constexpr const char* kPartnerTax = "0400333333-002";
Account downloadAccount();  // "kho-12"
Account companyAccount();   // "zova-3"

// One invoice held by the fake server for one of the two accounts.
struct ServerInvoice {
  std::int64_t id = 0;
  std::string kind = "purchase";
  std::string date = "2025-01-20";
  std::string number;        // default: the id
  bool portalOnly = false;   // listed only after a tax-portal pull of its date
  bool badOriginal = false;  // the original names another invoice number
  bool zipped = false;       // the original comes inside a zip
};

struct ServerData {
  std::vector<ServerInvoice> documents;  // of the download account
  std::vector<ServerInvoice> invoices;   // of the company account
};

// The fixture text the fake server loads.
std::string fixtureJSON(const ServerData& data);

// The row the job stores for a server invoice.
Invoice rowOf(const ServerInvoice& inv);

// Records every progress change. `onStage` runs, outside the lock, each time
// the stage text changes: tests cancel the job from there.
class RecordingHost : public sync::JobHost {
 public:
  void update(const sync::Change& change) override;
  void clearRemote() override;

  Progress progress() const;
  std::vector<std::string> stages() const;
  int remoteCleared() const;

  std::function<void(const std::string& stage)> onStage;

 private:
  mutable std::mutex mu_;
  Progress progress_;
  std::vector<std::string> stages_;
  int cleared_ = 0;
};

}  // namespace zova::testing
