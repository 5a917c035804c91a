// Syncing 10,000 purchase invoices with their originals from the fake
// accounting server, split into the server's share and our own:
//   SyncJob     the whole job (list refresh, 10,000 downloads, checks, stores)
//   ServerOnly  the same requests through the same client, nothing stored:
//               the time spent waiting for the server (and in the transport)
//   OwnWorkOnly the job's own work on already downloaded bytes: the list
//               replace and read back, 10,000 checks and stores, progress
// SyncJob minus ServerOnly is our share; OwnWorkOnly measures it on its own.
// The fake server scans its whole list on every request, so its share grows
// with the number of invoices; a real server would differ.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "archive/archive.h"
#include "fakeserver/fake_server.h"
#include "remote/remote.h"
#include "store/store.h"
#include "support/job_fixture.h"
#include "support/scratch.h"
#include "sync/job.h"

namespace {

using namespace zova;
using zova::archive::Archive;
using zova::remote::newRemote;
using zova::remote::Remote;
using zova::remote::RemoteOptions;
using namespace std::chrono_literals;

constexpr int kInvoices = 10000;
const char* const kFrom = "2025-01-01";
const char* const kTo = "2025-12-31";

// The App's side of the job: one lock, one progress record.
class PlainHost : public sync::JobHost {
 public:
  void update(const sync::Change& change) override {
    std::lock_guard lock(mu_);
    change(progress_);
  }
  void clearRemote() override {}
  Progress progress() {
    std::lock_guard lock(mu_);
    return progress_;
  }

 private:
  std::mutex mu_;
  Progress progress_;
};

std::vector<testing::ServerInvoice> invoices() {
  std::vector<testing::ServerInvoice> out;
  const auto first = std::chrono::sys_days(std::chrono::year{2025} / 1 / 1);
  for (int i = 0; i < kInvoices; ++i) {
    testing::ServerInvoice inv;
    inv.id = 1000 + i;
    std::chrono::year_month_day day{first + std::chrono::days(i % 365)};
    char date[16];
    std::snprintf(date, sizeof date, "%04d-%02u-%02u", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                  static_cast<unsigned>(day.day()));
    inv.date = date;
    inv.zipped = i % 10 == 0;
    out.push_back(inv);
  }
  return out;
}

// The fake server, holding the 10,000 invoices.
fake::FakeServer& server() {
  static const bool loaded = [] {
    testing::ServerData data;
    data.documents = invoices();
    auto st = testing::fakeServer().loadFixture(testing::fixtureJSON(data));
    if (!st) throw std::runtime_error(st.error().text());
    return true;
  }();
  (void)loaded;
  return testing::fakeServer();
}

std::shared_ptr<Remote> signedIn() {
  RemoteOptions options;
  options.CAFile = fake::caFile();
  auto remote = newRemote(server().origin(), options);
  if (auto who = remote->login({}, testing::kUser, testing::kPassword); !who) {
    throw std::runtime_error(who.error().text());
  }
  return remote;
}

// A new store file in a fresh temporary folder, removed afterwards.
struct FreshStore {
  FreshStore() {
    db = std::move(store::open(dir.file()).value());
    archive = std::make_unique<Archive>(*db);
  }
  ~FreshStore() {
    archive.reset();
    db.reset();
  }
  testing::ScratchFolder dir;
  std::unique_ptr<store::DB> db;
  std::unique_ptr<Archive> archive;
};

Input purchaseYear() {
  Input in;
  in.Kind = "purchase";
  in.From = kFrom;
  in.To = kTo;
  in.Mode = "sync";
  return in;
}

void BM_SyncJob(benchmark::State& state) {
  const Account account = testing::downloadAccount();
  for (auto _ : state) {
    state.PauseTiming();
    FreshStore fresh;
    auto remote = signedIn();
    PlainHost host;
    state.ResumeTiming();

    sync::syncInvoices({}, remote, Scope{testing::kUID, account}, purchaseYear(), *fresh.archive, host);

    state.PauseTiming();
    Progress p = host.progress();
    if (p.Saved != kInvoices || p.Failed != 0) state.SkipWithError(("job ended: " + p.Stage).c_str());
    state.ResumeTiming();
  }
  state.counters["invoices"] = kInvoices;
  state.counters["per_invoice"] =
      benchmark::Counter(kInvoices, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ServerOnly(benchmark::State& state) {
  const Account account = testing::downloadAccount();
  for (auto _ : state) {
    state.PauseTiming();
    auto remote = signedIn();
    state.ResumeTiming();

    auto rows = remote->rows({}, "purchase", kFrom, kTo, account);
    if (!rows || rows->size() != kInvoices) {
      state.SkipWithError("list");
      break;
    }
    for (const Invoice& row : *rows) {
      auto bytes = remote->file({}, account, row);
      if (!bytes) {
        state.SkipWithError(bytes.error().text().c_str());
        break;
      }
      benchmark::DoNotOptimize(bytes->data());
    }
  }
  state.counters["per_invoice"] =
      benchmark::Counter(kInvoices, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_OwnWorkOnly(benchmark::State& state) {
  const Account account = testing::downloadAccount();
  const Scope scope{testing::kUID, account};
  // Everything the server would send, fetched once beforehand.
  auto remote = signedIn();
  auto fetched = remote->rows({}, "purchase", kFrom, kTo, account).value();
  std::vector<std::string> files;
  files.reserve(fetched.size());
  for (const Invoice& row : fetched) files.push_back(remote->file({}, account, row).value());

  for (auto _ : state) {
    state.PauseTiming();
    FreshStore fresh;
    PlainHost host;
    state.ResumeTiming();

    // The job's steps with the server's answers already in hand.
    if (!fresh.archive->replace(scope, "purchase", kFrom, kTo, fetched)) state.SkipWithError("replace");
    auto listed = fresh.archive->list(scope, "purchase", kFrom, kTo);
    if (!listed) state.SkipWithError("list");
    std::unordered_map<std::int64_t, const std::string*> byID;
    for (std::size_t i = 0; i < fetched.size(); ++i) byID[fetched[i].ID] = &files[i];
    for (const Invoice& row : listed->rows) {
      host.update([&](Progress& p) { p.Stage = std::string(sync::kStageDownload) + row.Series + " / " + row.Number; });
      if (!fresh.archive->saveOriginal(scope, row, *byID[row.ID])) {
        state.SkipWithError("saveOriginal");
        break;
      }
      host.update([](Progress& p) { p.Saved += 1; });
    }
  }
  state.counters["per_invoice"] =
      benchmark::Counter(kInvoices, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_SyncJob)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ServerOnly)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_OwnWorkOnly)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
