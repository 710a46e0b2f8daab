// A page call as a transport hands it to the dispatcher (the handlers' view of a call is
// core/invoke.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/invoke.h"
#include "platform/text.h"

namespace tovemark::bridge {

// Case-insensitive header lookup; the first match wins.
using platform::find_header;

// Where a call comes from: the app origin (local) or anything else (remote, with its URL).
struct Origin {
  bool local = false;
  std::string url;
};

struct InvokeRequest {
  std::string command;  // full name, "plugin:" and the service included
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  std::string url;  // caller's origin (scheme) or the page's URL (posted message)
  Body body = Json::object();
  Headers headers;
  std::string invoke_key;
};

}  // namespace tovemark::bridge
