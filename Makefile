# The two commands of the README: `make test` and `make demo`.
# Each installs missing Debian packages (when run as root) and builds first.

BUILD       ?= build
ASAN_BUILD  ?= build-asan
FUZZ_BUILD  ?= build-fuzz
JOBS        ?= $(shell nproc)
# Most end-to-end tests spend their time waiting on a peer (a time-out, a
# held reply, a quiet line), so two more tests run at once than there are
# cores: on a small machine that fills the waits, on a large one it stays
# close to one test a core.
TEST_JOBS   ?= $(shell echo $$(( $(JOBS) + 2 )))
# Wall time the fuzz targets share, whatever their number.
FUZZ_SECONDS ?= 240
# Seconds each program is soaked.
SOAK_SECONDS ?= 60

SANITIZER_ENV = ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# `make test SANITIZE=1` runs the same suite from the sanitizer build
# (AddressSanitizer and UndefinedBehaviorSanitizer) instead of the release one.
ifeq ($(SANITIZE),1)
BUILD      := $(ASAN_BUILD)
BUILD_TYPE := Debug
CMAKE_EXTRA := -DPNX_SANITIZE=ON
TEST_ENV   := $(SANITIZER_ENV)
else
BUILD_TYPE ?= RelWithDebInfo
CMAKE_EXTRA ?=
TEST_ENV   :=
endif

.PHONY: all deps build test demo sanitize asan-build soak fuzz bench clean

all: build

deps:
	@scripts/install-deps.sh

# The builds print nothing when up to date, a progress line while building
# and their whole output (kept in BUILD/build.log) only when they fail.
QUIET_BUILD = scripts/quiet-build.sh

build: deps
	@$(QUIET_BUILD) $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_EXTRA) -- -j $(JOBS)

test: build
	@$(TEST_ENV) ctest --test-dir $(BUILD) --output-on-failure -j $(TEST_JOBS)

demo: build
	@scripts/demo.sh $(BUILD)/bin

asan-build: deps
	@$(QUIET_BUILD) $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DPNX_SANITIZE=ON -- -j $(JOBS)

sanitize:
	@$(MAKE) --no-print-directory test SANITIZE=1

fuzz: deps
	@CC=clang CXX=clang++ $(QUIET_BUILD) $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=Debug -DPNX_FUZZ=ON -- -j $(JOBS) --target fuzz_targets
	@scripts/run-fuzzers.sh $(FUZZ_BUILD)/bin $(FUZZ_SECONDS)

bench: build
	@$(BUILD)/bin/pnx-bench

# The programs of the sanitizer build under a hostile host and device,
# several at once. pnx-soak starts them without the sanitizer's quarantine
# of freed memory, so resident memory measures the program; options set
# here would override that.
soak: asan-build
	@ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  $(ASAN_BUILD)/bin/pnx-soak --seconds $(SOAK_SECONDS) --jobs $$(( $(JOBS) * 2 ))

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
