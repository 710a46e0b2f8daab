// An in-memory HTTP transport for the updater's tests: canned answers by URL, and a
// record of every request.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "update/http_get.h"

namespace tovemark::update::testing {

// One scripted exchange, played in the order of a real one: a failure before the head, the head,
// the body pieces, a failure after the body. The defaults give an empty 200 answer.
struct CannedAnswer {
  CannedAnswer(int status = 200, HeaderList headers = {}, std::vector<std::string> pieces = {},
               std::optional<std::string> fail_before_head = {},
               std::optional<std::string> fail_after_body = {})
      : status(status),
        headers(std::move(headers)),
        pieces(std::move(pieces)),
        fail_before_head(std::move(fail_before_head)),
        fail_after_body(std::move(fail_after_body)) {}
  int status = 200;
  HeaderList headers;
  std::vector<std::string> pieces;              // the body as it arrives
  std::optional<std::string> fail_before_head;  // a transport failure
  std::optional<std::string> fail_after_body;   // a read failure after the pieces
};

class FakeTransport {
 public:
  // A second answer for the same URL replaces the first, so a test can change what the server says
  // between two calls.
  void answer(const std::string& url, CannedAnswer a) {
    std::lock_guard g(lock_);
    answers_[url] = std::move(a);
  }
  std::vector<HttpGet> requests() const {
    std::lock_guard g(lock_);
    return requests_;
  }
  // The returned function holds a pointer to this object, which must outlive it.
  HttpTransport transport() {
    return [this](const HttpGet& get, const HttpSink& sink) -> Status {
      CannedAnswer a;
      {
        // The request is recorded before the lookup, so requests for unknown URLs are listed too.
        // The answer is copied and the lock released before the sink runs, so a sink may call back
        // into this object.
        std::lock_guard g(lock_);
        requests_.push_back(get);
        auto it = answers_.find(get.url);
        if (it == answers_.end()) return Status::fail("Could not connect to server");
        a = it->second;
      }
      if (a.fail_before_head) return Status::fail(*a.fail_before_head);
      // A sink that returns false ends the transfer at once, and the remaining pieces are not
      // sent.
      if (!sink.head({a.status, a.headers})) return Status::fail("stopped by the caller");
      for (const auto& p : a.pieces)
        if (!sink.body(p)) return Status::fail("stopped by the caller");
      if (a.fail_after_body) return Status::fail(*a.fail_after_body);
      return Status::ok();
    };
  }

 private:
  mutable std::mutex lock_;
  std::map<std::string, CannedAnswer> answers_;
  std::vector<HttpGet> requests_;
};

}  // namespace tovemark::update::testing
