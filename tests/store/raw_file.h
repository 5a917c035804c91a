// Reads a store file's bytes directly, without the store's code, so tests
// can check the layout itself: metas, page headers and leaf elements.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/store_file.h"

namespace zova::store::testing {

// A meta record as it lies 16 bytes into page 0 or 1: four 32-bit words, then six 64-bit words.
// The checksum covers the 56 bytes before it.
struct RawMeta {
  std::uint32_t magic, version, pageSize, flags;
  std::uint64_t root, sequence, freelist, highWater, txid, checksum;
};

// The 16-byte page header: id at byte 0, flags at 8, element count at 10 and overflow page count
// at 12. The checker treats flags 0x01 as a branch and 0x02 as a leaf.
struct RawHeader {
  std::uint64_t id;
  std::uint16_t flags, count;
  std::uint32_t overflow;
};

// For leaf elements, flags, key, value and valueAt are filled. For branch elements, key and child
// are filled. Fields that do not apply stay zero or empty.
struct RawEntry {
  std::uint32_t flags;
  std::string key;
  std::string value;
  std::uint64_t child;  // branch elements
  std::size_t element;  // byte offsets in the image of the element and its value
  std::size_t valueAt;
};

// 64-bit FNV-1a: each byte is XORed in and then multiplied by the FNV prime. With n of zero it
// returns the offset basis unchanged.
inline std::uint64_t fnv1a(const std::uint8_t* p, std::size_t n) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ULL;
  return h;
}

// Holds a whole file image in memory. Every page sits at id times the page size. The mutable
// bytes() lets a test change fields in place and then call fixChecksum so the meta still verifies.
class RawFile {
 public:
  explicit RawFile(std::vector<std::uint8_t> bytes, std::uint32_t pageSize) : b_(std::move(bytes)), p_(pageSize) {}
  static RawFile load(const std::string& path, std::uint32_t pageSize = 4096) {
    return RawFile(readBytes(path), pageSize);
  }

  const std::vector<std::uint8_t>& bytes() const { return b_; }
  std::vector<std::uint8_t>& bytes() { return b_; }
  std::uint32_t pageSize() const { return p_; }

  // Page 3 of a 4096-byte layout starts at byte 12288.
  RawHeader header(std::uint64_t id) const { return headerAt(id * p_); }
  RawHeader headerAt(std::size_t at) const {
    return {field<std::uint64_t>(b_, at), field<std::uint16_t>(b_, at + 8), field<std::uint16_t>(b_, at + 10),
            field<std::uint32_t>(b_, at + 12)};
  }

  RawMeta meta(int page) const {
    // The meta follows the page header. For meta 1 with 4096-byte pages, that is byte 4112.
    std::size_t at = std::size_t{p_} * page + 16;
    return {field<std::uint32_t>(b_, at),      field<std::uint32_t>(b_, at + 4),  field<std::uint32_t>(b_, at + 8),
            field<std::uint32_t>(b_, at + 12), field<std::uint64_t>(b_, at + 16), field<std::uint64_t>(b_, at + 24),
            field<std::uint64_t>(b_, at + 32), field<std::uint64_t>(b_, at + 40), field<std::uint64_t>(b_, at + 48),
            field<std::uint64_t>(b_, at + 56)};
  }
  bool checksumOk(int page) const {
    std::size_t at = std::size_t{p_} * page + 16;
    // The sum runs over magic through txid (56 bytes) and is compared with the stored word that
    // follows them.
    return fnv1a(b_.data() + at, 56) == field<std::uint64_t>(b_, at + 56);
  }
  // Rewrites the checksum of a meta record after a test changed its fields.
  void fixChecksum(int page) {
    // Recomputes over the same 56 bytes that checksumOk reads, so the two agree after any field
    // edit.
    std::size_t at = std::size_t{p_} * page + 16;
    setField(b_, at + 56, fnv1a(b_.data() + at, 56));
  }
  // Picks by txid alone without checking either checksum. On equal txids, meta 1 wins.
  RawMeta current() const {
    RawMeta a = meta(0), b = meta(1);
    return a.txid > b.txid ? a : b;
  }

  // Elements of a leaf or branch image starting at byte `at`.
  std::vector<RawEntry> entriesAt(std::size_t at) const {
    // Elements are 16-byte records starting right after the header. Key offsets are relative to
    // each element's own start, not to the page.
    RawHeader h = headerAt(at);
    std::vector<RawEntry> out;
    for (std::size_t i = 0; i < h.count; ++i) {
      std::size_t e = at + 16 + i * 16;
      RawEntry r{};
      r.element = e;
      // A leaf element holds flags, key offset, key size and value size, and the value directly
      // follows the key. For example, an element at 5000 with offset 40 and key size 4 has its key
      // at 5040 and its value at 5044.
      if (h.flags == 0x02) {
        r.flags = field<std::uint32_t>(b_, e);
        std::size_t k = e + field<std::uint32_t>(b_, e + 4);
        std::uint32_t ks = field<std::uint32_t>(b_, e + 8), vs = field<std::uint32_t>(b_, e + 12);
        r.key.assign(reinterpret_cast<const char*>(b_.data() + k), ks);
        r.value.assign(reinterpret_cast<const char*>(b_.data() + k + ks), vs);
        r.valueAt = k + ks;
      } else {
        // A branch element holds key offset, key size and the 64-bit child page id.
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
    // Descends at most 64 levels and gives up with nullopt past that. In a branch it follows the
    // last element whose key is not greater than the one sought, falling back to the first child.
    // With branch keys "b" and "m", both "k" and "a" go to the child of "b". Leaves are searched
    // by exact match.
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

namespace zova::store::testing {

// Walks the whole file as the layout describes it and returns the first
// broken rule: every page below the high-water mark is reachable once or
// free once (no leaks, no sharing), keys ascend, branch keys are their
// child's first key, and nested buckets are inline exactly when they
// qualify.
class FileChecker {
 public:
  // Keeps a reference, so the RawFile must outlive the checker. Each check() call rebuilds the
  // page counts from scratch.
  explicit FileChecker(const RawFile& f) : f_(f) {}

  std::string check() {
    RawMeta m = f_.current();
    // Guards every later page read. With 4096-byte pages, a high-water mark of 10 needs at least
    // 40960 bytes.
    if (m.highWater * f_.pageSize() > f_.bytes().size()) return "file shorter than the high-water mark";
    // owner_ counts claims per page. The two meta pages are claimed up front, so a tree or
    // freelist naming page 0 or 1 is reported as used twice.
    owner_.assign(m.highWater, 0);
    owner_[0] = owner_[1] = 1;
    std::string err = tree(m.root, 0);
    if (!err.empty()) return err;
    if (m.freelist >= m.highWater) return "freelist outside the file";
    // The freelist page and its overflow pages are claimed themselves before the ids it lists.
    if (auto e = claim(m.freelist, f_.header(m.freelist).overflow); !e.empty()) return e;
    RawHeader h = f_.header(m.freelist);
    std::size_t at = m.freelist * f_.pageSize() + 16;
    std::uint64_t n = h.count;
    // A count of 0xFFFF means the real count is the first 8 bytes of the body, and the 8-byte ids
    // follow it.
    if (h.count == 0xFFFF) {
      n = field<std::uint64_t>(f_.bytes(), at);
      at += 8;
    }
    for (std::uint64_t i = 0; i < n; ++i) {
      auto id = field<std::uint64_t>(f_.bytes(), at + i * 8);
      if (auto e = claim(id, 0); !e.empty()) return "freelist: " + e;
    }
    // Runs only after the tree and the freelist have both claimed their pages, so any unclaimed
    // page counts as a leak.
    for (std::uint64_t id = 0; id < m.highWater; ++id) {
      if (owner_[id] == 0) return "page " + std::to_string(id) + " is neither used nor free";
    }
    return {};
  }

 private:
  // Claims the page and its overflow run. Id 5 with overflow 2 claims pages 5, 6 and 7. A second
  // claim on any of them fails.
  std::string claim(std::uint64_t id, std::uint32_t overflow) {
    for (std::uint64_t p = id; p <= id + overflow; ++p) {
      if (p >= owner_.size()) return "page " + std::to_string(p) + " beyond the high-water mark";
      if (owner_[p]++ != 0) return "page " + std::to_string(p) + " used twice";
    }
    return {};
  }

  // Checks a tree; `first` receives its first key.
  std::string tree(std::uint64_t id, int depth, std::string* first = nullptr) {
    // Caps recursion for both the main tree and nested bucket trees.
    if (depth > 32) return "tree too deep";
    RawHeader h = f_.header(id);
    if (h.id != id) return "page " + std::to_string(id) + " carries id " + std::to_string(h.id);
    if (auto e = claim(id, h.overflow); !e.empty()) return e;
    auto es = f_.entries(id);
    // Requires strictly ascending keys, so duplicate keys are also rejected.
    for (std::size_t i = 1; i < es.size(); ++i) {
      if (!(es[i - 1].key < es[i].key)) return "keys out of order in page " + std::to_string(id);
    }
    if (first && !es.empty()) *first = es.front().key;
    // Each child's first key must equal the branch element's key. The recursion reports it through
    // childFirst.
    if (h.flags == 0x01) {
      if (es.empty()) return "empty branch " + std::to_string(id);
      for (auto& e : es) {
        std::string childFirst;
        if (auto err = tree(e.child, depth + 1, &childFirst); !err.empty()) return err;
        if (childFirst != e.key) return "branch key differs from its child's first key in page " + std::to_string(id);
      }
      return {};
    }
    if (h.flags != 0x02) return "page " + std::to_string(id) + " is no tree page";
    return buckets(es, depth);
  }

  // Leaf elements with flags 1 are buckets whose value begins with a root page id. A root of 0
  // means an inline bucket: a page image starting 16 bytes into the value. Its size is 16 plus,
  // per element, 16 plus key plus value. It must stay within a quarter page (1024 for 4096) and
  // hold no bucket. A paged leaf root without nested buckets that fits that limit is reported as
  // one that should be inline.
  std::string buckets(const std::vector<RawEntry>& es, int depth) {
    for (auto& e : es) {
      if (e.flags != 1) continue;
      std::vector<std::uint8_t> v(e.value.begin(), e.value.end());
      auto root = field<std::uint64_t>(v, 0);
      if (root == 0) {
        RawFile image(std::vector<std::uint8_t>(v.begin() + 16, v.end()), f_.pageSize());
        auto inner = image.entriesAt(0);
        std::uint64_t size = 16;
        for (auto& x : inner) {
          size += 16 + x.key.size() + x.value.size();
          if (x.flags == 1) return "inline bucket " + e.key + " holds a bucket";
        }
        if (size > f_.pageSize() / 4) return "inline bucket " + e.key + " is too large";
        continue;
      }
      if (auto err = tree(root, depth + 1); !err.empty()) return err;
      if (f_.header(root).flags == 0x02) {
        auto inner = f_.entries(root);
        std::uint64_t size = 16;
        bool nested = false;
        for (auto& x : inner) {
          size += 16 + x.key.size() + x.value.size();
          nested |= x.flags == 1;
        }
        if (!nested && size <= f_.pageSize() / 4) return "bucket " + e.key + " has a page but qualifies as inline";
      }
    }
    return {};
  }

  const RawFile& f_;
  std::vector<int> owner_;
};

}  // namespace zova::store::testing
