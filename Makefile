# SPDX-License-Identifier: MIT
# Thin wrappers round CMake. `make run` and `make test` install what is missing first.
BUILD ?= build
SAN_BUILD ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
LIBRETRO_BUILD ?= build-libretro
WINDOWS_BUILD ?= build-windows
# make libretro STATIC=ON: libstdc++, libgcc and zlib linked into the core. LIBRETRO_H=PATH/libretro.h
# names the libretro API header when Debian's retroarch-dev is not installed.
STATIC ?= OFF
LIBRETRO_H ?=
FUZZ_SECONDS ?= 600
FUZZ_SMOKE_SECONDS ?= 20
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# Warnings stop the build in tests and CI, never in a user's `make run` with a newer compiler.
WERROR ?= OFF
PREFIX ?= /usr/local
WEB_PORT ?= 8000
# ccache paths relative to the tree, so another checkout (CI's clone, the package and tarball checks) hits.
export CCACHE_BASEDIR ?= $(CURDIR)
export CCACHE_NOHASHDIR ?= true
# Qt's resource compiler stamps each embedded file (the window's translations) with its file's time
# unless given one: a fixed time keeps two builds of one commit the same. (The package's own dates come
# from the last commit; see desktop/version.cmake.)
export QT_RCC_SOURCE_DATE_OVERRIDE ?= 1
VERSION := $(shell sed -n 's/^project.QEL VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
# The classic 8080 test programs beside the checkout; the tarball check passes this folder on.
CPU_TESTS ?= $(abspath $(CURDIR)/../shared/cpu-tests)

.PHONY: all deps build run test test-sanitize bench bench-web web web-serve install package clean fuzz-build fuzz \
        fuzz-smoke check-package check-reproducible dist check-dist libretro install-libretro windows

all: build

deps:
	@scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DQEL_WERROR=$(WERROR) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

# The desktop program and the example games it offers, nothing else (not the page, the core or the tests).
run: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DQEL_WERROR=$(WERROR) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target qel qel_examples
	$(BUILD)/shell/qel $(ARGS)

test: WERROR = ON
test: build
	scripts/install-test-tools $(BUILD)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# Unit tests under AddressSanitizer and UndefinedBehaviorSanitizer (the long CPU exerciser, the checks of
# the installed files and the package, RetroArch's run of the core, and the web page and the Windows
# build, which have no sanitizers, are left out).
test-sanitize: deps
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DQEL_SANITIZE=ON -DQEL_WERROR=ON -DQEL_WEB=OFF -DQEL_WINDOWS=OFF \
	    $(CMAKE_FLAGS)
	cmake --build $(SAN_BUILD) -j $(JOBS)
	ctest --test-dir $(SAN_BUILD) --output-on-failure -j $(JOBS) -LE 'long|desktop|frontend'

# The fuzz targets (fuzz/) built with clang, libFuzzer, ASan and UBSan in $(FUZZ_BUILD). `make fuzz` runs
# each for FUZZ_SECONDS (FUZZ_TARGETS=... picks some); `make fuzz-smoke` runs each briefly from its
# corpus, as CI does. New corpus entries stay in $(FUZZ_BUILD)/fuzz-corpus.
fuzz-build: deps
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DQEL_FUZZ=ON \
	    -DQEL_WERROR=$(WERROR) $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

fuzz: fuzz-build
	scripts/fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

fuzz-smoke: WERROR = ON
fuzz-smoke: fuzz-build
	scripts/fuzz $(FUZZ_BUILD) $(FUZZ_SMOKE_SECONDS) $(FUZZ_TARGETS)

bench: build
	@for b in $(BUILD)/bench/bench-*; do echo "== $$b"; $$b || exit 1; done

# The page's figures: 8080EXM in WebAssembly under node and headless chromium against the native
# bench-cpu, one tick's cost in the page, the page's weight (gzip) and the time to the first prompt.
bench-web: build
	/usr/bin/python3 bench/web_bench.py $(BUILD)

# The web page in $(BUILD)/web/ (index.html, qel.js, qel.wasm): the files to put on any static host.
web: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DQEL_WERROR=$(WERROR) -DQEL_WEB=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target web

# Serves the page on 127.0.0.1:$(WEB_PORT) to try it; any plain static server does as well.
web-serve: web
	@echo "QEL in the browser: http://127.0.0.1:$(WEB_PORT)/"
	/usr/bin/python3 -m http.server --bind 127.0.0.1 --directory $(BUILD)/web $(WEB_PORT)

# The libretro core alone, $(LIBRETRO_BUILD)/hosts/libretro/qel_libretro.so: needs only a C++20 compiler,
# CMake 3.16 and zlib, and libretro.h (nothing else is installed for it, no Qt, GoogleTest or RetroArch).
libretro:
	cmake -S . -B $(LIBRETRO_BUILD) -DCMAKE_BUILD_TYPE=Release -DQEL_LIBRETRO_ONLY=ON -DQEL_STATIC_RUNTIME=$(STATIC) \
	    -DQEL_WERROR=$(WERROR) $(if $(LIBRETRO_H),-DQEL_LIBRETRO_H=$(abspath $(LIBRETRO_H))) $(CMAKE_FLAGS)
	cmake --build $(LIBRETRO_BUILD) -j $(JOBS) --target qel_libretro

# The core and its .info file alone, under $(PREFIX): PREFIX=/usr puts them where Debian's RetroArch looks
# (lib/<multiarch>/libretro and share/libretro/info).
install-libretro: libretro
	DESTDIR="$(DESTDIR)" cmake --install $(LIBRETRO_BUILD) --prefix $(PREFIX)

# The Windows programs and core in $(WINDOWS_BUILD)/: qel_libretro.dll (and its .info file),
# qel-headless.exe and qel-asm.exe, cross-built with Debian's mingw-w64 and linked statically (they need
# no DLL but the system's). The tools the build runs are built natively in $(WINDOWS_BUILD)/host-tools.
windows: deps
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release \
	    -DQEL_WERROR=$(WERROR) $(CMAKE_FLAGS)
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

# Installs the programs, examples, menu entry, icons, file type and manual pages under $(PREFIX)
# (DESTDIR=... stages them elsewhere), then refreshes the desktop's file-type and menu caches there.
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix $(PREFIX)
	@if [ -z "$(DESTDIR)" ]; then \
	    update-mime-database "$(PREFIX)/share/mime" 2>/dev/null || true; \
	    update-desktop-database -q "$(PREFIX)/share/applications" 2>/dev/null || true; \
	fi

# The Debian package $(BUILD)/qel_VERSION_ARCH.deb, for dpkg -i; under umask 022, as dpkg-buildpackage
# packs, since CPack's archive members keep the modes the umask gives them.
package: build
	umask 022 && cmake --build $(BUILD) --target package

# The package as Debian's tools judge it: lintian (no error or warning), and its installed AppStream
# entry and menu entry validated.
check-package: package
	scripts/check-package $(BUILD)/qel_$(VERSION)_*.deb

# The package built again from the same commit in another folder (only what the package needs, through
# the same ccache) must be byte for byte the one `make package` made; diffoscope shows any difference.
check-reproducible: package
	scripts/check-reproducible $(BUILD) "-DCMAKE_BUILD_TYPE=Release -DQEL_WERROR=$(WERROR) $(CMAKE_FLAGS)"

# The source tarball $(BUILD)/qel-VERSION.tar.gz: the tracked files of the last commit (git archive,
# the same bytes every time).
dist:
	mkdir -p $(BUILD)
	git archive --format=tar.gz --prefix=qel-$(VERSION)/ -o $(BUILD)/qel-$(VERSION).tar.gz HEAD
	@echo "$(BUILD)/qel-$(VERSION).tar.gz"

# The tarball unpacked in a folder of its own builds and passes every test there (make test).
check-dist: dist
	scripts/check-dist $(BUILD)/qel-$(VERSION).tar.gz $(BUILD)/dist-check "$(CPU_TESTS)" $(JOBS)

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(FUZZ_BUILD) $(LIBRETRO_BUILD) $(WINDOWS_BUILD)
