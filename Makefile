# User-facing commands. `make` builds everything into out/, `make check` runs
# the unit tests alone (seconds), `make test` runs every test, `make demo`
# packs the example package and runs it under Wine.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
NATIVE := build/native
WIN32 := build/win32
ASAN := build/asan

# The scripts that drive Wine (benchmarks, demo) import the harness package
# of python/; -B keeps __pycache__ out of the tree.
PYTHON := PYTHONPATH=$(CURDIR)/python$(if $(PYTHONPATH),:$(PYTHONPATH)) python3 -B

.PHONY: all deps native win32 asan check test demo bench fuzz install clean

all: native win32

deps:
	@scripts/install-deps.sh

# The two trees' configure steps, shared by the whole builds and by install.
CONFIGURE_NATIVE = cmake -S . -B $(NATIVE) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
CONFIGURE_WIN32 = cmake -S . -B $(WIN32) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
	  -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null

native: deps
	@$(CONFIGURE_NATIVE)
	@cmake --build $(NATIVE) -j$(JOBS) -- --no-print-directory

win32: deps
	@$(CONFIGURE_WIN32)
	@cmake --build $(WIN32) -j$(JOBS) -- --no-print-directory

# The unit tests once more under AddressSanitizer and UBSan, in a tree of
# their own (no Wine scenarios there).
asan: deps
	@cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DCESETUP_SANITIZE=ON -DCESETUP_E2E=OFF \
	  -DCESETUP_UNIT_32BIT=OFF \
	  -DCESETUP_OUT_DIR=$(CURDIR)/$(ASAN)/out >/dev/null
	@cmake --build $(ASAN) -j$(JOBS) -- --no-print-directory

# The quick loop: the tests labelled `unit` (native GoogleTest and the quick
# native checks, some of them on the cross-built programs), no Wine.
check: all
	@ctest --test-dir $(NATIVE) -L unit --output-on-failure -j$(JOBS)

test: all asan
	@ctest --test-dir $(NATIVE) --output-on-failure -j$(JOBS)
	@ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  ctest --test-dir $(ASAN) --output-on-failure -j$(JOBS)
	@scripts/fuzz.sh --smoke

demo: all
	@scripts/demo.sh

# Codec speed and ratios side by side with lhasa, then the setup's own
# extraction under Wine against the same code run natively, then the whole
# run of the setup under Wine against NSIS installers of the same files.
# The end-to-end run also times the setup as built from BENCH_BASELINE (the
# last commit before the user's wait was worked on); BENCH_BASELINE= leaves
# that row out.
BENCH_BASELINE ?= 3a2fa23
bench: all
	@out/bin/lzhuf_bench
	@$(PYTHON) bench/wine_extract.py
ifeq ($(BENCH_BASELINE),)
	@$(PYTHON) bench/setup_vs_nsis.py
else
	@stub=$$(bench/baseline_stub.sh $(BENCH_BASELINE)) && \
	  $(PYTHON) bench/setup_vs_nsis.py --baseline-stub "$$stub" --baseline-name $(BENCH_BASELINE)
endif

# Every fuzz target for FUZZ_SECONDS seconds each (default 60).
fuzz: deps
	@scripts/fuzz.sh

# cepack, its setup program, the stand-ins of `cepack try`, the man page and
# bash completion under PREFIX (default /usr/local), staged under DESTDIR
# when given. Only what is installed is built: no test, benchmark or 32-bit
# unit test tree.
PREFIX ?= /usr/local
install: deps
	@$(CONFIGURE_NATIVE)
	@cmake --build $(NATIVE) -j$(JOBS) --target cepack -- --no-print-directory
	@$(CONFIGURE_WIN32)
	@cmake --build $(WIN32) -j$(JOBS) --target installed_programs -- --no-print-directory
	@DESTDIR="$(if $(DESTDIR),$(abspath $(DESTDIR)))" cmake --install $(NATIVE) --prefix "$(PREFIX)"

clean:
	rm -rf build out
