/*
 * Walks a bucket's tree in key order over a stack of frames, one per level. first starts at the
 * root and takes the first child at each level, seek lets the bucket's locate fill the stack down
 * to the first key >= key, and next steps the leaf index. Each then calls settle, which climbs out
 * of used-up levels and descends to the next leaf. Cursor forwards each move to CursorImpl and
 * turns the position reached into an Entry.
 */
#include "store/cursor_impl.h"

namespace zova::store {
namespace detail {

bool CursorImpl::first() {
  stack_.clear();
  Ref root;
  if (!bucket_.rootRef(root)) return false;
  stack_.push_back({root, 0});
  return descendFirst() && settle();
}

bool CursorImpl::seek(std::string_view key) {
  // The cursor stays on the first key >= key whether or not it matches, so locate's exact-match
  // answer is ignored; damage shows up only in the transaction's error.
  bucket_.locate(key, stack_);
  if (bucket_.tx().error() || stack_.empty()) return false;
  return settle();
}

bool CursorImpl::next() {
  if (stack_.empty()) return false;
  ++stack_.back().index;
  return settle();
}

bool CursorImpl::current(LeafEntry& out) const {
  if (stack_.empty()) return false;
  return bucket_.entryAt(stack_.back().ref, stack_.back().index, out);
}

// From the branch on top of the stack, goes down the child at its index and
// then always the first child, to a leaf.
bool CursorImpl::descendFirst() {
  while (!stack_.back().ref.leaf()) {
    if (stack_.size() >= kMaxTreeDepth) {
      bucket_.tx().fault(corrupt("tree too deep"));
      return false;
    }
    Ref child;
    if (!bucket_.childRef(stack_.back().ref, stack_.back().index, child)) return false;
    stack_.push_back({child, 0});
  }
  if (stack_.back().ref.node == nullptr && ++leafVisits_ > bucket_.tx().highWater()) {
    bucket_.tx().fault(corrupt("tree has a cycle"));
    return false;
  }
  return true;
}

// Moves on from an exhausted leaf to the next entry of the tree.
bool CursorImpl::settle() {
  while (stack_.back().index >= stack_.back().ref.count()) {
    stack_.pop_back();
    while (!stack_.empty() && stack_.back().index + 1 >= stack_.back().ref.count()) stack_.pop_back();
    if (stack_.empty()) return false;
    ++stack_.back().index;
    if (!descendFirst()) {
      // An emptied stack makes later next() calls return false rather than resume from a
      // half-built path.
      stack_.clear();
      return false;
    }
  }
  return true;
}

}  // namespace detail

namespace {
std::optional<Cursor::Entry> entryOf(const detail::CursorImpl& c, bool positioned) {
  detail::LeafEntry e;
  if (!positioned || !c.current(e)) return std::nullopt;
  Cursor::Entry out{e.key, std::nullopt};
  // For a nested bucket the value is left empty, since its stored bytes describe the bucket rather
  // than an entry's data.
  if ((e.flags & detail::kBucketEntry) == 0) out.value = e.value;
  return out;
}
}  // namespace

Cursor::Cursor(std::unique_ptr<detail::CursorImpl> impl) : impl_(std::move(impl)) {}
Cursor::~Cursor() = default;
Cursor::Cursor(Cursor&&) noexcept = default;
Cursor& Cursor::operator=(Cursor&&) noexcept = default;

std::optional<Cursor::Entry> Cursor::first() { return entryOf(*impl_, impl_->first()); }
std::optional<Cursor::Entry> Cursor::next() { return entryOf(*impl_, impl_->next()); }
std::optional<Cursor::Entry> Cursor::seek(std::string_view key) { return entryOf(*impl_, impl_->seek(key)); }

}  // namespace zova::store
