/*
 * Keeps cookies in memory. store parses one Set-Cookie header against the request's host and path,
 * and addLine takes a Netscape cookie-file line. Both hand the finished cookie to keep, which
 * replaces, adds or deletes a cookie with the same name, domain and path under the jar's mutex.
 * header removes expired cookies, picks those whose domain and path fit the request, and joins
 * them longest path first. parseCookieDate reads Expires dates token by token.
 */
#include "remote/cookie_jar.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace zova::remote {
namespace {

using Clock = CookieJar::Clock;

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Any colon counts as IPv6; otherwise only digits and dots are allowed, so an empty host also
// counts as an address.
bool isIPAddress(std::string_view host) {
  if (host.find(':') != std::string_view::npos) return true;
  return std::all_of(host.begin(), host.end(), [](char c) { return isDigit(c) || c == '.'; });
}

// Example: host "a.example.com" matches domain "example.com" because the character before the
// suffix is a dot, but "badexample.com" does not. A numeric host matches only itself exactly.
bool domainMatches(std::string_view host, std::string_view domain) {
  if (host == domain) return true;
  return host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.' &&
         !isIPAddress(host);
}

// Example: cookie path "/docs" fits "/docs" and "/docs/x" but not "/docsx"; a cookie path ending
// in '/' fits anything below it.
bool pathMatches(std::string_view requestPath, std::string_view cookiePath) {
  if (requestPath == cookiePath) return true;
  return requestPath.starts_with(cookiePath) && (cookiePath.ends_with('/') || requestPath[cookiePath.size()] == '/');
}

// The folder of a request path: the path a cookie without Path gets.
std::string defaultPath(std::string_view requestPath) {
  // Example: "/a/b/c" gives "/a/b", while "/a" and any path not starting with '/' give "/".
  if (!requestPath.starts_with('/')) return "/";
  std::size_t last = requestPath.rfind('/');
  if (last == 0) return "/";
  return std::string(requestPath.substr(0, last));
}

// Tab and the ASCII punctuation ranges separate date tokens; letters, digits, ':' and all other
// bytes stay inside a token.
bool isDateDelimiter(unsigned char c) {
  return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
         (c >= 0x7B && c <= 0x7E);
}

// Reads `min` to `max` digits at the start of `s`, which must not be
// followed by another digit; moves `s` past them.
bool leadingNumber(std::string_view& s, std::size_t min, std::size_t max, int& value) {
  std::size_t n = 0;
  while (n < s.size() && isDigit(s[n])) ++n;
  if (n < min || n > max) return false;
  // At most four digits are ever allowed, so the number always fits in an int.
  std::from_chars(s.data(), s.data() + n, value);
  s.remove_prefix(n);
  return true;
}

// Reads "h:m:s" with one or two digits in each part; the comma expressions step past each colon
// inside the chain. Text after the seconds is accepted, so "12:30:45abc" reads as a time.
bool readTime(std::string_view token, int& h, int& m, int& sec) {
  return leadingNumber(token, 1, 2, h) && token.starts_with(':') && (token.remove_prefix(1), true) &&
         leadingNumber(token, 1, 2, m) && token.starts_with(':') && (token.remove_prefix(1), true) &&
         leadingNumber(token, 1, 2, sec);
}

// Only the first three letters count, in any case, so "September" and "SEPT" both give 9.
int monthOf(std::string_view token) {
  static constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                               "jul", "aug", "sep", "oct", "nov", "dec"};
  if (token.size() < 3) return 0;
  std::string prefix = lower(token.substr(0, 3));
  for (std::size_t i = 0; i < kMonths.size(); ++i)
    if (prefix == kMonths[i]) return static_cast<int>(i) + 1;
  return 0;
}

// Example: "-5" gives -5 seconds and "90" gives 90. A value above 2^40, or too big for long long,
// is held at 2^40 seconds with its sign kept. Text that is not all digits gives nothing.
std::optional<std::chrono::seconds> parseMaxAge(std::string_view v) {
  bool negative = v.starts_with('-');
  std::string_view digits = negative ? v.substr(1) : v;
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), isDigit)) return std::nullopt;
  long long n = 0;
  if (std::from_chars(digits.data(), digits.data() + digits.size(), n).ec != std::errc()) n = 1LL << 40;
  return std::chrono::seconds(negative ? -n : std::min(n, 1LL << 40));
}

}  // namespace

std::optional<Clock::time_point> parseCookieDate(std::string_view text) {
  std::optional<int> hour, minute, second, day, month, year;
  std::size_t i = 0;
  // Each token is tried as a time, a day, a month, then a year, and fills the first of these still
  // unset that it fits. Example: "Wed, 09 Jun 2021 10:18:14 GMT" gives day 9, month 6, year 2021
  // and 10:18:14, while "Wed" and "GMT" fit nothing.
  while (i < text.size()) {
    while (i < text.size() && isDateDelimiter(static_cast<unsigned char>(text[i]))) ++i;
    std::size_t start = i;
    while (i < text.size() && !isDateDelimiter(static_cast<unsigned char>(text[i]))) ++i;
    std::string_view token = text.substr(start, i - start);
    if (token.empty()) continue;
    int h = 0, m = 0, s = 0, n = 0;
    std::string_view rest = token;
    if (!hour && readTime(token, h, m, s)) {
      hour = h, minute = m, second = s;
    } else if (!day && leadingNumber(rest, 1, 2, n)) {
      day = n;
    } else if (!month && monthOf(token) != 0) {
      month = monthOf(token);
    } else if (rest = token; !year && leadingNumber(rest, 2, 4, n)) {
      year = n;
    }
  }
  if (!hour || !day || !month || !year) return std::nullopt;
  int y = *year;
  // Two-digit years 70 to 99 mean 19xx, and 0 to 69 mean 20xx; for example, 21 becomes 2021.
  if (y >= 70 && y <= 99) y += 1900;
  if (y >= 0 && y <= 69) y += 2000;
  if (y < 1601 || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  std::chrono::year_month_day date{std::chrono::year(y), std::chrono::month(static_cast<unsigned>(*month)),
                                   std::chrono::day(static_cast<unsigned>(*day))};
  // ok() refuses day 0 and days the month lacks, such as 31 April or 29 February in a non-leap
  // year.
  if (!date.ok()) return std::nullopt;
  return Clock::time_point(std::chrono::sys_days(date)) + std::chrono::hours(*hour) + std::chrono::minutes(*minute) +
         std::chrono::seconds(*second);
}

void CookieJar::store(std::string_view host, std::string_view path, std::string_view setCookie, Clock::time_point now) {
  // The name=value pair ends at the first ';', and everything after it is the attribute list.
  std::string_view pair = setCookie.substr(0, setCookie.find(';'));
  std::string_view attributes = pair.size() < setCookie.size() ? setCookie.substr(pair.size() + 1) : "";
  // A pair without '=' or with an empty name is ignored.
  std::size_t eq = pair.find('=');
  if (eq == std::string_view::npos) return;
  Cookie c;
  c.name = trimBlanks(pair.substr(0, eq));
  c.value = trimBlanks(pair.substr(eq + 1));
  if (c.name.empty()) return;
  std::string requestHost = lower(host);
  std::optional<Clock::time_point> expires, maxAgeExpiry;
  std::string domain, cookiePath;
  while (!attributes.empty()) {
    std::string_view av = attributes.substr(0, attributes.find(';'));
    // Steps past the attribute and its ';', or to the end when it was the last one.
    attributes.remove_prefix(std::min(attributes.size(), av.size() + 1));
    std::size_t aeq = av.find('=');
    std::string name = lower(trimBlanks(av.substr(0, aeq)));
    // An attribute without '=' gets an empty value.
    std::string_view value = aeq == std::string_view::npos ? "" : trimBlanks(av.substr(aeq + 1));
    if (name == "expires") {
      // An unreadable date is ignored, and a later valid Expires overrides an earlier one.
      if (auto t = parseCookieDate(value)) expires = t;
    } else if (name == "max-age") {
      // A Max-Age of zero or less sets the earliest time point, so keep treats the cookie as a
      // deletion.
      if (auto age = parseMaxAge(value))
        maxAgeExpiry = *age <= std::chrono::seconds(0) ? Clock::time_point::min() : now + *age;
    } else if (name == "domain" && !value.empty()) {
      // A leading dot is dropped, so ".example.com" and "example.com" name the same domain. An
      // empty Domain is ignored.
      domain = lower(value.starts_with('.') ? value.substr(1) : value);
    } else if (name == "path") {
      // A Path not starting with '/' counts as absent, so the cookie gets the default path.
      cookiePath = value.starts_with('/') ? std::string(value) : std::string();
    }
  }
  // Max-Age wins whenever both are present, whatever their order in the header.
  c.expires = maxAgeExpiry ? maxAgeExpiry : expires;
  // No Domain, or a Domain equal to the host, stores the host as the domain. hostOnly is false
  // when Domain named the host itself, so subdomains match too.
  if (domain.empty() || domain == requestHost) {
    c.domain = requestHost;
    c.hostOnly = domain.empty();
  } else if (domainMatches(requestHost, domain)) {
    c.domain = domain;
    c.hostOnly = false;
  } else {
    return;  // set for a domain this host may not set
  }
  c.path = cookiePath.empty() ? defaultPath(path) : cookiePath;
  keep(std::move(c), now);
}

Status CookieJar::addLine(std::string_view line, Clock::time_point now) {
  std::vector<std::string_view> fields;
  // Splits on tabs; a trailing tab yields a final empty field, so the field count stays exact.
  for (std::size_t start = 0;;) {
    std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab - start));
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  // Field 5 is the name and must not be empty.
  if (fields.size() != 7 || fields[5].empty()) return fail("remote: the cookie could not be added");
  std::string_view domain = fields[0];
  // A line prefixed "#HttpOnly_" still holds a cookie. That prefix and then a leading dot are
  // stripped.
  if (domain.starts_with("#HttpOnly_")) domain.remove_prefix(10);
  if (domain.starts_with('.')) domain.remove_prefix(1);
  long long expiry = 0;
  // The expiry must be a whole number, and the path must begin with '/'.
  if (std::from_chars(fields[4].data(), fields[4].data() + fields[4].size(), expiry).ec != std::errc() ||
      domain.empty() || !fields[2].starts_with('/'))
    return fail("remote: the cookie could not be added");
  Cookie c;
  c.domain = lower(domain);
  // Only the exact text "TRUE" lets the cookie match subdomains; anything else makes it host-only.
  c.hostOnly = fields[1] != "TRUE";
  c.path = fields[2];
  c.name = fields[5];
  c.value = fields[6];
  // An expiry of 0 means no expiry. A past expiry makes keep delete the matching cookie instead of
  // adding one.
  if (expiry != 0) c.expires = Clock::time_point(std::chrono::seconds(expiry));
  keep(std::move(c), now);
  return {};
}

void CookieJar::keep(Cookie cookie, Clock::time_point now) {
  std::lock_guard lock(mu_);
  cookie.created = now;
  // A cookie's identity is its name, domain and path; one equal on all three replaces the stored
  // cookie.
  auto same = std::find_if(cookies_.begin(), cookies_.end(), [&](const Cookie& c) {
    return c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path;
  });
  // A cookie already expired at now removes its match and is never added.
  bool deletion = cookie.expires && *cookie.expires <= now;
  if (same == cookies_.end()) {
    if (!deletion) cookies_.push_back(std::move(cookie));
  } else if (deletion) {
    cookies_.erase(same);
  } else {
    cookie.created = same->created;  // a replaced cookie keeps its place
    *same = std::move(cookie);
  }
}

std::string CookieJar::header(std::string_view host, std::string_view path, Clock::time_point now) {
  std::string requestHost = lower(host);
  std::vector<const Cookie*> chosen;
  std::lock_guard lock(mu_);
  // Expired cookies are removed under the lock before any matching is done.
  std::erase_if(cookies_, [&](const Cookie& c) { return c.expires && *c.expires <= now; });
  for (const Cookie& c : cookies_) {
    // Host-only cookies need the exact host; the others also accept subdomains.
    bool hostOk = c.hostOnly ? requestHost == c.domain : domainMatches(requestHost, c.domain);
    if (hostOk && pathMatches(path, c.path)) chosen.push_back(&c);
  }
  // Longer paths come first. For equal lengths the earlier created cookie comes first, and
  // stable_sort keeps jar order for full ties.
  std::stable_sort(chosen.begin(), chosen.end(), [](const Cookie* a, const Cookie* b) {
    if (a->path.size() != b->path.size()) return a->path.size() > b->path.size();
    return a->created < b->created;
  });
  std::string out;
  for (const Cookie* c : chosen) {
    if (!out.empty()) out += "; ";
    // Example: for path "/x/y", cookies a=1 on "/x" and b=2 on "/" give "a=1; b=2".
    out += c->name + "=" + c->value;
  }
  return out;
}

}  // namespace zova::remote
