// The running program's single application record, shared by every task.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "app/job_counter.h"
#include "archive/archive.h"
#include "core/error.h"
#include "core/records.h"

namespace zova::remote {
class Remote;
}
namespace zova::store {
class DB;
}

namespace zova::app {

// The fields written only at start-up (archive, origin, token, host, stop)
// never change once serving has begun and are read without the lock; `jobs`
// synchronises itself; every other field is read and written only under `mu`.
struct App {
  explicit App(store::DB& db) : archive(db) {}

  archive::Archive archive;  // over the open store file
  std::string origin;        // the accounting server's HTTPS origin
  std::string token;         // the page token
  std::string host;          // "127.0.0.1:" + the listener's port
  JobCounter jobs;           // running sync jobs

  std::mutex mu;
  Identity id;                                     // the signed-in or remembered identity
  std::shared_ptr<remote::Remote> remote;          // the signed-in server client; null: offline
  Progress progress;                               // the current or last sync job's state
  std::function<void()> cancel;                    // cancels the running job; empty before any job
  std::function<void()> stop;                      // the stop operation (runs once, any task)
  bool stopping = false;                           // the stop operation has begun: no new job
  std::chrono::steady_clock::time_point lastSeen;  // last admitted API command
};

// Reads the remembered identity from the store and makes the record with a
// new page token and `lastSeen` now; nobody is signed in to the server.
Result<std::unique_ptr<App>> newApp(store::DB& db, std::string origin);

}  // namespace zova::app
