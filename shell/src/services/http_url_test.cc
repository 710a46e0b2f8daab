/*
 * Checks normalize_url alone: lower-casing, the added root path, default ports dropped and another
 * kept, query and fragment preserved, and nullopt for text that is no URL.
 */
#include "services/http_url.h"

#include <gtest/gtest.h>

namespace tovemark::services::http {
namespace {

TEST(HttpUrls, Normalisation) {
  EXPECT_EQ(normalize_url("HTTPS://Example.TEST"), "https://example.test/");
  EXPECT_EQ(normalize_url("https://example.test:443/a?b#c"), "https://example.test/a?b#c");
  EXPECT_EQ(normalize_url("http://example.test:80/"), "http://example.test/");
  EXPECT_EQ(normalize_url("https://example.test:8443/x"), "https://example.test:8443/x");
  EXPECT_EQ(normalize_url("not a url"), std::nullopt);
}

}  // namespace
}  // namespace tovemark::services::http
