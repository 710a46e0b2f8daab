// Reading command arguments with the texts the page sees on a mismatch.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "window/outcome.h"

namespace tovemark::window {

Failure invalid_args(const std::string& key, const std::string& command, const std::string& reason);

// A required or optional (absent or null) member of the argument object.
Outcome<std::string> string_arg(const nlohmann::json& args, const std::string& key,
                                const std::string& command);
Outcome<std::optional<std::string>> optional_string_arg(const nlohmann::json& args,
                                                        const std::string& key,
                                                        const std::string& command);
Outcome<uint32_t> u32_arg(const nlohmann::json& args, const std::string& key,
                          const std::string& command);
Outcome<double> f64_arg(const nlohmann::json& args, const std::string& key,
                        const std::string& command);

}  // namespace tovemark::window
