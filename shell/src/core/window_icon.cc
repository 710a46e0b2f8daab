/*
 * Wraps the embedded RGBA bytes in one 32 by 32 platform icon, built on the first call and shared
 * by reference afterwards.
 */
#include <cstddef>

#include "core/context.h"

namespace tovemark {

namespace generated {
extern const unsigned char window_icon_rgba[];
extern const size_t window_icon_rgba_size;
}  // namespace generated

const platform::Icon& default_window_icon() {
  static const platform::Icon icon{
      std::vector<uint8_t>(generated::window_icon_rgba,
                           generated::window_icon_rgba + generated::window_icon_rgba_size),
      32, 32};
  return icon;
}

}  // namespace tovemark
