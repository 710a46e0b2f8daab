/*
 * Checks the status-to-phrase lookup at the first and last entries of its table, at one code
 * between them, and at codes that must give an empty string.
 */
#include "services/reason_phrase.h"

#include <gtest/gtest.h>

namespace tovemark::services::http {
namespace {

TEST(ReasonPhrases, StandardPhrasesAndNoneForOtherCodes) {
  EXPECT_EQ(reason_phrase(404), "Not Found");
  EXPECT_EQ(reason_phrase(299), "");
  EXPECT_EQ(reason_phrase(100), "Continue");                         // the first of the table
  EXPECT_EQ(reason_phrase(511), "Network Authentication Required");  // the last
  EXPECT_EQ(reason_phrase(306), "");
  EXPECT_EQ(reason_phrase(0), "");
  EXPECT_EQ(reason_phrase(999), "");
}

}  // namespace
}  // namespace tovemark::services::http
