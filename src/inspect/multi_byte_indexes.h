// The pointer-to-code-point indexes of the WHATWG multi-byte decoders, as
// generated runs (gen/encoding_tables.py), and the dense tables the decoders
// read, expanded from the runs on first use.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace zova::inspect {

// Pointers pointer .. pointer + length - 1. A step run (listedAt < 0) maps
// them to first, first + 1, ...; a listed run to first + listed[listedAt + i],
// first being the plane of its code points.
struct IndexRun {
  std::uint16_t pointer;
  std::uint16_t length;
  char32_t first;
  std::int32_t listedAt;
};

struct MultiByteIndex {
  std::span<const IndexRun> runs;  // sorted by pointer, apart
  std::span<const std::uint16_t> listed;
  std::uint32_t pointerEnd;  // one past the last pointer with a code point
};

extern const MultiByteIndex kIndexGB18030;
extern const MultiByteIndex kIndexBig5;
extern const MultiByteIndex kIndexEUCKR;
extern const MultiByteIndex kIndexJIS0208;
extern const MultiByteIndex kIndexJIS0212;

// A line of the gb18030 ranges: from pointer on, code points run in step
// from codePoint up to the next line's pointer.
struct GB18030Range {
  std::uint32_t pointer;
  char32_t codePoint;
};

extern const std::span<const GB18030Range> kGB18030Ranges;

// A multi-byte index as one code point a pointer.
class CodePointTable {
 public:
  static constexpr char32_t kNone = 0;  // no index maps a pointer to U+0000

  explicit CodePointTable(const MultiByteIndex& index);

  // The code point of pointer, or kNone.
  char32_t at(std::uint32_t pointer) const { return pointer < points_.size() ? points_[pointer] : kNone; }

 private:
  std::vector<char32_t> points_;
};

// The tables of the indexes, each built once on first use (thread-safe).
const CodePointTable& gb18030Table();
const CodePointTable& big5Table();
const CodePointTable& eucKRTable();
const CodePointTable& jis0208Table();
const CodePointTable& jis0212Table();

// The index gb18030 ranges code point of pointer, or CodePointTable::kNone.
char32_t gb18030RangesCodePoint(std::uint32_t pointer);

}  // namespace zova::inspect
