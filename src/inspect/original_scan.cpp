/*
 * Rejects empty or oversized files, then treats a file that starts with the zip local-header
 * signature as an archive and any other file as the invoice XML itself. Only a matching reading
 * sets Matched, the kind and the lines.
 */
#include "inspect/original_scan.h"

#include "inspect/invoice_xml.h"
#include "inspect/original_limits.h"
#include "inspect/zip_entries.h"

namespace zova::inspect {

Scan scanOriginal(std::string_view bytes, const Invoice& row) {
  if (bytes.empty() || bytes.size() > kMaxOriginalBytes) return Scan{Verdict::BadSize, {}, {}};
  Scan scan;
  // Once the signature matches, the file is only read as an archive: when no entry matches, the
  // result stays NoMatch and the bytes are never tried as XML.
  if (bytes.size() >= 4 && bytes.starts_with(std::string_view("PK\x03\x04", 4))) {
    bool found = acceptZipEntry(bytes, [&](std::string_view entry) {
      XMLReading reading = readInvoiceXML(entry, row);
      // Lines are taken only from the accepted entry; entries that did not match leave scan.lines
      // empty.
      if (reading.matched) scan.lines = std::move(reading.lines);
      return reading.matched;
    });
    if (found) {
      scan.verdict = Verdict::Matched;
      scan.kind = "zip";
    }
    return scan;
  }
  XMLReading reading = readInvoiceXML(bytes, row);
  if (reading.matched) {
    scan.verdict = Verdict::Matched;
    scan.kind = "xml";
    scan.lines = std::move(reading.lines);
  }
  return scan;
}

}  // namespace zova::inspect
