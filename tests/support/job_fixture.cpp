/*
 * Produces the JSON text a fake server loads and, for each ServerInvoice, the Invoice row the sync
 * job is expected to store. Both come from the same helpers, so number, seller, buyer and amounts
 * agree between them. rawDataOf and originalOf feed two record forms: documents of download
 * account 12 and invoices of company 3. RecordingHost is the JobHost side; it keeps the latest
 * Progress, the list of stages and a count of clearRemote calls under one mutex.
 */
#include "support/job_fixture.h"

#include "core/json.h"
#include "support/invoice_fixture.h"
#include "support/sample_invoice.h"

namespace zova::testing {
namespace {

// Returns the value as a JSON string literal, in the form json::appendString writes it.
std::string quoted(const std::string& s) {
  std::string out;
  json::appendString(out, s);
  return out;
}

// An invoice without its own number uses its id, so id 41 gives "41".
std::string numberOf(const ServerInvoice& inv) { return inv.number.empty() ? std::to_string(inv.id) : inv.number; }

// For a "sold" invoice the own company is the seller; any other kind makes it the buyer.
std::string sellerOf(const ServerInvoice& inv) { return inv.kind == "sold" ? kOwnTax : kPartnerTax; }
std::string buyerOf(const ServerInvoice& inv) { return inv.kind == "sold" ? kPartnerTax : kOwnTax; }

std::string originalOf(const ServerInvoice& inv) {
  InvoiceDoc doc;
  // Normally "000" plus the number, e.g. "00041". badOriginal puts in "999999" instead, so the XML
  // names another invoice than the raw data does.
  doc.number = inv.badOriginal ? "999999" : "000" + numberOf(inv);
  doc.series = "C25TAA";
  doc.templateNo = "1";
  doc.date = inv.date;
  doc.seller = sellerOf(inv);
  doc.buyer = buyerOf(inv);
  doc.lines = sampleLines();
  std::string xml = invoiceDocument(doc);
  if (!inv.zipped) return "\"original\":" + quoted(xml);
  // When zipped, the original is an object whose zip holds a readme and hd.xml with the XML text.
  return "\"original\":{\"zip\":{\"readme.txt\":\"x\",\"hd.xml\":" + quoted(xml) + "}}";
}

std::string rawDataOf(const ServerInvoice& inv) {
  // shdon is written bare, as a JSON number, so a number given to a ServerInvoice must be digits.
  // mhdon is "M" plus the id.
  return "{\"nbmst\":" + quoted(sellerOf(inv)) + ",\"nmmst\":" + quoted(buyerOf(inv)) +
         ",\"nbten\":\"Công ty Bán\",\"nmten\":\"Công ty Mua\",\"khmshdon\":1,\"khhdon\":\"C25TAA\","
         "\"shdon\":" +
         numberOf(inv) +
         ",\"dvtte\":\"VND\",\"tgtcthue\":100000,\"tgtthue\":8000,"
         "\"tgtttbso\":108000,\"tthai\":1,\"mhdon\":\"M" +
         std::to_string(inv.id) + "\"}";
}

std::string documentRecord(const ServerInvoice& inv) {
  std::string rec = "{\"id\":" + std::to_string(inv.id) + ",\"account_id\":12,\"kind\":" + quoted(inv.kind) +
                    ",\"document_date\":" + quoted(inv.date) + ",\"raw_data\":" + rawDataOf(inv) +
                    ",\"currency_code\":\"VND\",\"status\":\"\"," + originalOf(inv);
  // Only documents carry portal_only, and only when it is set.
  if (inv.portalOnly) rec += ",\"portal_only\":true";
  return rec + "}";
}

std::string invoiceRecord(const ServerInvoice& inv) {
  return "{\"id\":" + std::to_string(inv.id) + ",\"company_id\":3,\"direction\":" + quoted(inv.kind) +
         ",\"invoice_date\":" + quoted(inv.date) + ",\"raw_data\":" + rawDataOf(inv) + "," + originalOf(inv) + "}";
}

template <class F>
std::string listOf(const std::vector<ServerInvoice>& items, F record) {
  // A comma goes before every record but the first; once one record is added, out holds more than
  // "[".
  std::string out = "[";
  for (const auto& inv : items) {
    if (out.size() > 1) out += ",";
    out += record(inv);
  }
  return out + "]";
}

}  // namespace

Account downloadAccount() { return {"kho-12", "Công ty Minh An", kOwnTax, "kho", 12}; }
Account companyAccount() { return {"zova-3", "Công ty Minh An", kOwnTax, "zova", 3}; }

// The user (id 7) may use company 3 and download account 12, the same ids that documentRecord and
// invoiceRecord write.
std::string fixtureJSON(const ServerData& data) {
  return std::string("{\"users\":[{\"id\":7,\"login\":") + quoted(kServerLogin) + ",\"password\":" + quoted(kPassword) +
         ",\"name\":\"Kế Toán\",\"accounting\":true,\"company_ids\":[3],\"download_account_ids\":[12]}],"
         "\"download_accounts\":[{\"id\":12,\"name\":\"Công ty Minh An\",\"tax_code\":\"0101234567\"}],"
         "\"companies\":[{\"id\":3,\"name\":\"Công ty Minh An\",\"vat\":\"0101234567\"}],"
         "\"documents\":" +
         listOf(data.documents, documentRecord) + ",\"invoices\":" + listOf(data.invoices, invoiceRecord) + "}";
}

// The values of rawDataOf, as the job reads them.
Invoice rowOf(const ServerInvoice& inv) {
  // before, tax and total mirror tgtcthue, tgtthue and tgtttbso of rawDataOf. partner is the name
  // of the side other than the own company.
  return sampleInvoice({.id = inv.id,
                        .kind = inv.kind,
                        .date = inv.date,
                        .number = numberOf(inv),
                        .series = "C25TAA",
                        .templateNo = "1",
                        .seller = sellerOf(inv),
                        .buyer = buyerOf(inv),
                        .partner = inv.kind == "sold" ? "Công ty Mua" : "Công ty Bán",
                        .currency = "VND",
                        .before = "100000",
                        .tax = "8000",
                        .total = "108000",
                        .status = "Hóa đơn mới",
                        .code = "M" + std::to_string(inv.id)});
}

void RecordingHost::update(const sync::Change& change) {
  std::string changedTo;
  bool stageChanged = false;
  {
    std::lock_guard lock(mu_);
    // The change runs under the lock. A stage is appended only when it differs from the last one,
    // so reports A, A, B, A record [A, B, A].
    change(progress_);
    if (stages_.empty() || stages_.back() != progress_.Stage) {
      stages_.push_back(progress_.Stage);
      changedTo = progress_.Stage;
      stageChanged = true;
    }
  }
  // The callback runs after the lock is released, so it may call progress() or stages(), which
  // take the same mutex, without deadlocking.
  if (stageChanged && onStage) onStage(changedTo);
}

void RecordingHost::clearRemote() {
  std::lock_guard lock(mu_);
  ++cleared_;
}

Progress RecordingHost::progress() const {
  std::lock_guard lock(mu_);
  return progress_;
}

std::vector<std::string> RecordingHost::stages() const {
  std::lock_guard lock(mu_);
  return stages_;
}

int RecordingHost::remoteCleared() const {
  std::lock_guard lock(mu_);
  return cleared_;
}

}  // namespace zova::testing
