#include "store/tree_walk.h"

#include <algorithm>
#include <memory>
#include <string_view>

#include "store/bucket_impl.h"
#include "store/file_block.h"
#include "store/page_view.h"

namespace zova::store::detail {
namespace {

// What the walk reads of a tree page: the header, the elements and the
// values of nested buckets. Keys and plain values (originals among them)
// stay on the disk.
struct TreePage {
  FileBlock block;
  PageView view;  // over the whole block; only the parts read are touched
};

Result<std::shared_ptr<const TreePage>> readTreePage(File& file, Pgid id, std::uint32_t pageSize, Pgid readable) {
  if (id < kFirstDataPage || id >= readable) return fail(corrupt("page id outside the file"));
  auto block = FileBlock::first(file, id, pageSize);
  if (!block) return fail(block.error());
  PageView view;
  if (const char* why = treePageFault(id, block->data(), pageSize, readable, view)) return fail(corrupt(why));
  const std::uint64_t size = (std::uint64_t{readHeader(block->data()).overflow} + 1) * pageSize;
  if (auto st = block->extend(file, elementOffset(view.count())); !st) return fail(st.error());
  // The header was found sound above, so the views below are made.
  if (view.isLeaf()) {
    (void)PageView::make(block->data(), size, view);
    std::uint64_t need = 0;
    for (std::size_t i = 0; i < view.count(); ++i) {
      LeafPlace place;
      if (view.leafPlace(i, place) && (place.flags & kBucketEntry) != 0) need = std::max(need, place.end());
    }
    if (auto st = block->extend(file, need); !st) return fail(st.error());
  }
  auto page = std::make_shared<TreePage>();
  page->block = std::move(*block);
  (void)PageView::make(page->block.data(), size, page->view);
  return std::shared_ptr<const TreePage>(std::move(page));
}

struct Item {
  Pgid page;                             // a tree page, or 0 for an inline leaf
  std::shared_ptr<const TreePage> held;  // the page an inline leaf lies in
  PageView leaf;                         // the inline leaf, then the page read
  int depth;                             // of a tree page within its bucket's tree
};

// Puts a page's children and its paged or inline nested buckets on the stack.
Status pushChildren(const Item& item, std::vector<Item>& stack) {
  const PageView& page = item.leaf;
  for (std::size_t i = 0; i < page.count(); ++i) {
    if (page.isBranch()) {
      Pgid child = 0;
      if (!page.branchChild(i, child)) return fail(corrupt("branch element outside its page"));
      stack.push_back({child, nullptr, {}, item.depth + 1});
      continue;
    }
    LeafPlace place;
    if (!page.leafPlace(i, place)) return fail(corrupt("leaf element outside its page"));
    if ((place.flags & kBucketEntry) == 0) continue;
    Item nested{0, item.held, {}, 0};
    std::uint64_t sequence = 0;
    std::string_view value(reinterpret_cast<const char*>(page.data() + place.value()), place.valueSize);
    if (!parseBucketValue(value, nested.page, sequence, nested.leaf)) {
      return fail(corrupt("bad nested bucket value"));
    }
    if (nested.page != 0) nested.held.reset();
    stack.push_back(std::move(nested));
  }
  return {};
}

}  // namespace

Status claimPages(std::vector<bool>& used, Pgid id, std::uint64_t overflow) {
  for (Pgid p = id; p <= id + overflow; ++p) {
    if (used[p]) return fail(corrupt("a page is used twice"));
    used[p] = true;
  }
  return {};
}

// Keeps a stack of its own: buckets nest inside inline buckets as deep as a
// file claims, so recursion could exhaust the thread's stack.
Result<std::vector<bool>> reachablePages(File& file, const Meta& meta, std::uint32_t pageSize, Pgid readable,
                                         const std::function<bool()>& carryOn) {
  std::vector<bool> used(meta.highWater, false);
  for (Pgid id = 0; id < kMetaPageCount; ++id) used[id] = true;
  std::vector<Item> stack{{meta.root, nullptr, {}, 0}};
  while (!stack.empty()) {
    if (!carryOn()) return fail(Error(kClosed));
    Item item = std::move(stack.back());
    stack.pop_back();
    if (item.page != 0) {
      if (item.depth >= kMaxTreeDepth) return fail(corrupt("tree too deep"));
      auto read = readTreePage(file, item.page, pageSize, readable);
      if (!read) return fail(read.error());
      item.held = std::move(*read);
      item.leaf = item.held->view;
      if (auto st = claimPages(used, item.page, readHeader(item.leaf.data()).overflow); !st) return fail(st.error());
    }
    if (auto st = pushChildren(item, stack); !st) return fail(st.error());
  }
  return used;
}

}  // namespace zova::store::detail
