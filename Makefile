# Thin wrapper over CMake and CTest.
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD := build
ASAN_BUILD := build-asan
WINDOWS_BUILD := build-windows
CONFIGURE := cmake -S . -B $(BUILD) -G Ninja --log-level=NOTICE \
	-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=$(PREFIX)

.PHONY: all program build deps deps-program deps-windows test test-plain test-asan test-fuzz \
	test-windows windows fuzz faults-long bench demo install uninstall clean format

all: build

# What the program alone needs (compiler, CMake, Ninja, ncurses), and what the tests need on top.
deps-program:
	@sh scripts/install-deps.sh program

# The MinGW-w64 cross compiler for the Windows program.
deps-windows:
	@sh scripts/install-deps.sh windows

deps:
	@sh scripts/install-deps.sh all

# The program only: no GoogleTest needed.
program: deps-program
	@$(CONFIGURE)
	cmake --build $(BUILD) --target torvanel -j $(JOBS)

# Everything the configuration holds: the program, the tests (when GoogleTest is there), the
# benchmark tools.
build:
	@$(CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS)

test: deps test-plain test-asan test-fuzz test-windows
	@echo "== make test passed: plain, AddressSanitizer + UBSan, fuzz, Windows program under Wine =="

test-plain:
	@echo "== 1/4 plain build and tests ($(BUILD)) =="
	@JOBS=$(JOBS) sh scripts/test-stage.sh $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_INSTALL_PREFIX=$(PREFIX)

test-asan:
	@echo "== 2/4 AddressSanitizer + UBSan build and tests ($(ASAN_BUILD)) =="
	@ASAN_OPTIONS=detect_leaks=0 JOBS=$(JOBS) sh scripts/test-stage.sh $(ASAN_BUILD) \
		-DCMAKE_BUILD_TYPE=Debug -DTORVANEL_SANITIZE=ON

test-fuzz:
	@echo "== 3/4 short fuzz runs (building the fuzz targets with clang in build-fuzz) =="
	@JOBS=$(JOBS) sh fuzz/run.sh short

# The Windows console program, cross-compiled: $(WINDOWS_BUILD)/torvanel.exe.
windows: deps-windows
	@cmake -S . -B $(WINDOWS_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64.cmake
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

# The end-to-end tests once more, on torvanel.exe under Wine (the native build runs them).
test-windows: build windows
	@echo "== 4/4 the end-to-end tests on the Windows program under Wine ($(WINDOWS_BUILD)) =="
	@sh scripts/test-windows.sh $(BUILD) $(WINDOWS_BUILD)/torvanel.exe

fuzz:
	@JOBS=$(JOBS) sh fuzz/run.sh long

faults-long: build
	cd $(BUILD) && TORVANEL_LONG_FAULTS=1 ./torvanel_e2e_tests --gtest_filter='Faults*'

bench: build
	@sh bench/run.sh $(BUILD)

demo: program
	@sh scripts/demo.sh $(BUILD)/torvanel

install: program
	cmake --install $(BUILD) --prefix $(PREFIX)

uninstall:
	@if [ -f $(BUILD)/install_manifest.txt ]; then xargs -d '\n' rm -fv < $(BUILD)/install_manifest.txt; \
	else echo "Nothing to uninstall: no install manifest in $(BUILD)."; fi

format:
	clang-format -i $$(find src tests bench fuzz -name '*.cpp' -o -name '*.h')

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(WINDOWS_BUILD) build-fuzz
