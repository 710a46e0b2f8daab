/*
 * Parses page JSON through the library's event interface so that depth is counted while the text
 * is read. read_page_json feeds the events to BoundedBuilder, which passes them on to the
 * library's document builder; a callback returning false stops the parse, and its error text
 * becomes the result.
 */
#include "bridge/page_json.h"

namespace tovemark::bridge {

namespace {

// The library's document builder, refusing to open a level past the limit.
class BoundedBuilder {
 public:
  // The document is built straight into `root`, which must outlive the builder.
  BoundedBuilder(Json& root, std::size_t max_depth) : dom_(root, false), max_depth_(max_depth) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(Json::number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(Json::number_float_t v, const Json::string_t& s) {
    return dom_.number_float(v, s);
  }
  bool string(Json::string_t& v) { return dom_.string(v); }
  bool binary(Json::binary_t& v) { return dom_.binary(v); }
  bool key(Json::string_t& v) { return dom_.key(v); }
  // enter() runs first, so a level past the limit never reaches the document.
  bool start_object(std::size_t n) { return enter() && dom_.start_object(n); }
  bool end_object() {
    // Leaving a level gives it back, so siblings do not add up: [[],[]] is two levels deep.
    --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t n) { return enter() && dom_.start_array(n); }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    error_ = e.what();
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  // With a limit of 128 the 128th open bracket passes and the 129th stops the parse.
  bool enter() {
    if (++depth_ <= max_depth_) return true;
    error_ = "JSON nested deeper than " + std::to_string(max_depth_) + " levels";
    return false;
  }

  nlohmann::detail::json_sax_dom_parser<Json> dom_;
  std::size_t max_depth_;
  std::size_t depth_ = 0;
  std::string error_;
};

}  // namespace

std::variant<Json, std::string> read_page_json(std::string_view text, std::size_t max_depth) {
  Json value;
  BoundedBuilder builder(value, max_depth);
  // Text after the value is an error as well.
  bool ok = Json::sax_parse(text.begin(), text.end(), &builder);
  if (!ok) {
    if (builder.error().empty()) return std::string("invalid JSON");
    return builder.error();
  }
  return value;
}

}  // namespace tovemark::bridge
