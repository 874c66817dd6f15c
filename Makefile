# Thin wrapper over CMake and CTest.
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD := build
ASAN_BUILD := build-asan
WINDOWS_BUILD := build-windows
CONFIGURE := cmake -S . -B $(BUILD) -G Ninja --log-level=NOTICE \
	-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=$(PREFIX)

.PHONY: all program build deps deps-program deps-deb deps-windows test test-plain test-packaging \
	test-asan test-fuzz test-windows windows fuzz faults-long bench demo deb install uninstall \
	clean format

all: build

# What the program alone needs (compiler, CMake, Ninja, ncurses), and what the tests need on top.
deps-program:
	@sh scripts/install-deps.sh program

# That and dpkg-dev, for make deb.
deps-deb:
	@sh scripts/install-deps.sh deb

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

# Each stage says how long it took, and the whole how long it all took.
test:
	@start=$$(date +%s); \
	$(MAKE) --no-print-directory deps test-plain test-packaging test-asan test-fuzz test-windows && \
	echo "== make test passed in $$(sh scripts/elapsed.sh $$start): plain, package and install," \
	  "AddressSanitizer + UBSan, fuzz, Windows program under Wine =="

test-plain:
	@JOBS=$(JOBS) sh scripts/stage.sh "1/5 plain build and tests ($(BUILD))" \
		sh scripts/test-stage.sh $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_INSTALL_PREFIX=$(PREFIX)

# make deb, the package unpacked into a scratch root and the demo run from there, and
# make install / make uninstall into scratch PREFIXes.
test-packaging:
	@sh scripts/stage.sh "2/5 the Debian package, make install and make uninstall" \
		sh scripts/test-packaging.sh $(BUILD)

test-asan:
	@ASAN_OPTIONS=detect_leaks=0 JOBS=$(JOBS) COSTS_FROM=$(BUILD) sh scripts/stage.sh \
		"3/5 AddressSanitizer + UBSan build and tests ($(ASAN_BUILD))" \
		sh scripts/test-stage.sh $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTORVANEL_SANITIZE=ON

test-fuzz:
	@JOBS=$(JOBS) sh scripts/stage.sh \
		"4/5 short fuzz runs (building the fuzz targets with clang in build-fuzz)" sh fuzz/run.sh short

# The Windows console program, cross-compiled: $(WINDOWS_BUILD)/torvanel.exe.
windows: deps-windows
	@cmake -S . -B $(WINDOWS_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64.cmake
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

# The end-to-end tests once more, on torvanel.exe under Wine (the native build runs them).
test-windows: deps-windows
	@JOBS=$(JOBS) sh scripts/stage.sh \
		"5/5 the end-to-end tests on the Windows program under Wine ($(WINDOWS_BUILD))" \
		sh -c 'sh scripts/build-stage.sh "$$1" -DBUILD_TESTING=ON && \
		  sh scripts/build-stage.sh "$$2" -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$$3" && \
		  sh scripts/test-windows.sh "$$1" "$$2/torvanel.exe"' \
		sh $(BUILD) $(WINDOWS_BUILD) $(CURDIR)/cmake/mingw-w64.cmake

fuzz:
	@JOBS=$(JOBS) sh fuzz/run.sh long

faults-long: build
	cd $(BUILD) && TORVANEL_LONG_FAULTS=1 ./torvanel_e2e_tests --gtest_filter='Faults*'

bench: build
	@sh bench/run.sh $(BUILD)

demo: program
	@sh scripts/demo.sh $(BUILD)/torvanel

# The Debian package $(BUILD)/torvanel_VERSION_ARCH.deb (the program stripped, under /usr).
deb: program deps-deb
	@rm -f $(BUILD)/torvanel_*_*.deb
	@cd $(BUILD) && cpack -G DEB >cpack.log 2>&1 || { cat cpack.log >&2; exit 1; }
	@echo "Built $$(ls $(BUILD)/torvanel_*_*.deb)"

# The program stripped, torvanel-preview, the man pages, the bash completion and the
# documentation, under $(PREFIX) (and $(DESTDIR) when given). make uninstall PREFIX=... removes
# them and the directories that the install created.
install: program
	@DESTDIR="$(DESTDIR)" sh scripts/install.sh $(BUILD) "$(PREFIX)"

uninstall:
	@DESTDIR="$(DESTDIR)" sh scripts/uninstall.sh $(BUILD) "$(PREFIX)"

format:
	clang-format -i $$(find src tests bench fuzz -name '*.cpp' -o -name '*.h')

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(WINDOWS_BUILD) build-fuzz
