#include "crash/envelope.h"

#include "core/json.h"

namespace tovemark::crash {

std::string hyphenated_uuid(std::string_view h) {
  if (h.size() != 32) return std::string(h);
  std::string out;
  out.reserve(36);
  out.append(h.substr(0, 8)).append("-").append(h.substr(8, 4)).append("-");
  out.append(h.substr(12, 4)).append("-").append(h.substr(16, 4)).append("-");
  out.append(h.substr(20));
  return out;
}

std::string Envelope::serialize() const {
  std::string out;
  size_t size = 64;
  for (const auto& item : items) size += item.payload.size() + 160 + item.filename.size();
  out.reserve(size);
  if (event_id.empty()) {
    out += "{}";
  } else {
    out += "{\"event_id\":";
    append_json_string(out, hyphenated_uuid(event_id));
    out += "}";
  }
  out += '\n';
  for (const auto& item : items) {
    if (item.kind == ItemKind::kAttachment) {
      out += "{\"type\":\"attachment\",\"length\":" + std::to_string(item.payload.size()) +
             ",\"filename\":";
      append_json_string(out, item.filename);
      out += ",\"attachment_type\":";
      append_json_string(out, item.attachment_type);
      out += ",\"content_type\":";
      append_json_string(out, item.content_type);
      out += "}";
    } else {
      out += "{\"type\":";
      append_json_string(out, item.kind == ItemKind::kEvent ? "event" : item.type_name);
      out += ",\"length\":" + std::to_string(item.payload.size()) + "}";
    }
    out += '\n';
    out += item.payload;
    out += '\n';
  }
  return out;
}

namespace {

Result<Json> header_line(std::string_view bytes, size_t& pos, const char* what) {
  auto nl = bytes.find('\n', pos);
  std::string_view line = bytes.substr(pos, nl == std::string_view::npos ? bytes.npos : nl - pos);
  pos = nl == std::string_view::npos ? bytes.size() : nl + 1;
  Json value = Json::parse(line, nullptr, false);
  if (value.is_discarded() || !value.is_object())
    return Error{std::string("the ") + what + " is not a JSON object"};
  return value;
}

}  // namespace

Result<Envelope> parse_envelope(std::string_view bytes) {
  Envelope env;
  size_t pos = 0;
  auto header = header_line(bytes, pos, "envelope header");
  if (!header) return Error{header.error()};
  if (auto it = header->find("event_id"); it != header->end()) {
    if (!it->is_string()) return Error{"the event id is not a string"};
    std::string id;
    for (char c : it->get<std::string>())
      if (c != '-') id += c;
    env.event_id = id;
  }
  while (pos < bytes.size()) {
    auto h = header_line(bytes, pos, "item header");
    if (!h) return Error{h.error()};
    auto type = h->find("type");
    if (type == h->end() || !type->is_string()) return Error{"an item has no type"};
    EnvelopeItem item;
    item.type_name = type->get<std::string>();
    item.kind = item.type_name == "event"        ? ItemKind::kEvent
                : item.type_name == "attachment" ? ItemKind::kAttachment
                                                 : ItemKind::kOther;
    if (auto len = h->find("length"); len != h->end()) {
      if (!len->is_number_unsigned()) return Error{"an item length is not a count"};
      auto n = len->get<uint64_t>();
      if (n > bytes.size() - pos) return Error{"an item is longer than the envelope"};
      item.payload = std::string(bytes.substr(pos, n));
      pos += n;
      if (pos < bytes.size()) {
        if (bytes[pos] != '\n') return Error{"an item does not end with a line feed"};
        ++pos;
      }
    } else {
      auto nl = bytes.find('\n', pos);
      item.payload = std::string(bytes.substr(pos, nl == bytes.npos ? bytes.npos : nl - pos));
      pos = nl == bytes.npos ? bytes.size() : nl + 1;
    }
    auto text = [&](const char* key, std::string& out) {
      if (auto it = h->find(key); it != h->end() && it->is_string()) out = it->get<std::string>();
    };
    text("filename", item.filename);
    text("attachment_type", item.attachment_type);
    text("content_type", item.content_type);
    env.items.push_back(std::move(item));
  }
  return env;
}

}  // namespace tovemark::crash
