# make run · make test · make bench: each installs what is missing, configures and builds first.
# make screenshots: the pictures in docs/ taken again.
# make install [PREFIX=/usr/local] · make uninstall [PREFIX=/usr/local] · make package
BUILD_DIR ?= build
PREFIX ?= /usr/local
BENCH_DIR ?= build-bench
JOBS ?= 2
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps configure build run test sanitize bench screenshots install uninstall package clean

all: build

deps:
	@bash scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@$(BUILD_DIR)/src/app/mozek

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# Every test again under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize: deps
	@cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMOZEK_SANITIZE=ON >/dev/null
	@cmake --build build-sanitize -j $(JOBS)
	@cd build-sanitize && ctest --output-on-failure -j $(JOBS)

bench: deps
	@cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DMOZEK_BUILD_BENCH=ON -DMOZEK_BUILD_TESTS=OFF -DMOZEK_BUILD_APP=OFF >/dev/null
	@cmake --build $(BENCH_DIR) -j $(JOBS)
	@bash bench/run.sh $(BENCH_DIR)

# The pictures in docs/, taken again from the program as it is by the
# end-to-end test that takes them (under Xvfb).
screenshots: build
	@MOZEK_DOCS_PICTURES=$(CURDIR)/docs $(BUILD_DIR)/tests/app/mozek_e2e_tests \
		--gtest_filter=EndToEnd.ABitmapAndAProjectOnTheCommandLineZoomedWithTheToolbox
	@ls -l docs/screenshot.png docs/undo.png

install: build
	@cmake --install $(BUILD_DIR) --prefix $(PREFIX) --strip

# Removes exactly what install put under PREFIX (needs the same build folder).
uninstall:
	@bash scripts/uninstall $(BUILD_DIR) $(PREFIX)

# A Debian package of the same install rules, made from the built programs.
package: build
	@cpack --config $(BUILD_DIR)/CPackConfig.cmake -B $(BUILD_DIR)/package >/dev/null
	@ls $(BUILD_DIR)/package/*.deb

clean:
	rm -rf $(BUILD_DIR) $(BENCH_DIR) build-sanitize
