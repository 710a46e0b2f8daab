/*
 * Parks messages for the page in a map and builds the script that collects them. put stores an
 * answer and returns its id, which channel_delivery_script writes into a fetch call; when that
 * call comes back, fetch parses the id from the header and take hands the message out. The first
 * successful fetch erases the message, so a second one gets an error.
 */
#include "bridge/channels.h"

#include <charconv>

#include "bridge/invoke.h"
#include "bridge/protocol.h"

namespace tovemark::bridge {

std::uint32_t ChannelStore::put(Answer message) {
  std::lock_guard g(lock_);
  std::uint32_t id = next_id_++;
  messages_[id] = std::move(message);
  return id;
}

std::uint32_t ChannelStore::put(Body message) {
  // Both branches end in put(Answer), which takes the lock; locking here as well would deadlock,
  // as the mutex is not recursive.
  if (auto* bytes = std::get_if<Bytes>(&message)) return put(Answer::raw(std::move(*bytes)));
  return put(Answer::ok(std::move(std::get<Json>(message))));
}

std::optional<Answer> ChannelStore::take(std::uint32_t id) {
  std::lock_guard g(lock_);
  auto it = messages_.find(id);
  if (it == messages_.end()) return std::nullopt;
  Answer message = std::move(it->second);
  messages_.erase(it);
  return message;
}

Answer ChannelStore::fetch(const Headers& headers) {
  const std::string* header = find_header(headers, protocol::kChannelIdHeader);
  std::uint32_t id = 0;
  if (!header) return Answer::error("missing channel id header");
  auto [end, ec] = std::from_chars(header->data(), header->data() + header->size(), id);
  // "2x" parses as 2 but leaves end before the x, so it is refused; ec reports overflow and texts
  // without a leading digit.
  if (header->empty() || ec != std::errc() || end != header->data() + header->size())
    return Answer::error("missing channel id header");
  auto message = take(id);
  if (!message) return Answer::error("data not found");
  return std::move(*message);
}

std::string channel_delivery_script(std::uint32_t channel_id, std::uint32_t message_id,
                                    std::optional<std::uint32_t> index) {
  const std::string id = std::to_string(channel_id);
  const std::string pass = index ? "f({message:r,id:" + std::to_string(*index) + "})" : "f(r)";
  // The handler is looked up only after the fetch resolves, so one that is gone by then ends in a
  // console warning.
  return "(function(){var b=window[\"" + std::string(protocol::kBridgeObject) + "\"];b.invoke(\"" +
         protocol::kChannelFetchCommand + "\",null,{headers:{\"" + protocol::kChannelIdHeader +
         "\":\"" + std::to_string(message_id) + "\"}}).then(function(r){var f=b[\"" +
         protocol::kCallbackLookup + "\"]?b[\"" + protocol::kCallbackLookup + "\"](" + id +
         "):window[\"_" + id + "\"];if(typeof f===\"function\"){" + pass +
         "}else{console.warn(\"Channel " + id +
         " was not found in the window; the page was probably reloaded.\")}}).catch(function(e){"
         "console.error(e)})})();" +
         protocol::kScriptEnd;
}

}  // namespace tovemark::bridge
