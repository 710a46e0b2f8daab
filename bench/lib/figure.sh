# Sourced by the benchmarks written in shell: figure NAME UNIT VALUE BASELINE AGAINST AIM prints
# one figure as the JSON line of bench/figures.ts (appended to $BENCH_FIGURES when that is set).
# BASELINE may be null (AGAINST is then empty); AIM is a JSON object such as {"ratio":1.15} or
# {"max":400}, or null for a diagnostic.
figure() {
  local line against=""
  [ -n "$5" ] && against=$(printf ',"against":"%s"' "$5")
  line=$(printf '{"name":"%s","unit":"%s","value":%s,"baseline":%s%s,"aim":%s}' "$1" "$2" "$3" "$4" "$against" "$6")
  if [ -n "${BENCH_FIGURES:-}" ]; then echo "$line" >>"$BENCH_FIGURES"; else echo "$line"; fi
}
