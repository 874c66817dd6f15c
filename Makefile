# Thin wrapper over CMake and CTest.
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD := build
ASAN_BUILD := build-asan
CONFIGURE := cmake -S . -B $(BUILD) -G Ninja --log-level=NOTICE \
	-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=$(PREFIX)

.PHONY: all program build deps deps-program test test-plain test-asan test-fuzz fuzz faults-long \
	bench demo install uninstall clean format

all: build

# What the program alone needs (compiler, CMake, Ninja, ncurses), and what the tests need on top.
deps-program:
	@sh scripts/install-deps.sh program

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

test: deps test-plain test-asan test-fuzz
	@echo "== make test passed: plain, AddressSanitizer + UBSan, fuzz =="

test-plain:
	@echo "== 1/3 plain build and tests ($(BUILD)) =="
	@JOBS=$(JOBS) sh scripts/test-stage.sh $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_INSTALL_PREFIX=$(PREFIX)

test-asan:
	@echo "== 2/3 AddressSanitizer + UBSan build and tests ($(ASAN_BUILD)) =="
	@ASAN_OPTIONS=detect_leaks=0 JOBS=$(JOBS) sh scripts/test-stage.sh $(ASAN_BUILD) \
		-DCMAKE_BUILD_TYPE=Debug -DTORVANEL_SANITIZE=ON

test-fuzz:
	@echo "== 3/3 short fuzz runs (building the fuzz targets with clang in build-fuzz) =="
	@JOBS=$(JOBS) sh fuzz/run.sh short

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
	rm -rf $(BUILD) $(ASAN_BUILD) build-fuzz
