// The names of the originals inside a saved zip, which a person can sort
// and read, and which every Windows and Linux file system can hold.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/records.h"

namespace zova::statement {

// `<purchase|sold>/<YYYY-MM>/<YYYY-MM-DD>_<Series>_<Number>_<PartyTax>.<extension>`,
// each part made safe with safeFileName. A date not of the form YYYY-MM-DD
// gives the month folder "0000-00".
std::string originalEntryName(const Invoice& invoice, std::string_view extension);

// `text` as one file name: the characters `<>:"/\|?*` and control
// characters become "_", as do trailing dots and spaces; a Windows device
// name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with or without an extension)
// gets a leading "_"; an empty text is "_". Bytes that are not UTF-8 become
// "_" too.
std::string safeFileName(std::string_view text);

// Hands out each name once: a name met again, ignoring ASCII case (Windows
// file names do), gets " (2)", " (3)", ... before its extension.
class UniqueNames {
 public:
  std::string unique(const std::string& name);

 private:
  std::unordered_set<std::string> given_;             // lower-cased
  std::unordered_map<std::string, int> nextNumber_;  // lower-cased name -> its next number
};

}  // namespace zova::statement
