# Short commands over CMake; see README.md.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

WIN_BUILD ?= build-win
WIN_CMAKE = cmake -S . -B $(WIN_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	-DCMAKE_BUILD_TYPE=Release >/dev/null
# The headless wine of the Windows tests, as tests/CMakeLists.txt sets it up.
WINE = env -u DISPLAY -u WAYLAND_DISPLAY WINEPREFIX=$(CURDIR)/$(WIN_BUILD)/wine WINEDEBUG=-all \
	WINEDLLOVERRIDES=mscoree,mshtml= wine

PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all build demo test test-asan windows test-windows install package test-package bench \
	test-valgrind fuzz format clean

# A build without GoogleTest has no tests, and "make test" must not pass
# then: it stops, naming the package to install.
tests_present = @if [ -f $(1)/tests-off ]; then \
	echo "make: no tests were built: GoogleTest is missing (Debian: apt-get install $$(cat $(1)/tests-off))." >&2; \
	exit 1; fi

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	sh demo/run.sh $(BUILD)/bin

test: build
	$(call tests_present,$(BUILD))
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan:
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON >/dev/null
	cmake --build build-asan -j $(JOBS)
	$(call tests_present,build-asan)
	cd build-asan && ctest --output-on-failure -j $(JOBS)

# The Windows programs, cross-compiled with MinGW-w64, in $(WIN_BUILD)/bin.
windows:
	$(WIN_CMAKE)
	cmake --build $(WIN_BUILD) -j $(JOBS) --target kestrin plovane zembrik kestrin-update

# Every test again, against the Windows build, under wine. The first start
# of wine makes its prefix, which takes a while; it is done before ctest
# times anything.
test-windows: windows
	cmake --build $(WIN_BUILD) -j $(JOBS)
	$(call tests_present,$(WIN_BUILD))
	$(WINE) cmd /c exit > /dev/null 2>&1 || (echo "wine does not start" >&2; exit 1)
	cd $(WIN_BUILD) && ctest --output-on-failure -j $(JOBS)

# The programs (stripped), their manual pages, the README and the LICENSE
# under $(PREFIX), below $(DESTDIR) when it is set.
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)" --strip

# The Debian package of the Linux programs and, when the MinGW-w64 cross
# compiler is there, the .zip of the Windows ones, both in packages/.
MINGW = x86_64-w64-mingw32-g++-posix
package: build
	rm -rf packages
	mkdir packages
	sh packaging/deb.sh $(BUILD) packages
	@if command -v $(MINGW) >/dev/null 2>&1; then \
	  $(MAKE) --no-print-directory windows && sh packaging/zip.sh $(WIN_BUILD) packages; \
	else \
	  echo "No MinGW-w64 cross compiler ($(MINGW)): the Windows .zip is not built."; \
	fi
	ls packages

# The packages and "make install" checked: their contents, lintian on the
# .deb, the .zip's kestrin-update run from where it was unpacked under wine.
test-package: package
	sh tests/package_test.sh $(BUILD) packages

# Times the programs against cp on generated folders; see bench/bench.cc.
bench: build
	$(BUILD)/bin/bench $(BUILD)/bin $(BUILD)/bench-work

# Every test program under valgrind's memcheck, the programs they start too.
test-valgrind: build
	sh tests/run_valgrind.sh $(BUILD)

# Every fuzz target for FUZZ_SECONDS each (clang with its libFuzzer runtime).
FUZZ_SECONDS ?= 180
fuzz:
	cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DFUZZ=ON -DBUILD_TESTING=OFF >/dev/null
	cmake --build build-fuzz -j $(JOBS)
	sh fuzz/run.sh build-fuzz $(FUZZ_SECONDS)

format:
	clang-format -i $$(git ls-files '*.cc' '*.h')

clean:
	rm -rf $(BUILD) build-asan build-fuzz $(WIN_BUILD) packages
