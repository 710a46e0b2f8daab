// Channel messages on their way to the page. A message waits here under an id of its own
// until the page's delivery script fetches it ("plugin:__channel|fetch") and hands it to the
// channel's handler.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "core/invoke.h"

namespace tovemark::bridge {

class ChannelStore {
 public:
  // Keeps a message (as the fetch answers it, written text included); returns its id. Any
  // thread.
  std::uint32_t put(Answer message);
  std::uint32_t put(Body message);
  // Removes and returns the message, once.
  std::optional<Answer> take(std::uint32_t id);
  // The answer of the fetch command: the message named by the channel-id header.
  Answer fetch(const Headers& headers);

 private:
  std::mutex lock_;
  std::uint32_t next_id_ = 0;
  std::map<std::uint32_t, Answer> messages_;
};

// The script that fetches the message `message_id` and passes it to the page's handler of
// channel `channel_id`: as it is when `index` is empty (the answer of a posted call), else as
// {message, id: index}.
std::string channel_delivery_script(std::uint32_t channel_id, std::uint32_t message_id,
                                    std::optional<std::uint32_t> index);

}  // namespace tovemark::bridge
