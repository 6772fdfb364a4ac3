# The two commands of the README: `make run [FILE=...]` and `make test`.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
BUILD_TYPE ?= RelWithDebInfo

SANITIZE_DIR ?= build-sanitize
# The second test pass: everything built with AddressSanitizer and UndefinedBehaviorSanitizer
# in its own folder; any finding stops the test that made it. Leaks are not checked.
SANITIZE_ENV = ASAN_OPTIONS=halt_on_error=1:detect_leaks=0 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# Each probe command over every damaged sample repeats the corpus work of the tests that
# remain here, at several times the cost under the sanitizers: left to the ordinary pass.
SANITIZE_SKIP = ProbeOnDamagedFile

.PHONY: run test build setup configure bench clean sanitize

setup:
	@scripts/setup

configure: setup
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@$(BUILD_DIR)/pelagrin-pdf $(FILE)

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

sanitize: setup
	@cmake -S . -B $(SANITIZE_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELAGRIN_SANITIZE=ON >/dev/null
	@cmake --build $(SANITIZE_DIR) -j $(JOBS)
	@cd $(SANITIZE_DIR) && $(SANITIZE_ENV) ctest --output-on-failure -j $(JOBS) -E "$(SANITIZE_SKIP)"

bench: build
	@for b in $(BUILD_DIR)/bench/*_bench; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR)
