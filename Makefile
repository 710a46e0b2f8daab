# make run   installs what is missing, builds the page and the shell, starts the app
# make check format, lint, import cycles, the map against the tree, type check, page and shell units (no window, no browser)
# make test  installs, builds, runs every test
# make demo  starts the app signed in to the stand-in service with sample lists
# make format formats the shell's C++ (shell/.clang-format) and the page's TypeScript (prettier)
# make fuzz  runs the libFuzzer targets and grows their corpus
SHELL := /bin/bash
BUILD_DIR ?= shell/build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps page shell run check test demo bench clean format fuzz

all: shell

deps:
	@scripts/install-deps.sh

page: deps
	npm run --silent build -- --logLevel warn

shell: page
	@cmake -S shell -B $(BUILD_DIR) $(CMAKE_FLAGS) >/dev/null
	@set -o pipefail; cmake --build $(BUILD_DIR) -j$(JOBS) -- --no-print-directory 2>&1 | \
	  { grep -Ev '^\[ *[0-9]+%\] (Building|Linking|Built)' || true; }

run: shell
	@scripts/run-app.sh $(BUILD_DIR)/tovemark

check: shell
	@scripts/test-all.sh --check $(BUILD_DIR)

test: shell
	@scripts/test-all.sh $(BUILD_DIR)

demo: shell
	@scripts/demo.sh $(BUILD_DIR)

bench: shell
	@scripts/bench-all.sh $(BUILD_DIR)

format:
	@scripts/check-format.sh --fix

# FUZZ_RUNS=n runs per target (default 1000000); new inputs join shell/fuzz/corpus.
fuzz: page
	@scripts/fuzz.sh

clean:
	rm -rf $(BUILD_DIR) shell/build-asan shell/build-fuzz dist
