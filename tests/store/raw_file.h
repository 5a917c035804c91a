// Reads a store file's bytes directly, without the store's code, so tests
// can check the layout itself: metas, page headers and leaf elements.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "test_util.h"

namespace zova::store::testing {

struct RawMeta {
  std::uint32_t magic, version, pageSize, flags;
  std::uint64_t root, sequence, freelist, highWater, txid, checksum;
};

struct RawHeader {
  std::uint64_t id;
  std::uint16_t flags, count;
  std::uint32_t overflow;
};

struct RawEntry {
  std::uint32_t flags;
  std::string key;
  std::string value;
  std::uint64_t child;  // branch elements
};

inline std::uint64_t fnv1a(const std::uint8_t* p, std::size_t n) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ULL;
  return h;
}

class RawFile {
 public:
  explicit RawFile(std::vector<std::uint8_t> bytes, std::uint32_t pageSize) : b_(std::move(bytes)), p_(pageSize) {}
  static RawFile load(const std::string& path, std::uint32_t pageSize = 4096) { return RawFile(readBytes(path), pageSize); }

  const std::vector<std::uint8_t>& bytes() const { return b_; }
  std::vector<std::uint8_t>& bytes() { return b_; }
  std::uint32_t pageSize() const { return p_; }

  RawHeader header(std::uint64_t id) const { return headerAt(id * p_); }
  RawHeader headerAt(std::size_t at) const {
    return {field<std::uint64_t>(b_, at), field<std::uint16_t>(b_, at + 8), field<std::uint16_t>(b_, at + 10),
            field<std::uint32_t>(b_, at + 12)};
  }

  RawMeta meta(int page) const {
    std::size_t at = std::size_t{p_} * page + 16;
    return {field<std::uint32_t>(b_, at), field<std::uint32_t>(b_, at + 4), field<std::uint32_t>(b_, at + 8),
            field<std::uint32_t>(b_, at + 12), field<std::uint64_t>(b_, at + 16), field<std::uint64_t>(b_, at + 24),
            field<std::uint64_t>(b_, at + 32), field<std::uint64_t>(b_, at + 40), field<std::uint64_t>(b_, at + 48),
            field<std::uint64_t>(b_, at + 56)};
  }
  bool checksumOk(int page) const {
    std::size_t at = std::size_t{p_} * page + 16;
    return fnv1a(b_.data() + at, 56) == field<std::uint64_t>(b_, at + 56);
  }
  // Rewrites the checksum of a meta record after a test changed its fields.
  void fixChecksum(int page) {
    std::size_t at = std::size_t{p_} * page + 16;
    setField(b_, at + 56, fnv1a(b_.data() + at, 56));
  }
  RawMeta current() const {
    RawMeta a = meta(0), b = meta(1);
    return a.txid > b.txid ? a : b;
  }

  // Elements of a leaf or branch image starting at byte `at`.
  std::vector<RawEntry> entriesAt(std::size_t at) const {
    RawHeader h = headerAt(at);
    std::vector<RawEntry> out;
    for (std::size_t i = 0; i < h.count; ++i) {
      std::size_t e = at + 16 + i * 16;
      RawEntry r{};
      if (h.flags == 0x02) {
        r.flags = field<std::uint32_t>(b_, e);
        std::size_t k = e + field<std::uint32_t>(b_, e + 4);
        std::uint32_t ks = field<std::uint32_t>(b_, e + 8), vs = field<std::uint32_t>(b_, e + 12);
        r.key.assign(reinterpret_cast<const char*>(b_.data() + k), ks);
        r.value.assign(reinterpret_cast<const char*>(b_.data() + k + ks), vs);
      } else {
        std::size_t k = e + field<std::uint32_t>(b_, e);
        r.key.assign(reinterpret_cast<const char*>(b_.data() + k), field<std::uint32_t>(b_, e + 4));
        r.child = field<std::uint64_t>(b_, e + 8);
      }
      out.push_back(std::move(r));
    }
    return out;
  }
  std::vector<RawEntry> entries(std::uint64_t page) const { return entriesAt(page * p_); }

  // The leaf entry `key` in the tree rooted at page `root`.
  std::optional<RawEntry> find(std::uint64_t root, std::string_view key) const {
    for (int depth = 0; depth < 64; ++depth) {
      auto es = entries(root);
      if (header(root).flags == 0x02) {
        for (auto& e : es) {
          if (e.key == key) return e;
        }
        return std::nullopt;
      }
      std::uint64_t next = es.empty() ? 0 : es.front().child;
      for (auto& e : es) {
        if (e.key <= key) next = e.child;
      }
      root = next;
    }
    return std::nullopt;
  }

 private:
  std::vector<std::uint8_t> b_;
  std::uint32_t p_;
};

}  // namespace zova::store::testing
