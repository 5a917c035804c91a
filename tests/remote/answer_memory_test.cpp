// The memory a server answer's decoding takes, counted by this program's
// own operator new (every allocation of the tree, its texts and lists; the
// JSON reader's small stack of its own is not among them): answers of 16 MiB
// in several shapes are either refused as invalid or decoded within four
// times their size.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "remote/envelope.h"
#include "remote/errors.h"
#include "remote/result_target.h"

namespace {

std::atomic<std::size_t> liveBytes{0};
std::atomic<std::size_t> peakBytes{0};
constexpr std::size_t kHeader = 16;  // keeps the block's size, and its alignment

void* countedAlloc(std::size_t n) {
  void* block = std::malloc(n + kHeader);
  if (block == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(block) = n;
  std::size_t now = liveBytes.fetch_add(n) + n;
  std::size_t seen = peakBytes.load();
  while (now > seen && !peakBytes.compare_exchange_weak(seen, now)) {
  }
  return static_cast<char*>(block) + kHeader;
}

void countedFree(void* p) noexcept {
  if (p == nullptr) return;
  char* block = static_cast<char*>(p) - kHeader;
  liveBytes.fetch_sub(*reinterpret_cast<std::size_t*>(block));
  std::free(block);
}

}  // namespace

void* operator new(std::size_t n) { return countedAlloc(n); }
void* operator new[](std::size_t n) { return countedAlloc(n); }
void operator delete(void* p) noexcept { countedFree(p); }
void operator delete[](void* p) noexcept { countedFree(p); }
void operator delete(void* p, std::size_t) noexcept { countedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { countedFree(p); }

namespace zova::remote {
namespace {

constexpr std::size_t kAnswerSize = std::size_t{16} << 20;

// {"jsonrpc":"2.0","id":1,"result":[item,item,…]} of about kAnswerSize bytes.
std::string answerOf(const std::string& item) {
  std::string out = R"({"jsonrpc":"2.0","id":1,"result":[)";
  out.reserve(kAnswerSize + item.size() + 4);
  while (out.size() < kAnswerSize) {
    out += item;
    out += ',';
  }
  out.back() = ']';
  return out + "}";
}

// One invoice record as the list query gets it.
std::string invoiceRecord() {
  return R"({"id":100001,"company_id":[12,"Công ty TNHH Thương mại Minh An"],"invoice_date":"2025-03-10",)"
         R"("direction":"purchase","seller_vat":"0101234567","buyer_vat":"0309876543-001",)"
         R"("seller_name":"Công ty CP Văn phòng phẩm Hồng Hà","buyer_name":"Công ty TNHH Thương mại Minh An",)"
         R"("template_code":"1","series":"C25TAA","invoice_number":"100001","currency_code":"VND",)"
         R"("invoice_code":"00A1B2C3D4E5F6","gdt_status":"1","raw_data":{"nbmst":"0101234567",)"
         R"("nbten":"Công ty CP Văn phòng phẩm Hồng Hà","nmmst":"0309876543-001",)"
         R"("nmten":"Công ty TNHH Thương mại Minh An","khmshdon":1,"khhdon":"C25TAA","shdon":100001,)"
         R"("tdlap":"2025-03-10T00:00:00","dvtte":"VND","tgtcthue":12500000,"tgtthue":1250000.00,)"
         R"("tgtttbso":13750000.50,"tthai":1,"mhdon":"00A1B2C3D4E5F6","gdt_source":"portal"}})";
}

TEST(AnswerMemory, SixteenMebibytesAreRefusedOrDecodedWithinFourTimesTheirSize) {
  struct {
    const char* shape;
    std::string item;
    bool decodes;  // whether the answer must decode (real answers do)
  } table[] = {
      {"small numbers", "0", false},
      {"nulls in small lists", "[null,null]", false},
      {"small objects", R"({"a":1})", false},
      {"texts just past a short string's buffer", R"("abcdefghijklmnop")", false},
      {"invoice records", invoiceRecord(), true},
      {"objects of one long text", R"({"note":")" + std::string(4000, 'x') + "\"}", true},
  };
  for (const auto& t : table) {
    const std::string body = answerOf(t.item);
    std::size_t before = liveBytes.load();
    peakBytes.store(before);
    std::vector<json::Value> records;
    Status decoded = [&]() -> Status {
      auto envelope = decodeEnvelope(body);
      if (!envelope) return fail(envelope.error());
      return readResult(std::move(*envelope->Result), records);
    }();
    std::size_t used = peakBytes.load() - before;
    EXPECT_LE(used, 4 * body.size()) << t.shape;
    if (t.decodes) {
      ASSERT_TRUE(decoded.has_value()) << t.shape << ": " << decoded.error().text();
      EXPECT_EQ(records.size(), body.size() / (t.item.size() + 1)) << t.shape;
    } else {
      ASSERT_FALSE(decoded.has_value()) << t.shape;
      EXPECT_EQ(decoded.error().text(), kInvalidAnswer) << t.shape;
    }
    std::printf("%-42s %5.2f x the answer's size%s\n", t.shape, static_cast<double>(used) / body.size(),
                decoded ? "" : " (refused)");
  }
}

}  // namespace
}  // namespace zova::remote
