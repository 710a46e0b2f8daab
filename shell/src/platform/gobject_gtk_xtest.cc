#include "platform/gobject_gtk.h"

#include <gtest/gtest.h>

namespace tovemark::platform::gtk {
namespace {

// Scheme answers reach the web view through take_bytes: the body is handed over, not copied.
TEST(GObjectHolders, TakeBytesHandsTheBufferItselfToGlib) {
  for (size_t size : {size_t(0), size_t(1), size_t(2) << 20}) {
    SCOPED_TRACE(size);
    std::vector<uint8_t> body(size, 0x5a);
    const uint8_t* data = body.data();
    BytesBox bytes = take_bytes(std::move(body));
    gsize held = 0;
    const void* seen = g_bytes_get_data(bytes.get(), &held);
    EXPECT_EQ(held, size);
    if (size) {
      EXPECT_EQ(seen, data);
      EXPECT_EQ(static_cast<const uint8_t*>(seen)[size - 1], 0x5a);
    }
    // A second holder keeps the buffer after the first lets go.
    BytesBox other(g_bytes_ref(bytes.get()));
    bytes.reset();
    EXPECT_EQ(g_bytes_get_size(other.get()), size);
  }
}

}  // namespace
}  // namespace tovemark::platform::gtk
