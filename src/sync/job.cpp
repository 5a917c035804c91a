/*
 * Runs one invoice sync job over each kind (the input's own, or "purchase" then "sold"): it may
 * ask the server to pull months from the tax portal, then replaces the archived list with the
 * server's, then downloads originals for rows that lack them. Every report goes through
 * host_.update as a Change that edits Progress, and each failure becomes an issue line. stopFor
 * decides whether an error ends the whole job. The Next value each step returns steers the loop:
 * carryOn goes on, skipKind moves to the next kind, and end stops all kinds. finish runs last and
 * sets the final stage from the counters.
 */
#include "sync/job.h"

#include <exception>
#include <utility>
#include <vector>

#include "archive/archive.h"
#include "remote/errors.h"
#include "remote/remote.h"
#include "sync/months.h"

namespace zova::sync {

using archive::Archive;
using remote::Remote;

namespace {

// Only the first ten issue lines are kept, but Failed still counts every issue.
constexpr std::size_t kMaxErrorLines = 10;

Change setStage(std::string stage) {
  return [stage = std::move(stage)](Progress& p) { p.Stage = stage; };
}

// What a step leaves the job to do next.
enum class Next { carryOn, skipKind, end };

class Job {
 public:
  Job(std::stop_token stop, std::shared_ptr<Remote> remote, Scope scope, Input input, Archive& archive, JobHost& host)
      : stop_(std::move(stop)),
        remote_(std::move(remote)),
        scope_(std::move(scope)),
        input_(std::move(input)),
        archive_(archive),
        host_(host) {}

  void run() {
    try {
      for (const std::string& kind : kinds()) {
        if (processKind(kind) == Next::end) break;
      }
    } catch (const std::exception& e) {
      // Out of memory and the like: recorded, and the job still ends cleanly.
      host_.update(issue(e.what()));
    }
    finish();
  }

 private:
  std::vector<std::string> kinds() const {
    if (!input_.Kind.empty()) return {input_.Kind};
    return {"purchase", "sold"};
  }

  Next processKind(const std::string& kind) {
    if (stop_.stop_requested()) return Next::end;
    // Mode "source" pulls from the portal first. Any mode but "missing" refreshes the list. Every
    // mode ends with downloading missing originals.
    if (input_.Mode == "source" && pullFromPortal(kind) == Next::end) return Next::end;
    if (input_.Mode != "missing") {
      Next next = refreshList(kind);
      if (next != Next::carryOn) return next;
    }
    return downloadMissing(kind);
  }

  // Asks the server to fetch every month of the range from the tax portal,
  // with both query words.
  Next pullFromPortal(const std::string& kind) {
    for (const MonthStep& step : monthSteps(input_.From, input_.To)) {
      // Each month is pulled once per query word, so a range of three months makes six requests. A
      // failed pull is recorded and the loop moves on, unless stopFor ends the job.
      for (const char* word : {"query", "sco-query"}) {
        if (stop_.stop_requested()) return Next::end;
        host_.update(setStage(std::string(kStagePortal) + step.month));
        auto pulled = remote_->pullPortal(stop_, scope_.account, step.first, step.last, kind, word);
        if (!pulled) {
          host_.update(issue(step.month + " · " + word + " · " + pulled.error().text()));
          if (stopFor(pulled.error(), host_)) return Next::end;
          continue;
        }
        changed_ = true;
      }
    }
    return Next::carryOn;
  }

  // Replaces the archived list of this kind and range with the server's.
  Next refreshList(const std::string& kind) {
    host_.update(setStage(std::string(kStageRefresh)));
    auto fetched = remote_->rows(stop_, kind, input_.From, input_.To, scope_.account);
    if (!fetched) {
      host_.update(issue(fetched.error().text()));
      // An ordinary failure skips the rest of this kind, so no downloads are tried against a list
      // that could not be refreshed.
      return stopFor(fetched.error(), host_) ? Next::end : Next::skipKind;
    }
    // Checked after the fetch so that a job cancelled mid-request does not overwrite the archive.
    if (stop_.stop_requested()) return Next::end;
    if (auto st = archive_.replace(scope_, kind, input_.From, input_.To, *fetched); !st) {
      host_.update(issue(st.error().text()));
      return Next::end;
    }
    changed_ = true;
    return Next::carryOn;
  }

  // Downloads, checks and stores the original of every archived row of this
  // kind and range that has none yet.
  Next downloadMissing(const std::string& kind) {
    auto listed = archive_.list(scope_, kind, input_.From, input_.To);
    if (!listed) {
      host_.update(issue(listed.error().text()));
      return Next::end;
    }
    // Found counts every listed row, including rows that already have an original and are skipped
    // below.
    const auto found = static_cast<std::int64_t>(listed->rows.size());
    host_.update([found](Progress& p) { p.Found += found; });
    for (const Invoice& row : listed->rows) {
      if (stop_.stop_requested()) return Next::end;
      if (row.HasXML) continue;
      if (fetchOriginal(row) == Next::end) return Next::end;
    }
    return Next::carryOn;
  }

  Next fetchOriginal(const Invoice& row) {
    host_.update(setStage(std::string(kStageDownload) + row.Series + " / " + row.Number));
    Status stored;
    auto bytes = remote_->file(stop_, scope_.account, row);
    if (bytes) {
      stored = archive_.saveOriginal(scope_, row, *bytes);
    } else {
      stored = fail(bytes.error());
    }
    if (stored) {
      host_.update([](Progress& p) { p.Saved += 1; });
      return Next::carryOn;
    }
    // A request aborted by the cancellation is no failure of the invoice.
    if (stop_.stop_requested()) return Next::end;
    host_.update(issue(row.Series + "/" + row.Number + " · " + stored.error().text()));
    // A failed invoice is recorded and the next row is tried, unless the error is one that stops
    // the job.
    return stopFor(stored.error(), host_) ? Next::end : Next::carryOn;
  }

  void finish() {
    const bool cancelled = stop_.stop_requested();
    const bool changed = changed_;
    host_.update([cancelled, changed](Progress& p) {
      p.Running = false;
      if (cancelled) {
        p.Stage = kStageCancelled;
      } else if (p.Failed > 0 && !changed && p.Saved == 0) {
        p.Stage = kStageFailed;
      } else if (p.Failed > 0) {
        p.Stage = kStagePartial;
      } else {
        p.Stage = kStageDone;
      }
    });
  }

  std::stop_token stop_;
  std::shared_ptr<Remote> remote_;
  Scope scope_;
  Input input_;
  Archive& archive_;
  JobHost& host_;
  // Set once a tax-portal pull succeeded or a refreshed list was stored.
  bool changed_ = false;
};

}  // namespace

Change issue(std::string line) {
  return [line = std::move(line)](Progress& p) {
    p.Failed += 1;
    if (p.Errors.size() < kMaxErrorLines) p.Errors.push_back(line);
  };
}

// An expired session also clears the host's remote. Rate limiting and a lost connection end the
// job too, and every other error lets it carry on.
bool stopFor(const Error& err, JobHost& host) {
  if (remote::errorIs(err, remote::errSessionExpired)) {
    host.clearRemote();
    return true;
  }
  return remote::errorIs(err, remote::errRateLimited) || remote::errorIs(err, remote::errNoConnection);
}

void syncInvoices(std::stop_token stop, std::shared_ptr<Remote> remote, Scope scope, Input input, Archive& archive,
                  JobHost& host) {
  // The Job lives only for this call, and run returns only after finish has set the final stage.
  Job(std::move(stop), std::move(remote), std::move(scope), std::move(input), archive, host).run();
}

}  // namespace zova::sync
