/*
 * Checks signature verification against files made by a test signer, first as they are and then
 * with one part spoiled at a time. Small helpers take a signature or key file apart by lines,
 * change a line or its algorithm bytes, and put it back together before it is encoded again.
 * Further tests cover texts that are not the base64 of a text file, and the strictness of the
 * base64 decoder.
 */
#include "update/minisign.h"

#include <gtest/gtest.h>

#include <functional>

#include "update/testing/signer.h"

namespace tovemark::update {
namespace {

using testing::base64;
using testing::bytes_of;

// Replaces line `n` (0-based) of a signature file.
std::string with_line(const std::string& file, size_t n, const std::string& line) {
  // A file ending in LF gives no empty last line, and each line gets an LF back. A missing line
  // makes at() throw.
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < file.size()) {
    size_t nl = file.find('\n', start);
    lines.push_back(file.substr(start, nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  lines.at(n) = line;
  std::string out;
  for (auto& l : lines) out += l + "\n";
  return out;
}

// Line n must exist: when no LF is left, npos + 1 wraps to 0 and the search restarts at the first
// line.
std::string line_of(const std::string& file, size_t n) {
  size_t start = 0;
  for (size_t i = 0; i < n; ++i) start = file.find('\n', start) + 1;
  return file.substr(start, file.find('\n', start) - start);
}

std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// A line-2 blob with its algorithm bytes replaced.
std::string with_algorithm(const std::string& line, const char* alg) {
  auto bin = decode_base64(line);
  // Only the two algorithm bytes change, so the size and key id stay right and the algorithm check
  // is the one that fails.
  std::string b = *bin;
  b[0] = alg[0];
  b[1] = alg[1];
  return base64(b);
}

TEST(Minisign, SignaturesMadeByTheToolAndTheirFaults) {
  testing::Signer signer, other;
  const std::string data = "MZ an installer\x01\x02";
  const std::string key = signer.public_key();
  const std::string file = signer.signature_file(data);
  const std::string legacy = signer.signature_file(data, true);
  // The tool made one signature of each form.
  ASSERT_EQ(decode_base64(line_of(file, 1))->substr(0, 2), "ED");
  // If both came out in one form, the table below would leave the other path of verify untested.
  ASSERT_EQ(decode_base64(line_of(legacy, 1))->substr(0, 2), "Ed");

  struct Case {
    const char* name;
    std::string data, signature, key;
    std::string error;  // empty: accepted
  };
  std::string flipped = data;
  // Turns the 'a' at index 3 (0x61) into 0x60: same length, one bit different.
  flipped[3] ^= 0x01;
  // The "three lines" row starts its search at size - 2 to skip the final LF, so it finds the LF
  // ending the third line and cuts after it. The foreign-key row also uses changed data: getting
  // kUnexpectedKeyId shows that ids are compared before the signature.
  const Case cases[] = {
      {"prehashed", data, base64(file), key, ""},
      {"legacy", data, base64(legacy), key, ""},
      {"CR LF line ends", data, base64(crlf(file)), key, ""},
      {"CR LF key file", data, base64(file), base64(crlf(*decode_base64(key))), ""},
      {"one byte changed", flipped, base64(file), key, kInvalidSignature},
      {"one byte changed, legacy", flipped, base64(legacy), key, kInvalidSignature},
      {"empty package", "", base64(file), key, kInvalidSignature},
      {"edited trusted comment", data,
       base64(with_line(file, 2, "trusted comment: tovemark test, edited")), key,
       kInvalidSignature},
      {"foreign key, before any check", flipped, base64(file), other.public_key(),
       kUnexpectedKeyId},
      {"three lines", data, base64(file.substr(0, file.rfind('\n', file.size() - 2) + 1)), key,
       kInvalidEncoding},
      {"no trusted-comment prefix", data, base64(with_line(file, 2, "trusted: tovemark test")), key,
       kInvalidEncoding},
      {"bad inner base64", data, base64(with_line(file, 1, "RW!!")), key, kInvalidEncoding},
      {"short global signature", data, base64(with_line(file, 3, base64("short"))), key,
       kInvalidEncoding},
      {"unknown signature algorithm", data,
       base64(with_line(file, 1, with_algorithm(line_of(file, 1), "Ex"))), key,
       kUnsupportedAlgorithm},
      {"unknown key algorithm", data, base64(file),
       base64(with_line(*decode_base64(key), 1,
                        with_algorithm(line_of(*decode_base64(key), 1), "Xd"))),
       kUnsupportedAlgorithm},
      {"key of one line", data, base64(file), base64(line_of(*decode_base64(key), 0)),
       kInvalidEncoding},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Status s = verify(bytes_of(c.data), c.signature, c.key);
    // A row accepted against expectation shows as an empty string, which differs from its error.
    if (c.error.empty())
      EXPECT_TRUE(s.is_ok()) << s.error();
    else
      EXPECT_EQ(s.is_ok() ? "" : s.error(), c.error);
  }
}

TEST(Minisign, TextsThatAreNotTheBase64OfAFile) {
  testing::Signer signer;
  const std::string file = signer.signature_file("x");
  // The signature file itself instead of its base64 text: the decoder's message.
  Status raw = verify(bytes_of("x"), file, signer.public_key());
  ASSERT_FALSE(raw.is_ok());
  EXPECT_EQ(raw.error().rfind("invalid base64", 0), 0u) << raw.error();
  // Base64 of bytes that are not UTF-8.
  Status binary = verify(bytes_of("x"), base64("\xff\xfe\x80"), signer.public_key());
  ASSERT_FALSE(binary.is_ok());
  // The text is valid base64, so the refusal has to come from the UTF-8 check that follows
  // decoding.
  EXPECT_NE(binary.error().find("not UTF-8"), std::string::npos) << binary.error();
  // The signature is well formed here, so the error comes from the key text, where decoding stops
  // at the space at offset 3.
  Status bad_key = verify(bytes_of("x"), base64(file), "not base64");
  ASSERT_FALSE(bad_key.is_ok());
  EXPECT_EQ(bad_key.error().rfind("invalid base64", 0), 0u) << bad_key.error();
}

TEST(Minisign, Base64NeedsItsPadding) {
  EXPECT_EQ(*decode_base64("aGk="), "hi");
  EXPECT_EQ(*decode_base64(""), "");
  // The three refusals are padding left off, a line feed after the padding, and '-', which belongs
  // to the URL-safe alphabet.
  EXPECT_FALSE(decode_base64("aGk").is_ok());
  EXPECT_FALSE(decode_base64("aGk=\n").is_ok());
  EXPECT_FALSE(decode_base64("a-k=").is_ok());
}

}  // namespace
}  // namespace tovemark::update
