// The download of an invoice's original file.
#include "remote/remote.h"
#include "remote/transport.h"

namespace zova::remote {
namespace {

constexpr std::size_t kFileLimit = std::size_t{32} << 20;

}  // namespace

Result<std::string> Remote::file(std::stop_token token, const Account& account, const Invoice& invoice) {
  std::string id = std::to_string(invoice.ID);
  std::string path;
  if (account.Source == "zova") {
    path = "/zantor_gdt/invoice/" + id + "/download/xml";
    // The company whose invoice is asked for: a host-only session cookie
    // "cids" with path "/", kept in the jar for every later request.
    std::string cookie = host_ + "\tFALSE\t/\tFALSE\t0\tcids\t" + std::to_string(account.ID);
    if (auto st = transport_->addCookie(cookie); !st) return fail(st.error());
  } else {
    path = "/zantor/tai-du-lieu/file/" + id + "/xml";
  }
  auto answer = request(std::move(token), "GET", path, std::nullopt, kFileLimit + 1);
  if (!answer) return fail(answer.error());
  if (answer->ReadError) return fail(*answer->ReadError);
  if (answer->Body.size() > kFileLimit) return fail(std::string(kFileTooLarge));
  return std::move(answer->Body);
}

}  // namespace zova::remote
