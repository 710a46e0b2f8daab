// One figure of a benchmark as the runner (scripts/bench-all.sh) collects it: a JSON line
// appended to the file named by BENCH_FIGURES, or printed when that is unset.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "core/json.h"

namespace tovemark::bench {

struct Aim {
  const char* kind;  // "ratio" (value / baseline at most) or "max" (value at most)
  double limit;
};

inline void figure(const std::string& name, const std::string& unit, double value,
                   std::optional<double> baseline, const std::string& against,
                   std::optional<Aim> aim) {
  Json f{{"name", name}, {"unit", unit}, {"value", value}};
  f["baseline"] = baseline ? Json(*baseline) : Json(nullptr);
  if (!against.empty()) f["against"] = against;
  f["aim"] = aim ? Json{{aim->kind, aim->limit}} : Json(nullptr);
  std::string line = f.dump() + "\n";
  const char* path = std::getenv("BENCH_FIGURES");
  std::FILE* out = path && *path ? std::fopen(path, "a") : stdout;
  if (!out) out = stdout;
  std::fputs(line.c_str(), out);
  if (out != stdout) std::fclose(out);
}

}  // namespace tovemark::bench
