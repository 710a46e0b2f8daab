// Envelopes of the error-tracking service: a header line, then per item a header line, the
// payload and a line feed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace tovemark::crash {

enum class ItemKind { kEvent, kAttachment, kOther };

struct EnvelopeItem {
  ItemKind kind = ItemKind::kEvent;
  std::string payload;
  // Attachments only.
  std::string filename;
  std::string attachment_type = "event.minidump";
  std::string content_type = "application/octet-stream";
  std::string type_name;  // as read, for items of other kinds
};

struct Envelope {
  // 32 lower-case hexadecimal digits; written hyphenated in the header. Empty: "{}".
  std::string event_id;
  std::vector<EnvelopeItem> items;

  std::string serialize() const;
};

// "0123456789abcdef0123456789abcdef" -> "01234567-89ab-cdef-0123-456789abcdef".
std::string hyphenated_uuid(std::string_view hex32);

// Reads an envelope as serialize() writes it (items with or without a length). Errors name
// what is wrong.
Result<Envelope> parse_envelope(std::string_view bytes);

}  // namespace tovemark::crash
