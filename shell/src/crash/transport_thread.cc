/*
 * A single thread takes tasks from a bounded queue and uploads envelopes one at a time. Sending,
 * flushing and shutting down all push a task into that queue, so their order is the order of
 * handling: a flush ticket is marked only after the envelopes before it. Callers and the thread
 * share one State, whose mutex is not held during an upload, so a slow endpoint does not block a
 * send.
 */
#include "crash/transport_thread.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <variant>

#include "platform/process.h"
#include "platform/text.h"

namespace tovemark::crash {

namespace {

// Shared by the waiting caller and the thread, so a flush that has timed out leaves nothing
// dangling when the thread marks the ticket later.
struct FlushTicket {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
};

// Ends the thread after the work queued before it, whereas the `shutdown` flag skips that work.
struct ShutdownTask {};
using Task = std::variant<Envelope, std::shared_ptr<FlushTicket>, ShutdownTask>;

}  // namespace

// `mutex` guards the queue and the three flags. The strings and functions are set before the
// thread starts and not changed afterwards. `changed` serves every waiter: the thread, callers
// waiting for room and shutdown().
struct Transport::State {
  std::string url, auth;
  HttpPost post;
  Diagnostic diag;
  std::function<RateLimits::Clock::time_point()> now;
  RateLimits limits;  // transport thread only

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Task> queue;
  bool closed = false;    // no more tasks accepted
  bool shutdown = false;  // the thread ends before its next task
  // Set as the thread's last step, so a join after seeing it is brief.
  bool ended = false;
  std::thread thread;

  void run() {
    platform::begin_thread("sentry-transport");
    while (true) {
      Task task;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return !queue.empty() || shutdown; });
        if (shutdown) break;
        task = std::move(queue.front());
        queue.pop_front();
        changed.notify_all();  // room for a waiting flush or shutdown
      }
      if (auto* ticket = std::get_if<std::shared_ptr<FlushTicket>>(&task)) {
        std::lock_guard lock((*ticket)->mutex);
        (*ticket)->done = true;
        (*ticket)->cv.notify_all();
      } else if (std::holds_alternative<ShutdownTask>(task)) {
        break;
      } else {
        handle(std::move(std::get<Envelope>(task)));
      }
    }
    std::lock_guard lock(mutex);
    ended = true;
    closed = true;
    changed.notify_all();
  }

  void handle(Envelope envelope) {
    auto t = now();
    // The cast cuts to whole seconds: 1.5 s left is logged as "1s".
    if (auto left = limits.remaining(Category::kAll, t)) {
      diag("Skipping event send because we're disabled due to rate limits for " +
           std::to_string(std::chrono::duration_cast<std::chrono::seconds>(*left).count()) + "s");
      return;
    }
    // May drop some items and keep the rest, for example the event without its attachment.
    auto kept = limits.filter(std::move(envelope), t);
    if (!kept) {
      diag("Envelope was discarded due to per-item rate limits");
      return;
    }
    PostRequest request{
        url,
        {{"Content-Type", "application/x-sentry-envelope"}, {"X-Sentry-Auth", auth}},
        kept->serialize()};
    auto reply = post(request);
    if (!reply) {
      diag("Failed to send envelope: " + reply.error());
      return;
    }
    // Read again, because the upload may have taken long and the limits count from the reply.
    t = now();
    // The most specific answer wins, and the two headers count for any status, such as a 503 with
    // Retry-After. A 429 sets the general limit only when neither header is there.
    if (auto* h = platform::find_header(reply->headers, "x-sentry-rate-limits"))
      limits.update_from_header(*h, t);
    else if (auto* r = platform::find_header(reply->headers, "retry-after"))
      limits.update_from_retry_after(*r, t);
    else if (reply->status == 429)
      limits.update_from_429(t);
    if (reply->body)
      diag("Get response: `" + *reply->body + "`");
    else
      diag("Failed to read sentry response: " + reply->body.error());
  }

  // Queues `task`, waiting for room until `deadline` (no waiting when it is nullopt).
  bool push(Task task, std::optional<std::chrono::steady_clock::time_point> deadline,
            std::string* why) {
    // Closed is tested before full, also after a timed-out wait. The task in hand has already left
    // the queue, so 30 can wait behind a running upload.
    std::unique_lock lock(mutex);
    if (deadline)
      changed.wait_until(lock, *deadline, [&] { return closed || queue.size() < kQueueSize; });
    if (closed) {
      if (why) *why = "sending on a closed channel";
      return false;
    }
    if (queue.size() >= kQueueSize) {
      if (why) *why = "sending on a full channel";
      return false;
    }
    queue.push_back(std::move(task));
    changed.notify_all();
    return true;
  }
};

Transport::Transport(std::string url, std::string auth_header, HttpPost post, Diagnostic diag,
                     std::function<RateLimits::Clock::time_point()> now)
    : state_(std::make_shared<State>()) {
  state_->url = std::move(url);
  state_->auth = std::move(auth_header);
  state_->post = std::move(post);
  state_->diag = std::move(diag);
  state_->now = std::move(now);
  // The thread keeps the state alive: a thread stuck in an upload outlives the transport.
  state_->thread = std::thread([s = state_] { s->run(); });
}

Transport::~Transport() {
  {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    state_->shutdown = true;
    state_->changed.notify_all();
  }
  // Destroying a joinable std::thread would terminate the process. After shutdown() it is already
  // joined or detached.
  if (state_->thread.joinable()) state_->thread.detach();
}

bool Transport::send(Envelope envelope) {
  std::string why;
  if (state_->push(std::move(envelope), std::nullopt, &why)) return true;
  // Runs on the caller's thread while handle() logs from the transport thread, so `diag` must bear
  // concurrent calls.
  state_->diag("envelope dropped: " + why);
  return false;
}

// One deadline covers both the wait for room and the wait for the ticket. True means handled, not
// delivered: a failed or rate-limited envelope counts too.
bool Transport::flush(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  auto ticket = std::make_shared<FlushTicket>();
  if (!state_->push(ticket, deadline, nullptr)) return false;
  std::unique_lock lock(ticket->mutex);
  return ticket->cv.wait_until(lock, deadline, [&] { return ticket->done; });
}

bool Transport::shutdown(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  bool flushed = flush(timeout);
  // Even with the deadline used up by the flush, this succeeds if there is room.
  bool queued = state_->push(ShutdownTask{}, deadline, nullptr);
  std::unique_lock lock(state_->mutex);
  state_->closed = true;
  // With a full or closed queue no task can end the thread, so the flag does.
  if (!queued) {
    state_->shutdown = true;
    state_->changed.notify_all();
  }
  bool ended = state_->changed.wait_until(lock, deadline, [&] { return state_->ended; });
  lock.unlock();
  if (state_->thread.joinable()) {
    if (ended)
      state_->thread.join();
    else
      state_->thread.detach();
  }
  // A second call returns false, since its flush meets a closed queue, but it still waits for the
  // thread to end.
  return flushed && ended;
}

}  // namespace tovemark::crash
