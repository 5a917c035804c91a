// Helpers of the store's and the archive's tests: a store opened or the test
// failed, raw file access and little-endian field reads for checking the
// file's bytes, and ScratchFolder (support/scratch.h) for the file.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "store/store.h"
#include "support/scratch.h"

namespace zova::store::testing {

using zova::testing::ScratchFolder;

// Opening at the end makes tellg give the file's size, and the whole file is then read from offset
// 0.
inline std::vector<std::uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
  return out;
}

inline void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

template <class T>
T field(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  T v{};
  // Reads sizeof(T) bytes in the host's byte order. A field that would run past the end yields a
  // zero T instead of being read.
  if (offset + sizeof v <= bytes.size()) std::memcpy(&v, bytes.data() + offset, sizeof v);
  return v;
}

template <class T>
void setField(std::vector<std::uint8_t>& bytes, std::size_t offset, T v) {
  // The caller must keep offset + sizeof(T) within the vector; nothing is checked here.
  std::memcpy(bytes.data() + offset, &v, sizeof v);
}

inline std::unique_ptr<DB> mustOpen(const std::string& path, const Options& options = {}) {
  auto db = open(path, options);
  // EXPECT rather than ASSERT lets the function return a value. On failure the test is marked
  // failed with the store's error text, and null is returned.
  EXPECT_TRUE(db.has_value()) << (db ? "" : db.error().text());
  return db ? std::move(*db) : nullptr;
}

// The do/while(0) makes the macro a single statement. ASSERT_TRUE returns from the enclosing void
// test function when the result holds an error.
#define ZOVA_ASSERT_OK(expr)                                              \
  do {                                                                    \
    auto zova_status_ = (expr);                                           \
    ASSERT_TRUE(zova_status_.has_value()) << zova_status_.error().text(); \
  } while (0)

}  // namespace zova::store::testing
