// An App over a fresh store file, with a signed-in identity and helpers to
// fill the archive, for the app's in-process tests; sampleIdentity() is also
// what the end-to-end tests leave in a program's store.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/command.h"
#include "core/records.h"
#include "http/http_message.h"
#include "store/store.h"
#include "support/scratch.h"

namespace zova::testing {

// User 7 with a download account "kho-12" and a company account "zova-3".
Identity sampleIdentity();

// Leaves a store file as an earlier run of the program would: sampleIdentity()
// remembered, `rows` as the March 2025 purchase list of its download account,
// and each of `originals` (row, file) stored.
void storeEarlierRun(const std::filesystem::path& storeFile, const std::vector<Invoice>& rows,
                     const std::vector<std::pair<Invoice, std::string>>& originals = {});

class AppFixture {
 public:
  AppFixture();

  // Runs one command as the front door does: under `mu`, with a fresh
  // response that stays readable in `response` until the next call. Calls
  // may come from several threads at once.
  Result<app::CommandAnswer> call(std::string_view name, const Input& in);

  // Remembers `id` in the store and in the App.
  void remember(const Identity& id);
  // Stores `rows` as the list of kind over [from, to] of the identity's
  // account `key`.
  void storeRows(std::string_view key, std::string_view kind, std::string_view from, std::string_view to,
                 const std::vector<Invoice>& rows);
  // Stores `bytes` as the original of `row` (checked like a download).
  void storeOriginal(std::string_view key, const Invoice& row, std::string_view bytes);
  Scope scopeOf(std::string_view key) const;

  ScratchFolder dir;
  std::unique_ptr<store::DB> db;
  std::unique_ptr<app::App> app;
  http::HttpRequest request;
  http::HttpResponse response;
};

}  // namespace zova::testing
