// The legacy multi-byte decoders. Every byte a decoder puts back is one it
// has just read, so "put back" is a step back in the input.
#include "inspect/multi_byte_decoders.h"

#include <cstdint>
#include <optional>

#include "core/unicode.h"
#include "inspect/multi_byte_indexes.h"

namespace zova::inspect {
namespace {

constexpr char32_t kNone = CodePointTable::kNone;
constexpr int kEnd = -1;  // the end of the input, read as a byte

bool inRange(int byte, int low, int high) { return byte >= low && byte <= high; }

// The input with a read position, and the UTF-8 written so far.
class Decoding {
 public:
  explicit Decoding(std::string_view bytes) : bytes_(bytes) { out_.reserve(bytes.size() + bytes.size() / 2); }

  bool atEnd() const { return pos_ == bytes_.size(); }
  unsigned next() { return static_cast<unsigned char>(bytes_[pos_++]); }
  void putBack(std::size_t count) { pos_ -= count; }

  void write(char32_t cp) {
    if (cp < 0x80) {
      out_.push_back(static_cast<char>(cp));
    } else {
      appendUTF8(out_, cp);
    }
  }
  // Writes the ASCII byte just read and the ASCII bytes after it, which
  // decode to themselves in a decoder's initial state.
  void writeASCIIRun(unsigned byte) {
    std::size_t end = pos_;
    while (end < bytes_.size() && static_cast<unsigned char>(bytes_[end]) < 0x80) ++end;
    out_.push_back(static_cast<char>(byte));
    out_.append(bytes_.data() + pos_, end - pos_);
    pos_ = end;
  }
  void error() { appendUTF8(out_, 0xFFFD); }
  // The end of a lead and trail byte: the code point, or else an error after
  // which an ASCII trail byte is read again.
  void endPair(char32_t cp, unsigned trail) {
    if (cp != CodePointTable::kNone) return write(cp);
    if (trail < 0x80) putBack(1);
    error();
  }
  std::string take() { return std::move(out_); }

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
  std::string out_;
};

}  // namespace

std::string decodeGB18030(std::string_view bytes) {
  const CodePointTable& index = gb18030Table();
  Decoding d(bytes);
  unsigned first = 0, second = 0, third = 0;
  while (!d.atEnd()) {
    unsigned byte = d.next();
    if (first == 0) {
      if (byte < 0x80) {
        d.writeASCIIRun(byte);
      } else if (byte == 0x80) {
        d.write(0x20AC);
      } else if (byte != 0xFF) {
        first = byte;
      } else {
        d.error();
      }
    } else if (second == 0) {
      if (inRange(byte, 0x30, 0x39)) {
        second = byte;
        continue;
      }
      unsigned lead = first;
      first = 0;
      unsigned offset = byte < 0x7F ? 0x40 : 0x41;
      char32_t cp = inRange(byte, 0x40, 0x7E) || inRange(byte, 0x80, 0xFE)
                        ? index.at((lead - 0x81) * 190 + (byte - offset))
                        : kNone;
      d.endPair(cp, byte);
    } else if (third == 0) {
      if (inRange(byte, 0x81, 0xFE)) {
        third = byte;
      } else {
        d.putBack(2);  // second and this byte
        first = second = 0;
        d.error();
      }
    } else {
      if (!inRange(byte, 0x30, 0x39)) {
        d.putBack(3);  // second, third and this byte
        first = second = third = 0;
        d.error();
        continue;
      }
      std::uint32_t pointer =
          (first - 0x81) * (10 * 126 * 10) + (second - 0x30) * (10 * 126) + (third - 0x81) * 10 + byte - 0x30;
      first = second = third = 0;
      char32_t cp = gb18030RangesCodePoint(pointer);
      cp == kNone ? d.error() : d.write(cp);
    }
  }
  if (first != 0) d.error();  // one U+FFFD for a cut sequence, however long
  return d.take();
}

std::string decodeBig5(std::string_view bytes) {
  const CodePointTable& index = big5Table();
  Decoding d(bytes);
  unsigned lead = 0;
  while (!d.atEnd()) {
    unsigned byte = d.next();
    if (lead == 0) {
      if (byte < 0x80) {
        d.writeASCIIRun(byte);
      } else if (inRange(byte, 0x81, 0xFE)) {
        lead = byte;
      } else {
        d.error();
      }
      continue;
    }
    unsigned l = lead;
    lead = 0;
    if (!inRange(byte, 0x40, 0x7E) && !inRange(byte, 0xA1, 0xFE)) {
      d.endPair(kNone, byte);
      continue;
    }
    std::uint32_t pointer = (l - 0x81) * 157 + (byte - (byte < 0x7F ? 0x40 : 0x62));
    // Four pointers stand for a letter and a combining mark.
    switch (pointer) {
      case 1133: d.write(0x00CA), d.write(0x0304); continue;
      case 1135: d.write(0x00CA), d.write(0x030C); continue;
      case 1164: d.write(0x00EA), d.write(0x0304); continue;
      case 1166: d.write(0x00EA), d.write(0x030C); continue;
      default: break;
    }
    d.endPair(index.at(pointer), byte);
  }
  if (lead != 0) d.error();
  return d.take();
}

std::string decodeEUCJP(std::string_view bytes) {
  const CodePointTable& jis0208 = jis0208Table();
  const CodePointTable& jis0212 = jis0212Table();
  Decoding d(bytes);
  unsigned lead = 0;
  bool useJIS0212 = false;
  while (!d.atEnd()) {
    unsigned byte = d.next();
    if (lead == 0x8E && inRange(byte, 0xA1, 0xDF)) {
      lead = 0;
      d.write(0xFF61 - 0xA1 + byte);
    } else if (lead == 0x8F && inRange(byte, 0xA1, 0xFE)) {
      useJIS0212 = true;
      lead = byte;
    } else if (lead != 0) {
      unsigned l = lead;
      lead = 0;
      char32_t cp = kNone;
      if (inRange(l, 0xA1, 0xFE) && inRange(byte, 0xA1, 0xFE)) {
        std::uint32_t pointer = (l - 0xA1) * 94 + byte - 0xA1;
        cp = useJIS0212 ? jis0212.at(pointer) : jis0208.at(pointer);
      }
      useJIS0212 = false;
      d.endPair(cp, byte);
    } else if (byte < 0x80) {
      d.writeASCIIRun(byte);
    } else if (byte == 0x8E || byte == 0x8F || inRange(byte, 0xA1, 0xFE)) {
      lead = byte;
    } else {
      d.error();
    }
  }
  if (lead != 0) d.error();
  return d.take();
}

namespace {

enum class JISState { Ascii, Roman, Katakana, LeadByte, TrailByte, EscapeStart, Escape };

// The state the escape sequence ESC escapeLead byte selects, if any.
std::optional<JISState> escapeTarget(unsigned escapeLead, int byte) {
  if (escapeLead == 0x28 && byte == 0x42) return JISState::Ascii;
  if (escapeLead == 0x28 && byte == 0x4A) return JISState::Roman;
  if (escapeLead == 0x28 && byte == 0x49) return JISState::Katakana;
  if (escapeLead == 0x24 && (byte == 0x40 || byte == 0x42)) return JISState::LeadByte;
  return std::nullopt;
}

}  // namespace

std::string decodeISO2022JP(std::string_view bytes) {
  const CodePointTable& jis0208 = jis0208Table();
  Decoding d(bytes);
  JISState state = JISState::Ascii, outputState = JISState::Ascii;
  unsigned lead = 0;
  bool output = false;  // set by an escape, unset by whatever follows it
  // The end of the input is read as a byte of its own (kEnd), as the
  // standard's decoder reads it, so that each state handles it in place.
  for (;;) {
    const int byte = d.atEnd() ? kEnd : static_cast<int>(d.next());
    switch (state) {
      case JISState::Ascii:
      case JISState::Roman:
      case JISState::Katakana:
      case JISState::LeadByte:
        if (byte == kEnd) return d.take();
        if (byte == 0x1B) {
          state = JISState::EscapeStart;
          continue;
        }
        output = false;
        if (state == JISState::Katakana) {
          inRange(byte, 0x21, 0x5F) ? d.write(0xFF61 - 0x21 + byte) : d.error();
        } else if (state == JISState::LeadByte) {
          if (inRange(byte, 0x21, 0x7E)) {
            lead = byte;
            state = JISState::TrailByte;
          } else {
            d.error();
          }
        } else if (byte > 0x7F || byte == 0x0E || byte == 0x0F) {
          d.error();
        } else if (state == JISState::Roman && byte == 0x5C) {
          d.write(0x00A5);
        } else if (state == JISState::Roman && byte == 0x7E) {
          d.write(0x203E);
        } else {
          d.write(byte);
        }
        break;
      case JISState::TrailByte:
        if (byte == 0x1B) {
          state = JISState::EscapeStart;
        } else {
          state = JISState::LeadByte;  // at the end: read again there, where it ends the decoding
        }
        if (inRange(byte, 0x21, 0x7E)) {
          char32_t cp = jis0208.at((lead - 0x21) * 94 + byte - 0x21);
          cp == kNone ? d.error() : d.write(cp);
        } else {
          d.error();
        }
        break;
      case JISState::EscapeStart:
        if (byte == 0x24 || byte == 0x28) {
          lead = byte;
          state = JISState::Escape;
          continue;
        }
        if (byte != kEnd) d.putBack(1);
        output = false;
        state = outputState;
        d.error();
        break;
      case JISState::Escape: {
        unsigned escapeLead = lead;
        lead = 0;
        if (std::optional<JISState> target = escapeTarget(escapeLead, byte)) {
          state = outputState = *target;
          if (output) d.error();  // two escapes with nothing between them
          output = true;
          continue;
        }
        d.putBack(byte == kEnd ? 1 : 2);  // the escape's lead, and this byte
        output = false;
        state = outputState;
        d.error();
        break;
      }
    }
  }
}

std::string decodeShiftJIS(std::string_view bytes) {
  const CodePointTable& jis0208 = jis0208Table();
  Decoding d(bytes);
  unsigned lead = 0;
  while (!d.atEnd()) {
    unsigned byte = d.next();
    if (lead != 0) {
      unsigned l = lead;
      lead = 0;
      char32_t cp = kNone;
      if (inRange(byte, 0x40, 0x7E) || inRange(byte, 0x80, 0xFC)) {
        std::uint32_t pointer = (l - (l < 0xA0 ? 0x81 : 0xC1)) * 188 + byte - (byte < 0x7F ? 0x40 : 0x41);
        cp = inRange(pointer, 8836, 10715) ? 0xE000 - 8836 + pointer : jis0208.at(pointer);
      }
      d.endPair(cp, byte);
    } else if (byte < 0x80) {
      d.writeASCIIRun(byte);
    } else if (byte == 0x80) {
      d.write(byte);
    } else if (inRange(byte, 0xA1, 0xDF)) {
      d.write(0xFF61 - 0xA1 + byte);
    } else if (inRange(byte, 0x81, 0x9F) || inRange(byte, 0xE0, 0xFC)) {
      lead = byte;
    } else {
      d.error();
    }
  }
  if (lead != 0) d.error();
  return d.take();
}

std::string decodeEUCKR(std::string_view bytes) {
  const CodePointTable& index = eucKRTable();
  Decoding d(bytes);
  unsigned lead = 0;
  while (!d.atEnd()) {
    unsigned byte = d.next();
    if (lead != 0) {
      unsigned l = lead;
      lead = 0;
      char32_t cp = inRange(byte, 0x41, 0xFE) ? index.at((l - 0x81) * 190 + (byte - 0x41)) : kNone;
      d.endPair(cp, byte);
    } else if (byte < 0x80) {
      d.writeASCIIRun(byte);
    } else if (inRange(byte, 0x81, 0xFE)) {
      lead = byte;
    } else {
      d.error();
    }
  }
  if (lead != 0) d.error();
  return d.take();
}

}  // namespace zova::inspect
