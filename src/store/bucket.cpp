// Bucket reads and the changes a write transaction makes to a bucket tree.
#include <algorithm>

#include "store/bucket_impl.h"
#include "store/cursor_impl.h"

namespace zova::store {
namespace detail {
namespace {

// The value of a new, empty nested bucket: header, then an empty leaf.
constexpr std::size_t kEmptyBucketSize = kBucketHeaderSize + kPageHeaderSize;

// Keys must be non-empty and at most kMaxKeySize bytes; createBucket applies the same rule to
// bucket names.
Status checkKey(std::string_view key) {
  if (key.empty()) return fail("key required");
  if (key.size() > kMaxKeySize) return fail("key too large");
  return {};
}

}  // namespace

// Binary search over a page's keys, failing only when a key cannot be read. In a leaf, out is the
// first index whose key is not less than key, so count() when all keys are smaller: the insert
// position. In a branch, out is the last child whose separator is not greater than key, clamped to
// 0: with separators "b" and "f", key "d" finds index 1 as the first greater key and gives 0, and
// key "a" also gives 0.
bool searchPage(const PageView& page, std::string_view key, std::size_t& out) {
  std::size_t lo = 0;
  std::size_t hi = page.count();
  if (page.isLeaf()) {
    while (lo < hi) {  // first key >= key
      std::size_t mid = lo + (hi - lo) / 2;
      std::string_view k;
      if (!page.key(mid, k)) return false;
      if (keyLess(k, key))
        lo = mid + 1;
      else
        hi = mid;
    }
    out = lo;
    return true;
  }
  while (lo < hi) {  // first key > key
    std::size_t mid = lo + (hi - lo) / 2;
    std::string_view k;
    if (!page.key(mid, k)) return false;
    if (keyLess(key, k))
      hi = mid;
    else
      lo = mid + 1;
  }
  out = lo == 0 ? 0 : lo - 1;
  return true;
}

// The header holds the root pgid and the sequence at fixed offsets. Root 0 means the tree is
// inline: the rest of the value must parse as a leaf page, else the value is rejected, as is one
// shorter than the header.
bool parseBucketValue(std::string_view value, Pgid& root, std::uint64_t& sequence, PageView& inlinePage) {
  if (value.size() < kBucketHeaderSize) return false;
  const auto* p = reinterpret_cast<const std::byte*>(value.data());
  root = load<std::uint64_t>(p + kBucketRootOffset);
  sequence = load<std::uint64_t>(p + kBucketSequenceOffset);
  if (root != 0) return true;
  return PageView::make(p + kBucketHeaderSize, value.size() - kBucketHeaderSize, inlinePage) && inlinePage.isLeaf();
}

BucketImpl::BucketImpl(TxImpl& tx, BucketImpl* parent, std::string_view name, Pgid root, PageView inlinePage,
                       std::uint64_t sequence)
    : tx_(&tx), parent_(parent), name_(name), rootPgid_(root), inlinePage_(inlinePage), sequence_(sequence) {}

// A root node made in this transaction is used first, then the inline page, and only then the page
// of rootPgid_ read through the transaction.
bool BucketImpl::rootRef(Ref& out) const {
  if (rootNode_ != nullptr) {
    out = {rootNode_, {}};
    return true;
  }
  if (rootPgid_ == 0) {
    out = {nullptr, inlinePage_};
    return true;
  }
  out.node = nullptr;
  return tx_->treePage(rootPgid_, out.page);
}

// On a node, a child already made into a node is used as is, else its pgid is read; an index past
// a node's inodes returns false without a fault, while a bad index or element in a page faults the
// transaction.
bool BucketImpl::childRef(const Ref& branch, std::size_t i, Ref& out) const {
  out.node = nullptr;
  if (branch.node != nullptr) {
    if (i >= branch.node->inodes.size()) return false;
    const Inode& in = branch.node->inodes[i];
    if (in.childNode != nullptr) {
      out.node = in.childNode;
      return true;
    }
    return tx_->treePage(in.child, out.page);
  }
  BranchEntry e;
  if (i >= branch.page.count() || !branch.page.branch(i, e)) {
    tx_->fault(corrupt("branch element outside its page"));
    return false;
  }
  return tx_->treePage(e.child, out.page);
}

bool BucketImpl::entryAt(const Ref& leaf, std::size_t i, LeafEntry& out) const {
  if (i >= leaf.count()) return false;
  if (leaf.node != nullptr) {
    const Inode& in = leaf.node->inodes[i];
    out = {in.flags, in.key, in.value};
    return true;
  }
  if (leaf.page.leaf(i, out)) return true;
  tx_->fault(corrupt("leaf element outside its page"));
  return false;
}

// Records each ref and the index taken at it, from root to leaf, so that writers can later turn
// that exact path into nodes.
bool BucketImpl::locate(std::string_view key, Path& path) const {
  path.clear();
  LeafEntry e;
  return descend(key, e, [&](const Ref& ref, std::size_t i) { path.push_back({ref, i}); });
}

Bucket* BucketImpl::openChild(std::string_view name, std::string_view value) {
  Pgid root = 0;
  std::uint64_t sequence = 0;
  PageView inlinePage;
  // A value that does not parse faults the transaction and gives null.
  if (!parseBucketValue(value, root, sequence, inlinePage)) {
    tx_->fault(corrupt("bad nested bucket value"));
    return nullptr;
  }
  // The name is copied into the arena so the cache key and the child's name last as long as the
  // transaction.
  std::string_view ownName = tx_->arena().copy(name);
  auto* child = tx_->arena().make<BucketImpl>(*tx_, this, ownName, root, inlinePage, sequence);
  children_.emplace(ownName, child);
  return child;
}

bool BucketImpl::find(std::string_view key, LeafEntry& out) const {
  return descend(key, out, [](const Ref&, std::size_t) {});
}

Bucket* BucketImpl::openBucket(std::string_view name) {
  // A handle opened before is returned even when the transaction has since faulted.
  if (auto it = children_.find(name); it != children_.end()) return it->second;
  if (name.empty() || tx_->error()) return nullptr;
  LeafEntry e;
  if (!find(name, e) || (e.flags & kBucketEntry) == 0) return nullptr;
  return openChild(name, e.value);
}

std::optional<std::string_view> BucketImpl::value(std::string_view key) const {
  if (key.empty() || tx_->error()) return std::nullopt;
  LeafEntry e;
  // A bucket entry is not a value: get of a nested bucket's name gives nullopt, as a missing key
  // does.
  if (!find(key, e) || (e.flags & kBucketEntry) != 0) return std::nullopt;
  return e.value;
}

// The common precondition of every write: a writable transaction that has not faulted.
Status BucketImpl::writable() const {
  if (!tx_->isWritable()) return fail("tx not writable");
  if (tx_->error()) return fail(*tx_->error());
  return {};
}

// Opening an existing bucket, cached or stored, succeeds; a plain value under the name gives
// kIncompatibleValue.
Result<Bucket*> BucketImpl::createBucket(std::string_view name) {
  if (auto st = writable(); !st) return fail(st.error());
  if (auto st = checkKey(name); !st) return fail(st.error());
  if (auto it = children_.find(name); it != children_.end()) return it->second;
  Path path;
  bool found = locate(name, path);
  if (tx_->error()) return fail(*tx_->error());
  if (found) {
    LeafEntry e;
    entryAt(path.back().ref, path.back().index, e);
    if ((e.flags & kBucketEntry) == 0) return fail(Error(kIncompatibleValue));
    if (Bucket* b = openChild(name, e.value)) return b;
    return fail(*tx_->error());
  }
  // The new bucket value is a zeroed header, so root 0 and sequence 0, followed by an empty leaf
  // page header; it therefore parses back as an inline bucket.
  auto leaf = materializePath(path);
  if (!leaf) return fail(leaf.error());
  auto* empty = static_cast<std::byte*>(tx_->arena().allocate(kEmptyBucketSize, 8));
  std::fill(empty, empty + kEmptyBucketSize, std::byte{0});
  writeHeader(empty + kBucketHeaderSize, {0, kLeafPage, 0, 0});
  std::string_view value(reinterpret_cast<const char*>(empty), kEmptyBucketSize);
  (*leaf)->insert(path.back().index, {kBucketEntry, tx_->arena().copy(name), value, 0, nullptr});
  afterInsert(*leaf, path);
  if (Bucket* b = openChild(name, value)) return b;
  return fail(*tx_->error());
}

Status BucketImpl::putValue(std::string_view key, std::string_view value) {
  if (auto st = writable(); !st) return st;
  if (auto st = checkKey(key); !st) return st;
  if (value.size() > kMaxValueSize) return fail("value too large");
  Path path;
  bool found = locate(key, path);
  if (tx_->error()) return fail(*tx_->error());
  if (found) {
    LeafEntry e;
    entryAt(path.back().ref, path.back().index, e);
    if ((e.flags & kBucketEntry) != 0) return fail(Error(kIncompatibleValue));
  }
  // Only new keys take the side path; overwriting the large entry itself goes through the normal
  // path.
  if (!found && besideLoneLargeEntry(path)) return insertBeside(path, key, value);
  auto leaf = materializePath(path);
  if (!leaf) return fail(leaf.error());
  Node* n = *leaf;
  std::size_t i = path.back().index;
  std::string_view stored = tx_->arena().copy(value);
  if (found) {
    // Only a smaller value can leave the leaf underfilled, so only then is it queued; a larger one
    // is handled by afterInsert.
    bool shrinks = stored.size() < n->inodes[i].value.size();
    n->setValue(i, stored);
    if (shrinks) markUnbalanced(n);
  } else {
    n->insert(i, {0, tx_->arena().copy(key), stored, 0, nullptr});
  }
  afterInsert(n, path);
  return {};
}

// The leaf where a new key would go is a page of the snapshot that holds
// one entry running on into overflow pages (a large value).
bool BucketImpl::besideLoneLargeEntry(const Path& path) const {
  // rootPgid_ != 0 rules out inline buckets, and a leaf that is already a node takes the normal
  // path.
  const Ref& leaf = path.back().ref;
  return rootPgid_ != 0 && leaf.node == nullptr && leaf.page.count() == 1 && readHeader(leaf.page.data()).overflow > 0;
}

// Puts a new key into a leaf of its own beside a lone large entry, so that
// the large entry's pages stay as they are rather than being copied: the
// parent branch (a new root when the large leaf was the root) gains a child.
Status BucketImpl::insertBeside(Path& path, std::string_view key, std::string_view value) {
  // The page is copied out because the path's last frame may be popped below.
  const PageView page = path.back().ref.page;
  LeafEntry lone;
  if (!page.leaf(0, lone)) {
    tx_->fault(corrupt("leaf element outside its page"));
    return fail(*tx_->error());
  }
  const Pgid loneId = readHeader(page.data()).id;
  Node* parent = nullptr;
  std::size_t at = 0;
  // A one-frame path means the large leaf is the root; the new branch refers to it by pgid, so its
  // pages are neither read into a node nor freed. Otherwise only the branches above it become
  // nodes.
  if (path.size() == 1) {
    parent = tx_->arena().make<Node>();
    parent->leaf = false;
    parent->insert(0, {0, lone.key, {}, loneId, nullptr});
    rootNode_ = parent;  // the large leaf, the old root, stays as its child
  } else {
    path.pop_back();
    auto branch = materializePath(path);
    if (!branch) return fail(branch.error());
    parent = *branch;
    at = path.back().index;
  }
  Node* sibling = tx_->arena().make<Node>();
  sibling->leaf = true;
  sibling->parent = parent;
  sibling->insert(0, {0, tx_->arena().copy(key), tx_->arena().copy(value), 0, nullptr});
  // The new leaf goes to the right of the large leaf when its key sorts after the lone key, and
  // otherwise takes the large leaf's slot, moving it one place right.
  parent->insert(keyLess(lone.key, key) ? at + 1 : at, {0, sibling->inodes.front().key, {}, 0, sibling});
  // Only the parent can overflow: a leaf with one entry has nothing to split.
  if (parent->bytes > tx_->pageSize() || parent->inodes.size() > kMaxElements) splitNode(parent, false, true);
  return {};
}

Status BucketImpl::remove(std::string_view key) {
  if (auto st = writable(); !st) return st;
  if (auto st = checkKey(key); !st) return st;
  Path path;
  bool found = locate(key, path);
  if (tx_->error()) return fail(*tx_->error());
  // Deleting a missing key succeeds; a nested bucket cannot be deleted here.
  if (!found) return {};
  LeafEntry e;
  entryAt(path.back().ref, path.back().index, e);
  if ((e.flags & kBucketEntry) != 0) return fail(Error(kIncompatibleValue));
  auto leaf = materializePath(path);
  if (!leaf) return fail(leaf.error());
  (*leaf)->erase(path.back().index);
  markUnbalanced(*leaf);
  return {};
}

// Turns every page on the path into a node, from the root down; the pages
// they were read from are released.
Result<Node*> BucketImpl::materializePath(Path& path) {
  // Frame 0 is the root; each deeper page is reached through its parent node's inode at the index
  // recorded in the frame above, so parent and child pointers link up. Frames that are already
  // nodes are kept.
  Node* parent = nullptr;
  for (std::size_t d = 0; d < path.size(); ++d) {
    Frame& f = path[d];
    if (f.ref.node == nullptr) {
      if (d == 0) {
        Node* n = materialize(f.ref.page, nullptr);
        if (n == nullptr) return fail(*tx_->error());
        // An inline root has no pages to free; a paged root's page and its overflow pages are
        // freed once the node replaces it.
        if (rootPgid_ != 0) tx_->freePages(rootPgid_, readHeader(f.ref.page.data()).overflow);
        rootNode_ = n;
        f.ref.node = n;
      } else {
        auto n = childNode(parent, path[d - 1].index);
        if (!n) return n;
        f.ref.node = *n;
      }
    }
    parent = f.ref.node;
  }
  return parent;
}

// On an unreadable element the transaction is faulted and null returned; the part-built node stays
// in the arena until it ends.
Node* BucketImpl::materialize(const PageView& page, Node* parent) {
  Node* n = tx_->arena().make<Node>();
  n->leaf = page.isLeaf();
  n->parent = parent;
  n->inodes.reserve(page.count());
  for (std::size_t i = 0; i < page.count(); ++i) {
    Inode in;
    if (n->leaf) {
      LeafEntry e;
      if (!page.leaf(i, e)) {
        tx_->fault(corrupt("leaf element outside its page"));
        return nullptr;
      }
      in.flags = e.flags;
      in.key = e.key;
      in.value = e.value;
    } else {
      BranchEntry e;
      if (!page.branch(i, e)) {
        tx_->fault(corrupt("branch element outside its page"));
        return nullptr;
      }
      in.key = e.key;
      in.child = e.child;
    }
    n->insert(n->inodes.size(), in);
  }
  return n;
}

// A child already made into a node is reused; otherwise its page is read, made into a node, freed
// with its overflow pages, and linked into the inode so later paths reuse it.
Result<Node*> BucketImpl::childNode(Node* parent, std::size_t i) {
  Inode& in = parent->inodes[i];
  if (in.childNode != nullptr) return in.childNode;
  PageView page;
  if (!tx_->treePage(in.child, page)) return fail(*tx_->error());
  Node* n = materialize(page, parent);
  if (n == nullptr) return fail(*tx_->error());
  tx_->freePages(in.child, readHeader(page.data()).overflow);
  in.childNode = n;
  return n;
}

void BucketImpl::markUnbalanced(Node* n) {
  // The flag keeps each node in unbalanced_ at most once.
  if (n->unbalanced) return;
  n->unbalanced = true;
  unbalanced_.push_back(n);
}

// Splits a leaf that outgrew its page. Appends at the right edge of the
// tree fill the left part to the page; other inserts split near the middle.
void BucketImpl::afterInsert(Node* leaf, const Path& path) {
  if (leaf->bytes <= tx_->pageSize() && leaf->inodes.size() <= kMaxElements) return;
  // True when every frame took the last entry of its node, that is, the insert landed at the right
  // edge of each level.
  bool append =
      std::all_of(path.begin(), path.end(), [](const Frame& f) { return f.index + 1 >= f.ref.node->inodes.size(); });
  splitNode(leaf, append, true);
}

// Returns the indices where new parts begin; empty means no split. For a non-append split with
// page size P and header H, a node of H + 1.5(P − H) bytes gives parts = 2 and target = H + 0.75(P
// − H), so the entries are shared about evenly.
std::vector<std::size_t> BucketImpl::splitPoints(const Node& n, bool append) const {
  const std::uint64_t page = tx_->pageSize();
  std::uint64_t target = page;
  if (!append) {
    std::uint64_t body = n.bytes - kPageHeaderSize;
    std::uint64_t parts = std::max<std::uint64_t>(2, (body + page - kPageHeaderSize - 1) / (page - kPageHeaderSize));
    target = kPageHeaderSize + (body + parts - 1) / parts;
  }
  // Branch parts keep two children at least, so that splitting a branch of
  // a few huge keys ends (it runs into overflow pages instead).
  const std::size_t minPart = n.leaf ? 1 : 2;
  std::vector<std::size_t> cuts;
  std::uint64_t size = kPageHeaderSize;
  std::size_t count = 0;
  for (std::size_t i = 0; i < n.inodes.size(); ++i) {
    std::uint64_t s = n.inodeBytes(n.inodes[i]);
    // A part closes before an inode that would overflow the page, once it reaches target, or at
    // kMaxElements entries.
    bool full = size + s > page || size >= target || count == kMaxElements;
    // A cut is made only if both the part so far and what remains keep minPart entries; so a lone
    // entry larger than the page is never split off.
    if (full && count >= minPart && n.inodes.size() - i >= minPart) {
      cuts.push_back(i);
      size = kPageHeaderSize;
      count = 0;
    }
    size += s;
    ++count;
  }
  return cuts;
}

// Moves the parts after each split point into new siblings, inserted into
// the parent (a new root when n was the root).
void BucketImpl::splitNode(Node* n, bool append, bool cascade) {
  std::vector<std::size_t> cuts = splitPoints(*n, append);
  if (cuts.empty()) return;
  Node* parent = n->parent;
  // Splitting the root makes a new branch root whose only entry, keyed by n's first key, points at
  // n.
  if (parent == nullptr) {
    parent = tx_->arena().make<Node>();
    parent->leaf = false;
    parent->insert(0, {0, n->inodes.front().key, {}, 0, n});
    n->parent = parent;
    rootNode_ = parent;
  }
  std::vector<Inode> siblings;
  // A closing cut at the end lets each range [cuts[k], cuts[k + 1]) become one sibling.
  cuts.push_back(n->inodes.size());
  for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
    Node* s = tx_->arena().make<Node>();
    s->leaf = n->leaf;
    s->parent = parent;
    s->inodes.reserve(cuts[k + 1] - cuts[k]);
    for (std::size_t i = cuts[k]; i < cuts[k + 1]; ++i) {
      // A child that is already a node moves with its inode, so its parent pointer must follow.
      if (n->inodes[i].childNode != nullptr) n->inodes[i].childNode->parent = s;
      s->insert(s->inodes.size(), n->inodes[i]);
      n->bytes -= n->inodeBytes(n->inodes[i]);
    }
    siblings.push_back({0, s->inodes.front().key, {}, 0, s});
  }
  // Truncated only after the loop, which still reads the moved inodes from n.
  n->inodes.resize(cuts.front());
  // The siblings go right after n, keeping key order in the parent.
  std::size_t at = parent->indexOf(n) + 1;
  for (const Inode& in : siblings) parent->insert(at++, in);
  // The split climbs while a parent is too large and holds more than one entry.
  if (cascade && (parent->bytes > tx_->pageSize() || parent->inodes.size() > kMaxElements) &&
      parent->inodes.size() > 1) {
    splitNode(parent, append, true);
  }
}

}  // namespace detail

// The public face: each call goes to the implementation.
Bucket* Bucket::bucket(std::string_view name) { return detail::impl(*this).openBucket(name); }
Result<Bucket*> Bucket::createBucketIfNotExists(std::string_view name) {
  return detail::impl(*this).createBucket(name);
}
std::optional<std::string_view> Bucket::get(std::string_view key) const { return detail::impl(*this).value(key); }
Status Bucket::put(std::string_view key, std::string_view value) { return detail::impl(*this).putValue(key, value); }
Status Bucket::del(std::string_view key) { return detail::impl(*this).remove(key); }

// Calls fn on each entry in cursor order, passing nullopt as the value of a nested bucket, and
// returns the first failing status fn gives.
Status Bucket::forEach(
    const std::function<Status(std::string_view key, std::optional<std::string_view> value)>& fn) const {
  const auto& self = detail::impl(*this);
  if (self.tx().error()) return fail(*self.tx().error());
  detail::CursorImpl c(self);
  for (bool ok = c.first(); ok; ok = c.next()) {
    detail::LeafEntry e;
    // An unreadable entry ends the loop; when it faulted the transaction, the check after the loop
    // reports it.
    if (!c.current(e)) break;
    std::optional<std::string_view> value;
    if ((e.flags & detail::kBucketEntry) == 0) value = e.value;
    if (auto st = fn(e.key, value); !st) return st;
  }
  if (self.tx().error()) return fail(*self.tx().error());
  return {};
}

// The cursor owns its own CursorImpl over this bucket.
Cursor Bucket::cursor() const { return Cursor(std::make_unique<detail::CursorImpl>(detail::impl(*this))); }

}  // namespace zova::store
