// The dense tables of the multi-byte indexes and the gb18030 ranges lookup.
#include <algorithm>

#include "inspect/multi_byte_indexes.h"

namespace zova::inspect {

CodePointTable::CodePointTable(const MultiByteIndex& index) : points_(index.pointerEnd, kNone) {
  for (const IndexRun& run : index.runs) {
    for (std::uint32_t i = 0; i < run.length; ++i) {
      points_[run.pointer + i] = run.listedAt < 0 ? run.first + i : run.first + index.listed[run.listedAt + i];
    }
  }
}

const CodePointTable& gb18030Table() {
  static const CodePointTable table(kIndexGB18030);
  return table;
}

const CodePointTable& big5Table() {
  static const CodePointTable table(kIndexBig5);
  return table;
}

const CodePointTable& eucKRTable() {
  static const CodePointTable table(kIndexEUCKR);
  return table;
}

const CodePointTable& jis0208Table() {
  static const CodePointTable table(kIndexJIS0208);
  return table;
}

const CodePointTable& jis0212Table() {
  static const CodePointTable table(kIndexJIS0212);
  return table;
}

char32_t gb18030RangesCodePoint(std::uint32_t pointer) {
  if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return CodePointTable::kNone;
  if (pointer == 7457) return 0xE7C7;
  // The last line whose pointer is not above the given one.
  auto next = std::upper_bound(kGB18030Ranges.begin(), kGB18030Ranges.end(), pointer,
                               [](std::uint32_t p, const GB18030Range& range) { return p < range.pointer; });
  const GB18030Range& line = *(next - 1);  // the first line's pointer is 0
  return line.codePoint + (pointer - line.pointer);
}

}  // namespace zova::inspect
