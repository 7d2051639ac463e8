# Front door: `make demo` and `make test` work on a fresh machine.
PYTHON := $(shell scripts/find-python)
JOBS ?= $(shell nproc)
BUILD := build
ASAN_BUILD := build-asan
CMAKE_FLAGS := -G Ninja -DPython_EXECUTABLE=$(PYTHON)

.PHONY: setup build build-asan test demo bench clean

setup:
	@scripts/setup

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo

$(ASAN_BUILD)/build.ninja:
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Debug -DZARNO_SANITIZE=ON

build: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

build-asan: $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)

test: setup
	$(MAKE) build build-asan
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

demo: setup
	$(MAKE) build
	PYTHONPATH=$(BUILD)/py:tests/host $(PYTHON) examples/demo.py

bench: setup
	$(MAKE) build
	PYTHON=$(PYTHON) BUILD=$(BUILD) sh bench/run

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
