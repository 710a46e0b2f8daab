// The transfer in one file: libcurl's callbacks, the set-up of each hop and the redirect loop
// share its state.
#include "services/http_client.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/text.h"
#include "services/curl_handles.h"
#include "services/http_url.h"

namespace tovemark::services::http {

namespace {

using platform::iequals;
using platform::trim;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Guards g_extra_ca, which each hop copies as it starts; a new path therefore reaches hops started
// later, not the one in flight.
std::mutex g_extra_ca_lock;
std::string g_extra_ca;

bool has_header(const HeaderList& h, std::string_view name) {
  return platform::find_header(h, name) != nullptr;
}

bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string with_url(std::string_view kind, const std::string& url) {
  return std::string(kind) + " for url (" + url + ")";
}

// `limit` after `now`; Clock::time_point::max() when the clock cannot reach it.
Clock::time_point deadline_after(Clock::time_point now, milliseconds limit) {
  // Compares in milliseconds before adding, because a huge limit would overflow the clock's finer
  // unit. A negative limit counts as zero.
  auto room = std::chrono::duration_cast<milliseconds>(Clock::time_point::max() - now);
  return limit >= room ? Clock::time_point::max() : now + std::max(limit, milliseconds(0));
}

// Whole milliseconds until `deadline`, rounded up.
long ms_until(Clock::time_point deadline, Clock::time_point now) {
  // Rounding up keeps a remainder of 0.4 ms from becoming 0, and a deadline already past gives 0.
  auto left = std::chrono::ceil<milliseconds>(deadline - now).count();
  return static_cast<long>(std::max<decltype(left)>(left, 0));
}

// Text left after the digits makes the whole value unusable: `12, 12` gives nullopt, not 12.
std::optional<uint64_t> decimal(const std::string& v) {
  if (v.empty()) return std::nullopt;
  char* end = nullptr;
  auto value = std::strtoull(v.c_str(), &end, 10);
  if (!end || *end != 0) return std::nullopt;
  return value;
}

}  // namespace

// 20971520 reads as "20 MiB", while 1000000 is no whole number of MiB and reads as "1000000
// bytes".
std::string text::body_too_large(uint64_t limit) {
  return "response body larger than " + (limit % (1u << 20) == 0
                                             ? std::to_string(limit >> 20) + " MiB"
                                             : std::to_string(limit) + " bytes");
}

// The flag is set before the wake, so a transfer that wakes up already sees it. wake_ runs with
// lock_ held and so must not call attach or detach on the same token.
void CancelToken::cancel() {
  cancelled_.store(true);
  std::lock_guard<std::mutex> g(lock_);
  if (wake_) wake_();
}

// A token holds one wake function; attaching another replaces it. A token cancelled earlier does
// not call the new one, so the transfer has to test the flag itself.
void CancelToken::attach(std::function<void()> wake) {
  std::lock_guard<std::mutex> g(lock_);
  wake_ = std::move(wake);
}

// Waits for a cancel() that is inside wake_. After the return the old function is neither running
// nor able to start, so what it points to may be freed.
void CancelToken::detach() {
  std::lock_guard<std::mutex> g(lock_);
  wake_ = nullptr;
}

struct CookieStore::Impl {
  curl::Share share;
  std::mutex locks[8];

  // libcurl takes plain functions, so the Impl comes in through the user pointer. It locks and
  // unlocks in separate calls, which rules out a scoped guard; the remainder keeps the index
  // inside the array.
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Impl*>(user)->locks[data % 8].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Impl*>(user)->locks[data % 8].unlock();
  }
};

CookieStore::CookieStore() : impl_(std::make_unique<Impl>()) {
  curl::global_init();
  impl_->share.reset(curl_share_init());
  CURLSH* sh = impl_->share.get();
  // The share is set up in full before any easy handle uses it, since libcurl refuses changes to a
  // share in use. The user pointer stays valid because Impl lives on the heap.
  curl_share_setopt(sh, CURLSHOPT_LOCKFUNC, &Impl::lock);
  curl_share_setopt(sh, CURLSHOPT_UNLOCKFUNC, &Impl::unlock);
  curl_share_setopt(sh, CURLSHOPT_USERDATA, impl_.get());
  // Only cookies are shared; connections and name lookups stay with each transfer.
  curl_share_setopt(sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
}

CookieStore::~CookieStore() = default;

void set_extra_ca_file(std::string path) {
  std::lock_guard<std::mutex> g(g_extra_ca_lock);
  g_extra_ca = std::move(path);
}

// State of one exchange across all its hops. libcurl holds this object's address as callback data,
// so it must stay in place while a hop is in flight. Redirects rewrite `req` itself, so each hop
// is built from what the earlier ones left.
struct Transfer::Impl {
  Request req;
  curl::Multi multi;
  curl::Easy easy;  // the hop in flight; removed from `multi` before it is freed
  // libcurl does not copy this list, so it has to live as long as the hop that uses it.
  curl::HeaderLines header_lines;
  std::string current_url;
  // Counts URLs, the first included: with a limit of 2, one redirect is followed and the second
  // fails. A limit of 0 hands the redirect itself to the caller.
  uint32_t visited = 1;
  std::string proxy_user, proxy_password;
  char errbuf[CURL_ERROR_SIZE] = {};
  // The whole exchange ends by then; set when the first hop starts.
  std::optional<Clock::time_point> deadline;

  // The response being read.
  int status = 0;
  HeaderList headers;
  bool head_done = false;
  bool done = false;
  CURLcode result = CURLE_OK;
  bool streaming = false;  // head() has returned: the body goes to the caller
  bool paused = false;
  // This flag and too_large say why on_write returned 0; libcurl reports both cases as the same
  // write error.
  bool chunk_refused = false;
  bool too_large = false;
  std::vector<uint8_t> body;
  uint64_t received = 0;
  std::optional<uint64_t> total;

  // Detaching comes first because the wake function holds the bare multi handle, which is freed
  // with the members after this body.
  ~Impl() {
    if (req.cancel) req.cancel->detach();
    drop_easy();
  }

  // The order matters: the easy handle leaves the multi before it is freed, and the header list it
  // points to goes last. With no hop in flight this does nothing.
  void drop_easy() {
    if (easy) curl_multi_remove_handle(multi.get(), easy.get());
    easy.reset();
    header_lines.reset();
  }

  // Whether the response in hand is a redirect that head() will follow.
  bool follows_redirect() const {
    if (!is_redirect(status) || req.redirects.limit == 0) return false;
    return std::any_of(headers.begin(), headers.end(),
                       [](auto& h) { return h.first == "location"; });
  }

  // Called once per header line. A status line starts a new response and clears the list, so
  // headers of an interim 100 reply do not mix with the final ones. From `HTTP/1.1 404 Not Found`
  // the three characters after the first space give 404.
  static size_t on_header(char* data, size_t size, size_t n, void* user) {
    auto* self = static_cast<Impl*>(user);
    std::string_view line(data, size * n);
    if (line.starts_with("HTTP/")) {
      self->headers.clear();
      self->head_done = false;
      auto sp = line.find(' ');
      self->status =
          sp == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(sp + 1, 3)).c_str());
      return size * n;
    }
    auto body = trim(line);
    if (body.empty()) {
      // A blank line after a 1xx status does not end the head, as the real response is still to
      // come.
      if (self->status >= 200) self->head_done = true;
      return size * n;
    }
    // A line that begins with a blank continues the previous value and is joined to it by one
    // space.
    if ((line[0] == ' ' || line[0] == '\t') && !self->headers.empty()) {
      self->headers.back().second += " " + std::string(body);
      return size * n;
    }
    auto colon = body.find(':');
    if (colon == std::string_view::npos) return size * n;
    // Names are stored in lower case; head() and follows_redirect() compare them exactly and rely
    // on it.
    self->headers.emplace_back(platform::ascii_lower(trim(body.substr(0, colon))),
                               std::string(trim(body.substr(colon + 1))));
    return size * n;
  }

  // libcurl takes any result other than the length as a failure, except the pause value.
  static size_t on_write(char* data, size_t size, size_t n, void* user) {
    auto* self = static_cast<Impl*>(user);
    size_t len = size * n;
    // Stop at the first body bytes until the caller asks for the body.
    if (!self->streaming) {
      if (!self->follows_redirect()) {
        // libcurl keeps the refused bytes and delivers them again after the pause, so they are
        // neither lost nor counted twice in `received`.
        self->paused = true;
        return CURL_WRITEFUNC_PAUSE;
      }
      return len;  // the body of a redirect that is followed is dropped
    }
    self->received += len;
    if (self->req.on_body_chunk) {
      if (!self->req.on_body_chunk(reinterpret_cast<const uint8_t*>(data), len)) {
        self->chunk_refused = true;
        return 0;
      }
    } else {
      size_t old = self->body.size();
      // Tested before the append, so the buffer does not pass the limit: with 8 bytes held, 4
      // arriving and a limit of 10, nothing is added. A caller that takes chunks has no such
      // limit.
      if (old + len > self->req.max_body_bytes) {
        self->too_large = true;
        return 0;
      }
      if (self->body.capacity() < old + len) {
        // Without an announced length, a first chunk of 100 bytes reserves 65536 and later growth
        // doubles. The cap applied below cannot fall under what is needed now, because the limit
        // was tested above.
        size_t grown = std::max(old + len, std::max<size_t>(self->body.capacity() * 2, 65536));
        // The announced length at once: the body is not copied as it grows. (A decoded body
        // announces its coded length, and grows on from there.)
        if (self->total) grown = std::max<uint64_t>(grown, *self->total);
        self->body.reserve(std::min<uint64_t>(grown, self->req.max_body_bytes));
      }
      self->body.insert(self->body.end(), reinterpret_cast<const uint8_t*>(data),
                        reinterpret_cast<const uint8_t*>(data) + len);
    }
    if (self->req.on_progress) self->req.on_progress(self->received, self->total);
    return len;
  }

  // A non-zero result makes libcurl abort the transfer. It is called only because
  // CURLOPT_NOPROGRESS is set to 0.
  static int on_xfer(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* self = static_cast<Impl*>(user);
    return self->req.cancel && self->req.cancel->cancelled() ? 1 : 0;
  }

  // Starts the request for current_url; a failure text when it cannot.
  std::optional<std::string> start() {
    // Clears what belongs to the previous response. `body` and `received` need no reset, since
    // on_write leaves them alone until head() has returned.
    status = 0;
    headers.clear();
    head_done = done = paused = false;
    result = CURLE_OK;
    auto now = Clock::now();
    if (!deadline)
      deadline =
          req.total_timeout ? deadline_after(now, *req.total_timeout) : Clock::time_point::max();
    // A chain that has used up its time limit does not start another hop.
    if (*deadline != Clock::time_point::max() && now >= *deadline) {
      // head() looks for this code to fill in the detail text, as no handle exists yet that could
      // supply one.
      result = CURLE_OPERATION_TIMEDOUT;
      return with_url(text::kRequest, current_url);
    }
    easy.reset(curl_easy_init());
    CURL* e = easy.get();
    if (!e) return with_url(text::kBuilder, current_url);
    curl_easy_setopt(e, CURLOPT_URL, current_url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are followed in head() instead, where the limit, the caller's `allow` and the
    // removal of credentials apply.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Impl::on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::on_write);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Impl::on_xfer);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, this);
    // Without this a proxy's 200 reply to CONNECT would reach on_header and pass for the head of
    // the response.
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 256L * 1024);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);

    // The request's own file wins over the one for the whole process, which is copied under its
    // lock.
    std::string ca = req.extra_ca_file;
    if (ca.empty()) {
      std::lock_guard<std::mutex> g(g_extra_ca_lock);
      ca = g_extra_ca;
    }
    // The system's certificate folder stays in use beside this file.
    if (!ca.empty()) {
      curl_easy_setopt(e, CURLOPT_CAINFO, ca.c_str());
      curl_easy_setopt(e, CURLOPT_PROXY_CAINFO, ca.c_str());
    }

    const std::string& m = req.method;
    if (m == "HEAD") {
      // Tells libcurl that no body follows; merely naming the method HEAD would leave it waiting
      // for one.
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (req.body) {
      // With the size given, the body may contain zero bytes. libcurl reads it straight from
      // req.body without a copy, so it must stay unchanged while it is being sent. An empty body
      // passes "" because a null pointer would make libcurl ask a read callback for data.
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body->size()));
      curl_easy_setopt(e, CURLOPT_POSTFIELDS,
                       req.body->empty() ? "" : reinterpret_cast<const char*>(req.body->data()));
      // POSTFIELDS has already made this a POST with a body; here only the method word changes,
      // for instance to PUT.
      if (m != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str());
    } else if (m == "POST") {
      // A POST without a body still announces a length of zero.
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, "");
    } else if (m == "GET") {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else {
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str());
    }

    for (const auto& [name, value] : req.headers) {
      if (!platform::is_token(name) || !platform::is_header_value(value))
        return with_url(text::kBuilder, current_url);
      // `name;` is libcurl's form for a header with an empty value; `name:` would remove the
      // header instead.
      if (!header_lines.append(value.empty() ? name + ";" : name + ": " + value))
        return with_url(text::kBuilder, current_url);
    }
    // A name with nothing after the colon removes a header libcurl would add by itself: here the
    // wait for a 100 reply, below the form type it assumes for posted data. A header set by the
    // caller is kept.
    if (!has_header(req.headers, "expect") && !header_lines.append("Expect:"))
      return with_url(text::kBuilder, current_url);
    if (req.body && !has_header(req.headers, "content-type") &&
        !header_lines.append("Content-Type:"))
      return with_url(text::kBuilder, current_url);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, header_lines.get());
    // The empty string offers every encoding this libcurl can decode and turns decoding on. A
    // caller who sets accept-encoding gets the body as it was sent.
    if (req.decompress && !has_header(req.headers, "accept-encoding"))
      curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");

    if (req.cookies) {
      curl_easy_setopt(e, CURLOPT_SHARE, req.cookies->impl().share.get());
      // An empty file name switches cookie handling on without reading a file.
      curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");
    }
    // Applies afresh to each hop, unlike the total limit. A limit too large for the clock is left
    // unset, and zero becomes 1 ms because libcurl reads 0 as its own default.
    if (req.connect_timeout &&
        deadline_after(now, *req.connect_timeout) != Clock::time_point::max())
      curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                       static_cast<long>(std::max<int64_t>(req.connect_timeout->count(), 1)));
    // What is left of the exchange's limit (libcurl's own would restart at every hop).
    if (*deadline != Clock::time_point::max())
      curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, std::max(ms_until(*deadline, now), 1L));

    // Proxies are chosen here; libcurl's own reading of the environment is switched off.
    auto proxy = choose_proxy(req.proxies, req.system_proxies, current_url);
    if (!proxy) return with_url(text::kBuilder, current_url);
    curl_easy_setopt(e, CURLOPT_NOPROXY, "");
    if (*proxy) {
      curl_easy_setopt(e, CURLOPT_PROXY, (*proxy)->url.c_str());
      if ((*proxy)->basic_auth) {
        proxy_user = (*proxy)->basic_auth->first;
        proxy_password = (*proxy)->basic_auth->second;
        curl_easy_setopt(e, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, proxy_user.c_str());
        curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, proxy_password.c_str());
      }
    } else {
      // The empty string, unlike an option left unset, also keeps libcurl from using a proxy named
      // in the environment.
      curl_easy_setopt(e, CURLOPT_PROXY, "");
    }
    if (curl_multi_add_handle(multi.get(), e) != CURLM_OK) {
      // Dropped here because head() takes a set `easy` for a hop already running and would not
      // call start() again.
      easy.reset();
      return with_url(text::kBuilder, current_url);
    }
    return std::nullopt;
  }

  bool cancelled() const { return req.cancel && req.cancel->cancelled(); }

  // A cancel wakes the transfer from its wait on the network.
  void watch_cancel() {
    if (!req.cancel) return;
    CURLM* m = multi.get();
    req.cancel->attach([m] { curl_multi_wakeup(m); });
  }

  // Runs the transfer until the head is in (until_head) or until it ends.
  void drive(bool until_head) {
    while (!cancelled()) {
      int running = 0;
      curl_multi_perform(multi.get(), &running);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy.get()) {
          done = true;
          result = msg->data.result;
        }
      }
      if (done || (until_head && head_done)) return;
      // Returns on network activity, on a wake-up or after one second; a wake-up sent just before
      // the call is not lost.
      curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
    }
  }

  // Cancellation is tested first, since the aborted transfer also leaves an error code. `in_head`
  // picks between a failed request and a failed body for the remaining codes.
  std::string failure_text(bool in_head) {
    if (cancelled() || result == CURLE_ABORTED_BY_CALLBACK) return std::string(text::kCanceled);
    if (result == CURLE_BAD_CONTENT_ENCODING) return with_url(text::kDecode, current_url);
    if (result == CURLE_URL_MALFORMAT || result == CURLE_UNSUPPORTED_PROTOCOL ||
        result == CURLE_BAD_FUNCTION_ARGUMENT)
      return with_url(text::kBuilder, current_url);
    if (result == CURLE_TOO_MANY_REDIRECTS) return with_url(text::kRedirect, current_url);
    return with_url(in_head ? text::kRequest : text::kBody, current_url);
  }

  // Prefers the message libcurl wrote for this failure and falls back to the general text for the
  // code.
  std::string take_detail() const { return errbuf[0] ? errbuf : curl_easy_strerror(result); }
};

Transfer::Transfer(Request request) : impl_(std::make_unique<Impl>()) {
  curl::global_init();
  impl_->req = std::move(request);
  impl_->multi.reset(curl_multi_init());
  impl_->current_url = impl_->req.url;
  // Comes last because it needs both the request's token and the multi handle.
  impl_->watch_cancel();
}

Transfer::~Transfer() = default;

// Swaps the token in mid-exchange: the old one can no longer stop or wake this transfer, and
// `then` takes over. A null `then` leaves it without a way to be cancelled.
void Transfer::release_cancel(std::shared_ptr<CancelToken> then) {
  if (impl_->req.cancel) impl_->req.cancel->detach();
  impl_->req.cancel = std::move(then);
  impl_->watch_cancel();
}

// Goes round once per hop and returns the first response that is not followed. The body stays
// unread, held back by on_write until read_body().
Result<ResponseHead> Transfer::head() {
  auto& d = *impl_;
  for (;;) {
    if (d.cancelled()) return Error{std::string(text::kCanceled)};
    if (!d.easy) {
      if (auto err = d.start()) {
        if (d.result == CURLE_OPERATION_TIMEDOUT) detail_ = curl_easy_strerror(d.result);
        return Error{*err};
      }
    }
    d.drive(true);
    if (d.cancelled()) return Error{std::string(text::kCanceled)};
    // The hop ended before a full head came in. A failure after the head is not reported here but
    // by read_body().
    if (!d.head_done) {
      detail_ = d.take_detail();
      return Error{d.failure_text(true)};
    }
    const std::string* location = nullptr;
    for (const auto& [n, v] : d.headers)
      if (n == "location") location = &v;
    if (is_redirect(d.status) && d.req.redirects.limit != 0 && location) {
      // A relative location is resolved against the URL of this hop, not the one first asked for.
      // The limit, the scheme and the caller's `allow` are then checked before any request goes to
      // the new URL.
      auto next = resolve_location(d.current_url, *location);
      if (!next) return Error{with_url(text::kRedirect, d.current_url)};
      if (d.visited >= d.req.redirects.limit) return Error{with_url(text::kRedirect, *next)};
      auto next_scheme = url_scheme(*next).value_or("");
      if (next_scheme != "http" && next_scheme != "https")
        return Error{with_url(text::kRedirect, *next)};
      if (d.req.redirects.allow && !d.req.redirects.allow(*next))
        return Error{with_url(text::kRedirect, *next)};
      ++d.visited;
      // 303, and 301/302 after a POST, continue as GET without a body.
      if (d.status == 303 ? d.req.method != "HEAD"
                          : ((d.status == 301 || d.status == 302) && d.req.method == "POST")) {
        d.req.method = "GET";
        d.req.body.reset();
        // These two headers describe the body that was just dropped.
        std::erase_if(d.req.headers, [](auto& h) {
          return iequals(h.first, "content-type") || iequals(h.first, "content-length");
        });
      }
      // Credentials do not follow a redirect to another origin.
      if (url_origin(*next) != url_origin(d.current_url)) {
        std::erase_if(d.req.headers, [](auto& h) {
          return iequals(h.first, "authorization") || iequals(h.first, "cookie") ||
                 iequals(h.first, "proxy-authorization") || iequals(h.first, "www-authenticate");
        });
      }
      // Leaves `easy` empty, which makes the next round call start() for the new URL.
      d.drop_easy();
      d.current_url = *next;
      continue;
    }
    // Set only for the final response, so the length of a redirect's body does not reach the limit
    // check or on_progress. An unreadable value leaves `total` empty.
    for (const auto& [n, v] : d.headers)
      if (n == "content-length")
        if (auto value = decimal(v)) d.total = value;
    ResponseHead head;
    head.status = d.status;
    head.headers = d.headers;
    head.url = normalize_url(d.current_url).value_or(d.current_url);
    return head;
  }
}

// Needs a head() that succeeded, and works once, because the collected body is moved out. With
// on_body_chunk set the chunks went to the caller and the result is empty.
Result<std::vector<uint8_t>> Transfer::read_body() {
  auto& d = *impl_;
  if (!d.easy) return Error{std::string(text::kBody)};
  const std::string* encoding = platform::find_header(d.headers, "content-encoding");
  bool decoded = encoding && !iequals(*encoding, "identity");
  // An announced body past the limit is not read at all (a decoded one is counted as it
  // arrives: its length is the compressed one).
  if (!d.req.on_body_chunk && !decoded && d.total && *d.total > d.req.max_body_bytes)
    return Error{with_url(text::body_too_large(d.req.max_body_bytes), d.current_url)};
  // Must come before the pause is lifted: curl_easy_pause may call on_write with the held bytes
  // before it returns.
  d.streaming = true;
  if (d.paused) {
    d.paused = false;
    curl_easy_pause(d.easy.get(), CURLPAUSE_CONT);
  }
  // A response without a body may have ended while head() was running, and then nothing is left to
  // drive.
  if (!d.done) d.drive(false);
  if (d.cancelled()) return Error{std::string(text::kCanceled)};
  // Both flags are tested before `result`, which holds just a general write error in these cases.
  if (d.too_large)
    return Error{with_url(text::body_too_large(d.req.max_body_bytes), d.current_url)};
  if (d.chunk_refused) return Error{with_url(text::kBody, d.current_url)};
  if (d.result != CURLE_OK) {
    detail_ = d.take_detail();
    return Error{d.failure_text(false)};
  }
  return std::move(d.body);
}

// The Transfer lives only for this call; head() comes first because read_body() works on the hop
// it leaves open.
Result<Response> perform(Request request) {
  Transfer t(std::move(request));
  auto head = t.head();
  if (!head) return Error{head.error()};
  auto body = t.read_body();
  if (!body) return Error{body.error()};
  Response r;
  r.status = head->status;
  r.headers = std::move(head->headers);
  r.url = std::move(head->url);
  r.body = std::move(*body);
  return r;
}

}  // namespace tovemark::services::http
