# Entry points for a fresh machine: `make run` and `make test`.
# One compile job per core, but no more than one per 1.5 GiB of free memory: no file needs more
# to compile under the sanitizers (`make build-report` shows the peaks), and a full machine kills
# the compiler.
JOBS ?= $(shell n=$$(nproc); m=$$(awk '/MemAvailable/ {print int($$2 / 1572864)}' /proc/meminfo); \
	[ "$$m" -ge 1 ] || m=1; [ "$$m" -lt "$$n" ] && n=$$m; echo $$n)

.PHONY: deps build test test-tsan run bench clean build-report

deps:
	@bash scripts/setup

build: deps
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS)

# A failing test runs once more before the run fails: under heavy load LeakSanitizer's scan at
# process exit can crash on threads the Vulkan software driver leaves behind, although the test
# itself passed.
test: build
	ctest --preset dev -j $(JOBS) --repeat until-pass:2

# The call queue's race tests under ThreadSanitizer.
test-tsan: deps
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS) --target agent_tests
	./build/tsan/libs/agent/agent_tests --gtest_filter='AgentQueue*:AgentHandle*:PendingCall*'

release: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

run: release
	./build/release/apps/pelm/pelm

bench: release
	@set -e; for b in build/release/bench/*_bench; do echo "== $$b"; $$b; done

# The slowest and largest compile and link jobs of the last dev build.
build-report:
	@bash scripts/build-report build/dev

clean:
	rm -rf build
