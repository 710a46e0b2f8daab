// Which bridge and window factory the app uses. seams.cc picks them; until the bridge
// and window folders provide theirs, minimal ones from this folder serve.
#pragma once

#include <memory>

namespace tovemark {

class Bridge;
class WindowFactory;

std::unique_ptr<Bridge> make_bridge();
std::unique_ptr<WindowFactory> make_window_factory();

}  // namespace tovemark
