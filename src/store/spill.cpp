// Commit-time work on a bucket's changed tree: merging under-filled nodes,
// splitting over-full ones, and writing every node to fresh pages (or the
// whole bucket inline into its parent's value while it is small).
#include <algorithm>
#include <cstring>

#include "store/bucket_impl.h"

namespace zova::store::detail {

Status BucketImpl::spill() {
  for (auto& [name, child] : children_) {
    if (auto st = child->spill(); !st) return st;
    if (!child->changed()) continue;
    if (auto st = setBucketValue(name, child->storedValue()); !st) return st;
  }
  if (rootNode_ == nullptr) return {};
  if (auto st = rebalance(); !st) return st;

  if (parent_ != nullptr && inlineable()) {
    std::uint64_t size = kBucketHeaderSize + rootNode_->bytes;
    auto* buf = static_cast<std::byte*>(tx_->arena().allocate(size, 8));
    std::memset(buf, 0, size);  // root page id 0: inline
    save(buf + kBucketSequenceOffset, sequence_);
    rootNode_->serialize(0, 0, buf + kBucketHeaderSize);
    rootPgid_ = 0;
    stored_ = {reinterpret_cast<const char*>(buf), size};
    return {};
  }

  splitTree(rootNode_);
  for (Node* root = rootNode_; root->bytes > tx_->pageSize() && root->inodes.size() > 1; root = rootNode_) {
    splitNode(root, false, false);
    if (rootNode_ == root) break;
  }
  rootPgid_ = writeTree(rootNode_);
  auto* buf = static_cast<std::byte*>(tx_->arena().allocate(kBucketHeaderSize, 8));
  save(buf + kBucketRootOffset, rootPgid_);
  save(buf + kBucketSequenceOffset, sequence_);
  stored_ = {reinterpret_cast<const char*>(buf), kBucketHeaderSize};
  return {};
}

// A nested bucket stays inside its parent's leaf while it is one small leaf
// without nested buckets of its own.
bool BucketImpl::inlineable() const {
  return rootNode_->leaf && rootNode_->bytes <= tx_->pageSize() / 4 && !rootNode_->hasBuckets();
}

Status BucketImpl::setBucketValue(std::string_view name, std::string_view value) {
  Path path;
  bool found = locate(name, path);
  if (tx_->error()) return fail(*tx_->error());
  LeafEntry e;
  if (!found || !entryAt(path.back().ref, path.back().index, e) || (e.flags & kBucketEntry) == 0) {
    return fail(corrupt("nested bucket lost its entry"));
  }
  auto leaf = materializePath(path);
  if (!leaf) return fail(leaf.error());
  Node* n = *leaf;
  bool shrinks = value.size() < n->inodes[path.back().index].value.size();
  n->setValue(path.back().index, value);
  if (shrinks) markUnbalanced(n);
  if (n->bytes > tx_->pageSize()) afterInsert(n, path);
  return {};
}

Status BucketImpl::rebalance() {
  while (!unbalanced_.empty()) {
    Node* n = unbalanced_.back();
    unbalanced_.pop_back();
    if (n->detached || !n->unbalanced) continue;
    n->unbalanced = false;
    if (auto st = rebalanceNode(n); !st) return st;
  }
  return {};
}

// Merges a node that fell under a quarter page (or under two children for
// a branch) into a sibling; removes empty nodes; collapses a root branch
// with one child.
Status BucketImpl::rebalanceNode(Node* n) {
  const std::size_t minKeys = n->leaf ? 1 : 2;
  if (n->bytes >= tx_->pageSize() / 4 && n->inodes.size() >= minKeys) return {};

  Node* parent = n->parent;
  if (parent == nullptr) {
    if (!n->leaf && n->inodes.size() == 1) {
      auto child = childNode(n, 0);
      if (!child) return fail(child.error());
      (*child)->parent = nullptr;
      rootNode_ = *child;
      n->detached = true;
      markUnbalanced(*child);
    } else if (!n->leaf && n->inodes.empty()) {
      n->leaf = true;
    }
    return {};
  }

  std::size_t at = parent->indexOf(n);
  if (n->inodes.empty()) {
    parent->erase(at);
    n->detached = true;
    markUnbalanced(parent);
    return {};
  }
  if (parent->inodes.size() < 2) {  // no sibling here; the parent merges first
    markUnbalanced(parent);
    return {};
  }
  // Merge the right one of the pair into the left one.
  std::size_t left = at == 0 ? 0 : at - 1;
  auto into = childNode(parent, left);
  if (!into) return fail(into.error());
  auto from = childNode(parent, left + 1);
  if (!from) return fail(from.error());
  for (const Inode& in : (*from)->inodes) {
    if (in.childNode != nullptr) in.childNode->parent = *into;
    (*into)->insert((*into)->inodes.size(), in);
  }
  (*from)->inodes.clear();
  (*from)->detached = true;
  parent->erase(left + 1);
  markUnbalanced(parent);
  return {};
}

// Splits over-full nodes bottom-up and sets each branch key to the first
// key of its child.
void BucketImpl::splitTree(Node* n) {
  if (!n->leaf) {
    std::vector<Node*> kids;
    for (const Inode& in : n->inodes) {
      if (in.childNode != nullptr) kids.push_back(in.childNode);
    }
    for (Node* kid : kids) splitTree(kid);
    for (std::size_t i = 0; i < n->inodes.size(); ++i) {
      const Node* kid = n->inodes[i].childNode;
      if (kid != nullptr && !kid->inodes.empty() && kid->inodes.front().key != n->inodes[i].key) {
        n->setKey(i, kid->inodes.front().key);
      }
    }
  }
  if ((n->bytes > tx_->pageSize() || n->inodes.size() > kMaxElements) && n->inodes.size() > 1) {
    splitNode(n, false, false);
  }
}

Pgid BucketImpl::writeTree(Node* n) {
  if (!n->leaf) {
    for (Inode& in : n->inodes) {
      if (in.childNode != nullptr) in.child = writeTree(in.childNode);
    }
  }
  std::uint64_t pages = (n->bytes + tx_->pageSize() - 1) / tx_->pageSize();
  Pgid id = tx_->allocate(pages);
  tx_->schedule(id, pages, n);
  return id;
}

}  // namespace zova::store::detail
