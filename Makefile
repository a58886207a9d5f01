# Commands on a fresh Debian 12 machine:
#   make run   installs what is missing, builds, starts the desktop program
#   make demo  the same, with a virtual module and a virtual BLE adapter to connect to
#   make test  installs what is missing, builds, runs the whole test suite
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
CMAKE_ARGS ?=
JOBS ?= $(shell nproc)

.PHONY: all deps configure build run test package clean

all: build

deps:
	bash scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Without a display the program says so in one sentence and exits non-zero.
run: build
	$(BUILD_DIR)/bin/quillark

demo: build
	bash scripts/demo $(BUILD_DIR)

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

# Debian packages of the build (quillark, libpelcap-c0, libpelcap-c-dev) in $(BUILD_DIR)/packages,
# checked by lintian.
package: build
	rm -rf $(BUILD_DIR)/packages
	cd $(BUILD_DIR) && cpack -G DEB -B packages
	rm -rf $(BUILD_DIR)/packages/_CPack_Packages
	lintian --fail-on error,warning $(BUILD_DIR)/packages/*.deb
	@ls -1 $(BUILD_DIR)/packages/*.deb

clean:
	rm -rf $(BUILD_DIR)
