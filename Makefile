# Thin wrapper over CMake: `make demo` runs qir on an example deck, `make test` builds and runs all tests.
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc)
DECK ?= examples/nacl.dat
PREFIX ?= /usr/local

.PHONY: all build demo install test test-unit test-asan golden bench fuzz clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

# Runs qir on the example deck in scratch/: the summary on the screen, the report in scratch/QIRUT.LST.
demo: build
	rm -rf scratch && mkdir -p scratch
	cp $(DECK) scratch/QIRINP.DAT
	cd scratch && echo | ../$(BUILD)/qir
	@echo "Report: scratch/QIRUT.LST   card listing: scratch/QIRDOC.LST"

# qir and qirpar into $(PREFIX)/bin, the dichotomy's worker into $(PREFIX)/libexec/qir (DESTDIR is honoured).
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The fast loop: the in-process tests only (label unit), without the runs of the real programs.
test-unit: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -L '^unit$$'

# The same tests built with AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DQIR_SANITIZE=ON -DQIR_BENCH=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# Rewrites the reference of the classic run (tests/golden/) from this build's qir, for a change of the
# report that is meant: it refuses without CONFIRM=yes. Review git diff tests/golden before committing.
golden: build
	tests/golden/make_golden.sh $(BUILD)/qir $(if $(filter yes,$(CONFIRM)),--confirm)

# The stage benchmarks (when Google Benchmark is installed), then whole runs of qir on the decks of
# examples/ (or BENCH_DECKS=dir-or-decks), each problem alone and all of them as one deck.
bench: build
	for b in $(BUILD)/*_bench; do if [ -x $$b ]; then $$b; fi; done
	python3 bench/run_decks.py $(BUILD)/qir $(BENCH_DECKS)

# The libFuzzer targets (clang), each run a fixed number of times on the seed corpus; see fuzz/README.md.
fuzz:
	$(MAKE) -C fuzz -j $(JOBS) smoke

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) scratch
	$(MAKE) -C fuzz clean
