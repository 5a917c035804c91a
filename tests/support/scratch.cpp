/*
 * Provides a temporary folder that its destructor deletes, a few file helpers for use inside it,
 * and an environment override that undoes itself. ScratchFolder creates its folder in the
 * constructor and throws when it cannot, so a test never runs without one. EnvOverride saves a
 * variable's old value before setting the new one, and puts it back or removes it when destroyed.
 */
#include "support/scratch.h"

#include <sys/stat.h>
#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <random>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace zova::testing {

#if defined(_WIN32)
// Windows has no mkdtemp: a random name, created only when new (the user's
// temporary folder is private to the user there).
ScratchFolder::ScratchFolder() {
  std::random_device random;
  // Up to 100 random names are tried. create_directory returns false for a name that already
  // exists, so an existing folder is never taken over.
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "zova-test-%08x%08x", random(), random());
    auto candidate = std::filesystem::temp_directory_path() / name;
    std::error_code ec;
    if (std::filesystem::create_directory(candidate, ec)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("no new temporary folder could be made");
}
#else
ScratchFolder::ScratchFolder() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "zova-test-XXXXXX").string();
  // mkdtemp replaces the six X's in place and creates the folder, which is why the string's
  // writable buffer is passed.
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}
#endif

ScratchFolder::~ScratchFolder() {
  std::error_code ec;
  // Owner permissions are added first so that a folder a test made read-only can still be emptied
  // by remove_all. Errors are ignored, so the destructor never throws.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

void writeScript(const std::filesystem::path& file, const std::string& body) {
  {
    // The inner scope closes the stream, which flushes the script, before its mode is changed.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << "#!/bin/sh\n" << body << "\n";
  }
  std::filesystem::permissions(file, std::filesystem::perms(0755));
}

std::optional<std::string> readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

unsigned fileMode(const std::filesystem::path& p) {
#if defined(_WIN32)
  std::error_code ec;
  auto status = std::filesystem::status(p, ec);
  if (ec || !std::filesystem::exists(status)) return 0;
  return static_cast<unsigned>(status.permissions()) & 07777;
#else
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
#endif
}

std::optional<std::string> waitForFile(const std::filesystem::path& file, double seconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    // An empty file counts as not yet written, since a writer may have created it before filling
    // it.
    if (auto text = readFile(file); text && !text->empty()) return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // After the deadline there is one last read: nullopt if the file is still absent, otherwise its
  // text, which may be empty.
  return readFile(file);
}

namespace {

void setVariable(const std::string& name, const std::optional<std::string>& value) {
#if defined(_WIN32)
  // An empty value removes the variable, from the C library's copy and the
  // process's own block alike.
  ::_putenv_s(name.c_str(), value ? value->c_str() : "");
#else
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
#endif
}

}  // namespace

EnvOverride::EnvOverride(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
  // saved_ stays nullopt when the variable was unset, so the destructor unsets it again rather
  // than setting it to an empty value.
  if (const char* old = std::getenv(name_.c_str())) saved_ = old;
  setVariable(name_, value);
}

EnvOverride::~EnvOverride() { setVariable(name_, saved_); }

}  // namespace zova::testing
