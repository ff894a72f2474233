# The two commands: `make run` and `make test`. Both install what is missing first.
# `make install PREFIX=...` and `make package` install the program or build its Debian package.
# `make windows` builds the Windows zip and installer; `make test-windows` runs the tests under Wine.
# `make collation-table` writes the list's text order anew from ICU.
# `make run-server` opens the window on a register kept on a throwaway PostgreSQL server.
RELEASE := build/release
DEBUG := build/debug
BENCH := build/bench
FUZZ := build/fuzz
WINDOWS := build/windows
WINDOWS_TEST := build/windows-test
HOST_COMPARE := build/host-compare
WINDOWS_CMAKE := cmake -G Ninja -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/windows-mingw.cmake
# Seconds each fuzz target runs for under `make fuzz`.
FUZZ_SECONDS ?= 60
FUZZ_TARGETS := record path store matcher cp1251 import xlsx
JOBS ?= $(shell nproc)
# Where `make install` puts the program.
PREFIX ?= /usr/local
# Where `make run` keeps the register and the pick lists.
DATA_DIR ?= $(HOME)/Kalvenor
# Where `make run-server` keeps its PostgreSQL cluster and sample register.
RUN_SERVER_DIR ?= build/run-server

# The window needs a display; without one, say how to run under a virtual one.
define need_display
	@if [ -z "$$DISPLAY$$WAYLAND_DISPLAY$$QT_QPA_PLATFORM" ]; then \
	  echo "make $@: no display found (DISPLAY is not set); on a machine without a screen run it under a virtual one: xvfb-run -a make $@" >&2; \
	  exit 1; fi
endef

.PHONY: run run-server test bench fuzz deps build-release build-debug install package windows test-windows collation-table clean

deps:
	@./scripts/install-deps.sh

build-release: deps
	cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release -DKALVENOR_TESTS=OFF
	cmake --build $(RELEASE) -j$(JOBS)

build-debug: deps
	cmake -S . -B $(DEBUG) -DCMAKE_BUILD_TYPE=Debug -DKALVENOR_SANITIZE=ON
	cmake --build $(DEBUG) -j$(JOBS)

run: build-release
	$(need_display)
	@mkdir -p "$(DATA_DIR)"
	cd "$(DATA_DIR)" && "$(CURDIR)/$(RELEASE)/kalvenor"

# A throwaway server in $(RUN_SERVER_DIR), kept between runs, with a small register on it.
run-server: build-release
	$(need_display)
	./scripts/run-server.sh "$(RELEASE)/kalvenor" "$(RUN_SERVER_DIR)"

test: build-debug
	cd $(DEBUG) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j$(JOBS)

install: build-release
	cmake --install $(RELEASE) --prefix "$(PREFIX)"

# The Debian package, in build/release; its dependencies come from the shared-library scan.
package: build-release
	cd $(RELEASE) && cpack -G DEB
	lintian -I --pedantic --fail-on error,warning,info,pedantic $(RELEASE)/kalvenor_*.deb

bench: deps
	cmake -S . -B $(BENCH) -DCMAKE_BUILD_TYPE=Release -DKALVENOR_TESTS=OFF -DKALVENOR_BENCH=ON
	cmake --build $(BENCH) -j$(JOBS)
	$(BENCH)/bench/run-benchmarks.sh

# Each fuzz target for FUZZ_SECONDS, sanitizers on; the corpus grows in $(FUZZ)/corpus,
# fuzz/<target>.dict gives a target the words of its input format.
fuzz: deps
	cmake -S fuzz -B $(FUZZ) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(FUZZ) -j$(JOBS)
	for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ)/corpus/$$t && \
	  ASAN_OPTIONS=detect_leaks=0 $(FUZZ)/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	    $$(test -f fuzz/$$t.dict && echo -dict=fuzz/$$t.dict) $(FUZZ)/corpus/$$t || exit 1; \
	done

# The list's text order (src/platform/Cp1251Collation.cpp), written anew from ICU.
collation-table: deps
	cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release -DKALVENOR_TESTS=OFF
	cmake --build $(RELEASE) --target collation-table

# Qt, GoogleTest, xxHash, OpenSSL and libpq for Windows are built once into ~/.cache/kalvenor-windows
# (about 45 minutes on two cores); afterwards these take minutes.
windows:
	./scripts/build-qt-windows.sh
	. scripts/windows-env.sh && $(WINDOWS_CMAKE) -S . -B $(WINDOWS) -DCMAKE_BUILD_TYPE=Release -DKALVENOR_TESTS=OFF \
	  && cmake --build $(WINDOWS) -j$(JOBS)
	./scripts/package-windows.sh $(WINDOWS)

# The server tests under Wine reach a cluster the Linux build's
# test_postgres_cluster starts listening on 127.0.0.1 (its address in
# KALVENOR_TEST_SERVER), stopped again however the tests end.
test-windows:
	./scripts/build-qt-windows.sh
	cmake -S . -B $(HOST_COMPARE) -DCMAKE_BUILD_TYPE=Release \
	  && cmake --build $(HOST_COMPARE) -j$(JOBS) --target list_dump test_postgres_cluster
	. scripts/windows-env.sh && $(WINDOWS_CMAKE) -S . -B $(WINDOWS_TEST) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_CROSSCOMPILING_EMULATOR=$$WINE \
	  && cmake --build $(WINDOWS_TEST) -j$(JOBS)
	server=$(CURDIR)/$(HOST_COMPARE)/tests/server/test_postgres_cluster; \
	  address=$$($$server start-tcp) || exit 1; \
	  . scripts/windows-env.sh && cd $(WINDOWS_TEST) \
	  && KALVENOR_TEST_SERVER=$$address QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j$(JOBS); \
	  status=$$?; $$server stop; exit $$status
	./scripts/compare-windows-linux.sh $(HOST_COMPARE)/tests/crossplatform/list_dump \
	  $(WINDOWS_TEST)/tests/crossplatform/list_dump.exe

clean:
	rm -rf build
