# Thin wrapper over CMake and CTest.
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD := build
ASAN_BUILD := build-asan
WINDOWS_BUILD := build-windows

.PHONY: all build deps test test-plain test-asan test-fuzz test-windows windows fuzz faults-long bench demo install uninstall clean format

all: build

deps:
	@sh scripts/install-deps.sh

build:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	cmake --build $(BUILD) -j $(JOBS)

test: deps test-plain test-asan test-fuzz test-windows

test-plain: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTORVANEL_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j $(JOBS)

test-fuzz:
	@sh fuzz/run.sh short

# The Windows console program, cross-compiled: $(WINDOWS_BUILD)/torvanel.exe.
windows:
	cmake -S . -B $(WINDOWS_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64.cmake
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

# The end-to-end tests once more, on torvanel.exe under Wine.
test-windows: build windows
	@sh scripts/test-windows.sh $(BUILD) $(WINDOWS_BUILD)/torvanel.exe

fuzz:
	@sh fuzz/run.sh long

faults-long: build
	cd $(BUILD) && TORVANEL_LONG_FAULTS=1 ./torvanel_tests --gtest_filter='Faults*'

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
	rm -rf $(BUILD) $(ASAN_BUILD) $(WINDOWS_BUILD) build-fuzz
