#include "main/shell_main.h"

#include <cstdio>

#include "main/app.h"
#include "main/context.h"

namespace tovemark {

int shell_main(platform::Platform& platform) {
  auto context = build_context(page_assets());
  if (!context) {
    std::fprintf(stderr, "%s\n", context.error().c_str());
    return 101;
  }
  Builder builder;
  RunOutcome outcome = builder.run(platform, *context);
  if (outcome.fatal) {
    std::fprintf(stderr, "%s\n", outcome.fatal->c_str());
    return 101;
  }
  return outcome.exit_code;
}

}  // namespace tovemark
