/*
 * Builds the App record over the store from the remembered identity and a new page token; if
 * either read fails, its error is returned and the record is dropped.
 */
#include "app/app.h"

#include "app/page_token.h"

namespace zova::app {

Result<std::unique_ptr<App>> newApp(store::DB& db, std::string origin) {
  auto app = std::make_unique<App>(db);
  auto remembered = app->archive.current();
  if (!remembered) return fail(remembered.error());
  auto token = newPageToken();
  if (!token) return fail(token.error());
  app->origin = std::move(origin);
  app->token = std::move(*token);
  app->id = std::move(*remembered);
  app->lastSeen = std::chrono::steady_clock::now();
  return app;
}

}  // namespace zova::app
