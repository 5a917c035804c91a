// Opening, closing and running transactions on a store.
#include <array>
#include <exception>
#include <limits>
#include <thread>

#include "store/bucket_impl.h"
#include "store/db_state.h"
#include "store/file.h"
#include "store/open_checks.h"
#include "store/tx_impl.h"

namespace zova::store {
namespace {

using namespace std::chrono_literals;
constexpr auto kLockRetry = 50ms;

// Takes the file lock, retrying every 50 ms until the time-out.
Status lockFile(File& file, std::chrono::milliseconds timeout) {
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    auto locked = file.tryLock();
    if (!locked) return fail(locked.error());
    if (*locked) return {};
    if (std::chrono::steady_clock::now() - start >= timeout - kLockRetry) {
      return fail(Error(kTimeout));
    }
    std::this_thread::sleep_for(kLockRetry);
  }
}

Error failure(const std::exception& e) { return Error(std::string("store: ") + e.what()); }

}  // namespace

DB::DB(std::unique_ptr<detail::DBState> state) : state_(std::move(state)) {}

DB::~DB() { (void)close(); }

Result<std::unique_ptr<DB>> open(const std::string& path, const Options& options) {
  try {
    // A passing hold on the file and the lock share one wait.
    auto start = std::chrono::steady_clock::now();
    auto file = openSystemFile(path, options.mode, options.lockTimeout);
    if (!file) return fail(file.error());
    if (options.wrapFile) *file = options.wrapFile(std::move(*file));
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    if (auto st = lockFile(**file, options.lockTimeout - waited); !st) return fail(st.error());

    auto state = std::make_unique<detail::DBState>();
    state->file = std::move(*file);
    if (auto st = detail::load(*state, options); !st) return fail(st.error());
    state->check.start(*state, {options.beforeFreelistCheck, options.writerWaitsForCheck});
    return std::make_unique<DB>(std::move(state));
  } catch (const std::exception& e) {
    return fail(failure(e));
  }
}

Status DB::view(const std::function<Status(Tx&)>& fn) {
  try {
    auto tx = detail::TxImpl::begin(*state_, false);
    if (!tx) return fail(tx.error());
    Status st = fn(**tx);
    // Damage met on the way is the cause of whatever fn made of it.
    if ((*tx)->error()) return fail(*(*tx)->error());
    return st;
  } catch (const std::exception& e) {
    return fail(failure(e));
  }
}

Status DB::update(const std::function<Status(Tx&)>& fn) {
  try {
    // Before the lock: the check commits a rebuilt freelist as the writer.
    if (auto st = state_->check.wait(); !st) return st;
    std::lock_guard writer(state_->writer);
    auto tx = detail::TxImpl::begin(*state_, true);
    if (!tx) return fail(tx.error());
    Status st = fn(**tx);
    if ((*tx)->error()) return fail(*(*tx)->error());
    if (!st) return st;
    return (*tx)->commit();
  } catch (const std::exception& e) {
    return fail(failure(e));
  }
}

Status DB::close() {
  state_->check.stop();
  std::lock_guard writer(state_->writer);
  std::unique_lock lock(state_->mu);
  state_->open = false;
  state_->readersGone.wait(lock, [&] { return state_->readers.empty(); });
  state_->mapping.reset();
  state_->file.reset();  // releases the lock
  return {};
}

}  // namespace zova::store
