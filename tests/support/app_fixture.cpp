/*
 * Builds the archive state the app tests start from. sampleIdentity supplies the user, and
 * storeEarlierRun writes a store file through Archive directly (activate, then replace, then
 * saveOriginal), dropping the database when it returns. AppFixture opens a store in its own
 * scratch folder and builds an App over it. Its helpers write through the App's archive, and the
 * fixture sends commands through dispatch. Failed gtest assertions end only the helper they occur
 * in.
 */
#include "support/app_fixture.h"

#include <gtest/gtest.h>

#include <mutex>

#include "app/dispatch.h"
#include "archive/archive.h"

namespace zova::testing {

Identity sampleIdentity() {
  Identity id;
  id.UID = 7;
  id.Name = "Nguyễn Văn A";
  id.Accounts = {{"kho-12", "Công ty Kho", "0101234567", "kho", 12}, {"zova-3", "Công ty Sổ", "0309876543", "zova", 3}};
  return id;
}

void storeEarlierRun(const std::filesystem::path& storeFile, const std::vector<Invoice>& rows,
                     const std::vector<std::pair<Invoice, std::string>>& originals) {
  std::filesystem::create_directories(storeFile.parent_path());
  auto db = store::open(storeFile.string());
  ASSERT_TRUE(db.has_value()) << db.error().text();
  archive::Archive archive(**db);
  Identity id = sampleIdentity();
  auto activated = archive.activate(id);
  ASSERT_TRUE(activated.has_value()) << activated.error().text();
  // Rows and originals go to the identity's first account, "kho-12".
  Scope scope{id.UID, id.Accounts[0]};
  auto replaced = archive.replace(scope, "purchase", "2025-03-01", "2025-03-31", rows);
  ASSERT_TRUE(replaced.has_value()) << replaced.error().text();
  for (const auto& [row, file] : originals) {
    auto stored = archive.saveOriginal(scope, row, file);
    ASSERT_TRUE(stored.has_value()) << stored.error().text();
  }
}

AppFixture::AppFixture() {
  auto opened = store::open((dir / "hoa-don.db").string());
  // A constructor cannot return a Result, so a store or App that fails to open throws instead of
  // leaving the fixture half built.
  if (!opened) throw std::runtime_error(opened.error().text());
  db = std::move(*opened);
  auto made = app::newApp(*db, "https://zova.invalid");
  if (!made) throw std::runtime_error(made.error().text());
  app = std::move(*made);
}

Result<app::CommandAnswer> AppFixture::call(std::string_view name, const Input& in) {
  // Clearing response under the lock means it shows only this call's output until the next call.
  std::lock_guard lock(app->mu);
  response = http::HttpResponse();
  return app::dispatch(*app, response, request, {}, name, in);
}

void AppFixture::remember(const Identity& id) {
  // Activation runs before the lock is taken. Only the swap of app->id happens under mu.
  auto st = app->archive.activate(id);
  ASSERT_TRUE(st.has_value()) << st.error().text();
  std::lock_guard lock(app->mu);
  app->id = id;
}

// Searches the App's current identity, so it follows the latest remember().
Scope AppFixture::scopeOf(std::string_view key) const {
  for (const auto& account : app->id.Accounts) {
    if (account.Key == key) return Scope{app->id.UID, account};
  }
  throw std::runtime_error("no such account in the fixture's identity");
}

void AppFixture::storeRows(std::string_view key, std::string_view kind, std::string_view from, std::string_view to,
                           const std::vector<Invoice>& rows) {
  auto st = app->archive.replace(scopeOf(key), kind, from, to, rows);
  ASSERT_TRUE(st.has_value()) << st.error().text();
}

void AppFixture::storeOriginal(std::string_view key, const Invoice& row, std::string_view bytes) {
  auto st = app->archive.saveOriginal(scopeOf(key), row, bytes);
  ASSERT_TRUE(st.has_value()) << st.error().text();
}

}  // namespace zova::testing
