/*
 * Tests RequestReader, an incremental HTTP/1.1 request parser. take consumes a chunk and reports
 * how many bytes it used, and whether it needs more, has a complete request, or refused the
 * request with a status code. reset prepares the reader for the next request on the same
 * connection. Each table case is fed both all at once and one byte at a time and must give the
 * same result. Further tests check the head bound at its exact size, leftover bytes from
 * pipelining, and a long body that is kept only in part.
 */
#include "http/request_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace zova::http {
namespace {

using Step = RequestReader::Step;
using namespace std::string_literals;

// Feeds `bytes` whole or one byte at a time; gives the last step and how
// many bytes the request took.
Step feed(RequestReader& reader, std::string_view bytes, bool byteByByte, std::size_t& taken) {
  taken = 0;
  Step step = Step::NeedMore;
  std::size_t chunk = byteByByte ? 1 : bytes.size();
  // Feeding stops at the first step other than NeedMore, or when the bytes run out. On Complete,
  // taken is then the number of bytes the request occupied.
  while (taken < bytes.size() && step == Step::NeedMore) {
    std::size_t used = 0;
    step = reader.take(bytes.substr(taken, chunk), used);
    taken += used;
  }
  return step;
}

// Path, body and keepAlive are checked only for Complete cases, and refusal only for Refused ones.
// The defaults cover the cases that leave them out.
struct Case {
  const char* what;
  std::string bytes;
  Step step;
  int refusal = 0;
  std::string path = "";
  std::string body = "";
  bool keepAlive = true;
};

TEST(RequestReader, ReadsWhatItCanReadExactlyAndRefusesTheRest) {
  const Case cases[] = {
      {"a plain GET", "GET /app.js HTTP/1.1\r\nHost: h\r\n\r\n", Step::Complete, 0, "/app.js"},
      {"a POST with its body", "POST /api/state HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}", Step::Complete, 0,
       "/api/state", "{}"},
      {"percent-decoding stops at the query", "GET /a%20b%0A%zz?q=%20 HTTP/1.1\r\n\r\n", Step::Complete, 0,
       "/a b\n%zz"},
      {"blanks around a value", "GET / HTTP/1.1\r\nHost:  \t h \r\n\r\n", Step::Complete, 0, "/"},
      {"close asked", "GET / HTTP/1.1\r\nConnection: Keep-Alive, close\r\n\r\n", Step::Complete, 0, "/", "", false},
      {"HTTP/1.0 closes", "GET / HTTP/1.0\r\n\r\n", Step::Complete, 0, "/", "", false},
      {"equal lengths twice", "POST / HTTP/1.1\r\nContent-Length: 1\r\ncontent-length: 1\r\n\r\nx", Step::Complete, 0,
       "/", "x"},
      {"the head not yet ended", "GET / HTTP/1.1\r\nHost: h\r\n", Step::NeedMore},
      {"the body not yet ended", "POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nab", Step::NeedMore},
      {"lengths that differ", "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nxy", Step::Refused,
       400},
      {"a signed length", "POST / HTTP/1.1\r\nContent-Length: +1\r\n\r\nx", Step::Refused, 400},
      {"a chunked body", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", Step::Refused, 400},
      {"two hosts", "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", Step::Refused, 400},
      {"a folded line", "GET / HTTP/1.1\r\nA: b\r\n\tc\r\n\r\n", Step::Refused, 400},
      {"a blank before the colon", "GET / HTTP/1.1\r\nHost : h\r\n\r\n", Step::Refused, 400},
      {"a bare line feed", "GET / HTTP/1.1\r\nA: b\nC: d\r\n\r\n", Step::Refused, 400},
      {"a control byte in a value", "GET / HTTP/1.1\r\nA: b\0c\r\n\r\n"s, Step::Refused, 400},
      {"another protocol", "GET / HTTP/2.0\r\n\r\n", Step::Refused, 400},
      {"no target", "GET  HTTP/1.1\r\n\r\n", Step::Refused, 400},
      {"a space in the target", "GET /a b HTTP/1.1\r\n\r\n", Step::Refused, 400},
      {"a body beyond the bound", "POST / HTTP/1.1\r\nContent-Length: 1048577\r\n\r\n", Step::Refused, 413},
      {"a head beyond the bound", "GET / HTTP/1.1\r\nX: " + std::string(kMaxHeadBytes, 'a'), Step::Refused, 431},
  };
  for (const auto& c : cases) {
    for (bool byteByByte : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (byteByByte ? ", byte by byte" : ", at once"));
      RequestReader reader;
      std::size_t taken = 0;
      Step step = feed(reader, c.bytes, byteByByte, taken);
      ASSERT_EQ(step, c.step);
      if (step == Step::Refused) {
        EXPECT_EQ(reader.refusal(), c.refusal);
      }
      if (step != Step::Complete) continue;
      // A complete case must use every byte, so nothing may trail any table request.
      EXPECT_EQ(taken, c.bytes.size());
      EXPECT_EQ(reader.request().path, c.path);
      EXPECT_EQ(reader.request().body, c.body);
      EXPECT_EQ(reader.keepAlive(), c.keepAlive);
    }
  }
}

TEST(RequestReader, AHeadOfExactlyTheBoundIsRead) {
  std::string start = "GET / HTTP/1.1\r\nX: ";
  // The request line and "X: " take 19 bytes and the closing CRLFs take 4. The filler is
  // kMaxHeadBytes minus 23, which makes the head exactly the bound.
  std::string head = start + std::string(kMaxHeadBytes - start.size() - 4, 'a') + "\r\n\r\n";
  ASSERT_EQ(head.size(), kMaxHeadBytes);
  RequestReader reader;
  std::size_t used = 0;
  EXPECT_EQ(reader.take(head, used), Step::Complete);
  EXPECT_EQ(reader.request().headers.get("x").size(), kMaxHeadBytes - start.size() - 4);
}

TEST(RequestReader, BytesAfterTheRequestAreLeftForTheNext) {
  std::string first = "POST /a HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc";
  std::string second = "GET /b HTTP/1.1\r\n\r\n";
  RequestReader reader;
  std::size_t used = 0;
  ASSERT_EQ(reader.take(first + second, used), Step::Complete);
  // used ends where the first request ends, leaving the second unread.
  EXPECT_EQ(used, first.size());
  // Without reset, the reader would still hold the first request.
  reader.reset();
  ASSERT_EQ(reader.take(second, used), Step::Complete);
  EXPECT_EQ(reader.request().path, "/b");
  EXPECT_EQ(reader.request().body, "");
}

TEST(RequestReader, OnlyTheFirstBytesOfALongBodyAreKept) {
  std::string body(kKeptBodyBytes + 10, 'x');
  std::string request = "POST / HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  // The request is fed both in 7-byte pieces and all at once.
  for (std::size_t chunk : {std::size_t{7}, request.size()}) {
    RequestReader reader;
    Step step = Step::NeedMore;
    for (std::size_t at = 0; at < request.size() && step == Step::NeedMore;) {
      std::size_t used = 0;
      step = reader.take(std::string_view(request).substr(at, chunk), used);
      at += used;
    }
    ASSERT_EQ(step, Step::Complete);
    // The whole body is consumed, because the step is Complete, but only kKeptBodyBytes of it are
    // kept, and bodyCut marks the loss.
    EXPECT_EQ(reader.request().body.size(), kKeptBodyBytes);
    EXPECT_TRUE(reader.request().bodyCut);
  }
}

}  // namespace
}  // namespace zova::http
