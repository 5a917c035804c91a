// The commands that read the local archive: "list", "detail", "original".
#include <string>
#include <vector>

#include "app/attachment.h"
#include "app/command.h"
#include "app/messages.h"
#include "core/records_json.h"
#include "inspect/inspect.h"
#include "platform/large_pages.h"

namespace zova::app {
namespace {

const char* contentTypeOf(const std::string& kind) { return kind == "zip" ? "application/zip" : "application/xml"; }

std::string detailAnswer(const Invoice& row, const std::vector<Line>* lines) {
  json::Writer w;
  w.beginObject();
  w.key("invoice");
  writeJSON(w, row);
  w.key("lines");
  if (lines == nullptr) {
    w.beginArray().endArray();  // no original stored
  } else if (lines->empty()) {
    w.null();  // the original holds no line
  } else {
    w.beginArray();
    for (const auto& line : *lines) writeJSON(w, line);
    w.endArray();
  }
  w.endObject();
  return w.take();
}

enum class InvoiceRead { Detail, Original };

Result<CommandAnswer> readInvoice(CommandCall& call, InvoiceRead what) {
  auto doc = call.app.archive.document(call.scope, call.input.ID);
  if (!doc) return fail(doc.error());
  if (!doc->file) {
    if (what == InvoiceRead::Original) return fail(std::string(kNoOriginal));
    return detailAnswer(doc->row, nullptr);
  }
  auto found = inspect::inspectOriginal(*doc->file, doc->row);
  if (!found) return fail(found.error());
  if (what == InvoiceRead::Detail) return detailAnswer(doc->row, &found->lines);

  std::string name = "hoa-don-" + std::to_string(call.input.ID) + "." + found->kind;
  auto written = attachment(call.response, std::move(*doc->file), name, contentTypeOf(found->kind));
  if (!written) return fail(written.error());
  return CommandAnswer{};
}

// Room for a listing's answer besides its rows: {"rows":…,"updated":"…"}
// and the newline the front door adds.
constexpr std::size_t kListingEnvelope = 64;

}  // namespace

// The answer is written into room made once for the whole of it, so it is
// never copied while it grows; room never written to costs no memory.
Result<CommandAnswer> runList(CommandCall& call) {
  const Input& in = call.input;
  json::Writer w;
  w.beginObject();
  w.key("rows");
  auto makeRoom = [&](std::size_t rowsBytes) {
    w.out().reserve(w.out().size() + rowsBytes + kListingEnvelope);
    platform::preferLargePages(w.out().data(), w.out().capacity());
  };
  auto updated = call.app.archive.writeList(call.scope, in.Kind, in.From, in.To, w, makeRoom);
  if (!updated) return fail(updated.error());
  w.key("updated").string(*updated);
  w.endObject();
  return w.take();
}

Result<CommandAnswer> runDetail(CommandCall& call) { return readInvoice(call, InvoiceRead::Detail); }

Result<CommandAnswer> runOriginal(CommandCall& call) { return readInvoice(call, InvoiceRead::Original); }

}  // namespace zova::app
