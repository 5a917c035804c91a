// A scratch store file with an Archive over it, reopened on demand, and raw
// access to the buckets for checking what the archive wrote.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "support/store_file.h"

namespace zova::testing {

Scope testScope(std::int64_t uid = 7, const std::string& key = "kho-12");
// A sample row numbered 1000 + id, whose partner name holds "<", which the
// stored form escapes.
Invoice invoiceRow(std::int64_t id, const std::string& kind, const std::string& date);

class ArchiveTest : public ::testing::Test {
 protected:
  ArchiveTest();
  ~ArchiveTest() override;

  // Closes the store file and opens it again with a new Archive.
  void reopen();
  archive::Archive& archive() { return *archive_; }
  store::DB& db() { return *db_; }
  std::vector<std::uint8_t> fileBytes();

  // The value under `key` in the bucket reached by `path`; nullopt when any
  // bucket or the key is absent.
  std::optional<std::string> raw(const std::vector<std::string>& path, const std::string& key);
  bool bucketExists(const std::vector<std::string>& path);
  void putRaw(const std::vector<std::string>& path, const std::string& key, const std::string& value);
  // Every key and value of a bucket (nested buckets as "<bucket>").
  std::map<std::string, std::string> entries(const std::vector<std::string>& path);

  std::chrono::system_clock::time_point now_;

 private:
  ScratchFolder dir_;
  std::unique_ptr<store::DB> db_;
  std::unique_ptr<archive::Archive> archive_;
};

}  // namespace zova::testing
