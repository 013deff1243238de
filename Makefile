# User-facing commands. `make` builds everything into out/, `make test` runs
# every test, `make demo` packs the example package and runs it under Wine.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
NATIVE := build/native
WIN32 := build/win32

.PHONY: all deps native win32 test demo bench clean

all: native win32

deps:
	@scripts/install-deps.sh

native: deps
	@cmake -S . -B $(NATIVE) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(NATIVE) -j$(JOBS) -- --no-print-directory

win32: deps
	@cmake -S . -B $(WIN32) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
	  -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
	@cmake --build $(WIN32) -j$(JOBS) -- --no-print-directory

test: all
	@ctest --test-dir $(NATIVE) --output-on-failure -j$(JOBS)

demo: all
	@scripts/demo.sh

bench: native
	@out/bin/lzhuf_bench

clean:
	rm -rf build out
