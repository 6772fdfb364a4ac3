# The two commands of the README: `make run [FILE=...]` and `make test`.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
BUILD_TYPE ?= RelWithDebInfo

SANITIZE_DIR ?= build-sanitize
# The second test pass: everything built with AddressSanitizer and UndefinedBehaviorSanitizer
# in its own folder; any finding stops the test that made it. Leaks are not checked.
SANITIZE_ENV = ASAN_OPTIONS=halt_on_error=1:detect_leaks=0 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# Left to the ordinary pass (the README says why): each probe command over every damaged
# sample.
SANITIZE_SKIP = ProbeOnDamagedFile

.PHONY: run test build build-all setup setup-tests configure configure-tests bench clean sanitize

setup:
	@scripts/setup

setup-tests:
	@scripts/setup --tests

configure: setup
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) >/dev/null

configure-tests: setup-tests
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DPELAGRIN_TESTS=ON >/dev/null

# Only the program: the test programs and benchmarks are built by `make test`.
build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target pelagrin-pdf

build-all: configure-tests
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# FILE reaches the program through the environment, neither expanded nor split, so any name
# is one argument; a name starting with "-" gets "./" so that it is never read as an option.
export PELAGRIN_RUN_FILE := $(value FILE)
run: build
	@f="$$PELAGRIN_RUN_FILE"; case "$$f" in -*) f="./$$f" ;; esac; \
	 exec $(BUILD_DIR)/pelagrin-pdf $${f:+"$$f"}

test: build-all
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

sanitize: setup-tests
	@cmake -S . -B $(SANITIZE_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELAGRIN_TESTS=ON -DPELAGRIN_SANITIZE=ON >/dev/null
	@cmake --build $(SANITIZE_DIR) -j $(JOBS)
	@cd $(SANITIZE_DIR) && $(SANITIZE_ENV) ctest --output-on-failure -j $(JOBS) -E "$(SANITIZE_SKIP)"

bench: build-all
	@for b in $(BUILD_DIR)/bench/*_bench; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR)
