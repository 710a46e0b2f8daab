# Sourced by the scripts that test the page as it ships against the stand-in service. The page is
# built pointed at the stand-in on 127.0.0.1:$TEST_PAGE_PORT into <build>/e2e-page (never dist/,
# which points at the real service): the end-to-end programs compile it in, make test serves the
# same build to the browser tests (with the stand-in on that port), and make demo runs it.
TEST_PAGE_PORT=18999

# build_test_page <build dir>
build_test_page() {
  VITE_SERVICE_BASE_URL="http://127.0.0.1:$TEST_PAGE_PORT" npx vite build --logLevel error \
    --outDir "$1/e2e-page" --emptyOutDir
}

# quiet_build <command…>: a build that shows only what is not progress, and fails with the build
# (under pipefail).
quiet_build() {
  "$@" 2>&1 | { grep -Ev '^\[ *[0-9]+%\] (Building|Linking|Built)|^Embedding' || true; }
}
