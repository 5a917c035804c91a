// A bucket inside a transaction: its tree (pages of the snapshot, an inline
// page inside its parent's value, or nodes being changed) and the nested
// buckets opened through it.
#pragma once

#include <type_traits>
#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

#include "store/node.h"
#include "store/page_view.h"
#include "store/store.h"
#include "store/tx_impl.h"

namespace zova::store::detail {

// A tree position's container: a node being changed, or a page read in place.
struct Ref {
  Node* node = nullptr;
  PageView page;

  bool leaf() const { return node != nullptr ? node->leaf : page.isLeaf(); }
  std::size_t count() const { return node != nullptr ? node->inodes.size() : page.count(); }
};

struct Frame {
  Ref ref;
  std::size_t index = 0;
};
// The frames from the root to a leaf position. Trees never go deeper than
// kMaxTreeDepth, so the path lives in place, without allocation.
class Path {
 public:
  void clear() { size_ = 0; }
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  void push_back(const Frame& f) { frames()[size_++] = f; }
  void pop_back() { --size_; }
  Frame& back() { return frames()[size_ - 1]; }
  const Frame& back() const { return frames()[size_ - 1]; }
  Frame& operator[](std::size_t i) { return frames()[i]; }
  const Frame* begin() const { return frames(); }
  const Frame* end() const { return frames() + size_; }

 private:
  // Left uninitialised: only the first size_ frames are ever read.
  Frame* frames() { return reinterpret_cast<Frame*>(storage_); }
  const Frame* frames() const { return reinterpret_cast<const Frame*>(storage_); }
  static_assert(std::is_trivially_copyable_v<Frame> && std::is_trivially_destructible_v<Frame>);
  alignas(Frame) std::byte storage_[sizeof(Frame) * kMaxTreeDepth];
  std::size_t size_ = 0;
};

// Position of the first key >= key in a leaf page, or the child to follow
// in a branch page; false when a key lies outside the page.
bool searchPage(const PageView& page, std::string_view key, std::size_t& out);

// Reads a bucket value: its root page id and sequence, or the inline page.
bool parseBucketValue(std::string_view value, Pgid& root, std::uint64_t& sequence, PageView& inlinePage);

class BucketImpl final : public Bucket {
 public:
  BucketImpl(TxImpl& tx, BucketImpl* parent, std::string_view name, Pgid root, PageView inlinePage,
             std::uint64_t sequence);

  TxImpl& tx() const { return *tx_; }

  // Reading, shared by the writer's nodes and the snapshot's pages. Each
  // returns false after recording a fault on damage.
  bool rootRef(Ref& out) const;
  bool childRef(const Ref& branch, std::size_t i, Ref& out) const;
  bool entryAt(const Ref& leaf, std::size_t i, LeafEntry& out) const;
  // Descends towards key, filling path down to the leaf position of the
  // first key >= key. Returns whether that key equals key.
  bool locate(std::string_view key, Path& path) const;
  // The entry under key, without keeping the path; false when absent.
  bool find(std::string_view key, LeafEntry& out) const;

  Bucket* openBucket(std::string_view name);
  Result<Bucket*> createBucket(std::string_view name);
  std::optional<std::string_view> value(std::string_view key) const;
  Status putValue(std::string_view key, std::string_view value);
  Status remove(std::string_view key);

  // Commit: writes the changed trees of this bucket and of the buckets
  // opened below it. Afterwards root() and storedValue() describe them.
  Status spill();
  bool changed() const { return rootNode_ != nullptr; }
  Pgid rootPage() const { return rootPgid_; }
  std::string_view storedValue() const { return stored_; }

 private:
  // Goes from the root towards key, calling visit(ref, index) on every
  // level: in a branch the child followed, in the leaf the position of the
  // first key >= key. True when that key is key; out is then its entry.
  template <class Visit>
  bool descend(std::string_view key, LeafEntry& out, Visit visit) const;
  Status writable() const;
  Bucket* openChild(std::string_view name, std::string_view value);
  bool besideLoneLargeEntry(const Path& path) const;
  Status insertBeside(Path& path, std::string_view key, std::string_view value);
  Result<Node*> materializePath(Path& path);
  Node* materialize(const PageView& page, Node* parent);
  Result<Node*> childNode(Node* parent, std::size_t i);
  void markUnbalanced(Node* n);
  void afterInsert(Node* leaf, const Path& path);
  void splitNode(Node* n, bool append, bool cascade);
  std::vector<std::size_t> splitPoints(const Node& n, bool append) const;
  Status setBucketValue(std::string_view name, std::string_view value);
  Status rebalance();
  Status rebalanceNode(Node* n);
  void splitTree(Node* n);
  Pgid writeTree(Node* n);
  bool inlineable() const;

  TxImpl* tx_;
  BucketImpl* parent_;
  std::string_view name_;
  Pgid rootPgid_;        // 0 for an inline bucket
  PageView inlinePage_;  // the inline leaf when rootPgid_ is 0
  std::uint64_t sequence_;
  Node* rootNode_ = nullptr;
  std::vector<Node*> unbalanced_;
  std::map<std::string_view, BucketImpl*> children_;
  std::string_view stored_;  // the bucket's value after spill
};

template <class Visit>
bool BucketImpl::descend(std::string_view key, LeafEntry& out, Visit visit) const {
  Ref ref;
  if (!rootRef(ref)) return false;
  for (int depth = 0;; ++depth) {
    if (depth >= kMaxTreeDepth) {
      tx_->fault(corrupt("tree too deep"));
      return false;
    }
    std::size_t i = 0;
    if (ref.node != nullptr) {
      i = ref.node->leaf ? ref.node->lowerBound(key) : ref.node->route(key);
    } else if (!searchPage(ref.page, key, i)) {
      tx_->fault(corrupt("key outside its page"));
      return false;
    }
    visit(ref, i);
    if (ref.leaf()) return i < ref.count() && entryAt(ref, i, out) && out.key == key;
    if (ref.count() == 0) {
      tx_->fault(corrupt("empty branch page"));
      return false;
    }
    Ref child;
    if (!childRef(ref, i, child)) return false;
    ref = child;
  }
}

inline BucketImpl& impl(Bucket& b) { return static_cast<BucketImpl&>(b); }
inline const BucketImpl& impl(const Bucket& b) { return static_cast<const BucketImpl&>(b); }

}  // namespace zova::store::detail
