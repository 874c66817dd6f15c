# Thin wrapper over CMake and CTest.
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD := build
ASAN_BUILD := build-asan

.PHONY: all build deps test test-plain test-asan test-fuzz fuzz faults-long bench demo install uninstall clean format

all: build

deps:
	@sh scripts/install-deps.sh

build:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	cmake --build $(BUILD) -j $(JOBS)

test: deps test-plain test-asan test-fuzz

test-plain: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTORVANEL_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j $(JOBS)

test-fuzz:
	@sh fuzz/run.sh short

fuzz:
	@sh fuzz/run.sh long

faults-long: build
	cd $(BUILD) && TORVANEL_LONG_FAULTS=1 ./torvanel_e2e_tests --gtest_filter='Faults*'

bench: build
	@sh bench/run.sh $(BUILD)

demo: build
	@sh scripts/demo.sh $(BUILD)/torvanel

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

uninstall:
	@if [ -f $(BUILD)/install_manifest.txt ]; then xargs -d '\n' rm -fv < $(BUILD)/install_manifest.txt; \
	else echo "Nothing to uninstall: no install manifest in $(BUILD)."; fi

format:
	clang-format -i $$(find src tests bench fuzz -name '*.cpp' -o -name '*.h')

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-fuzz
