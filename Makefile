# Front door: `make demo` and `make test` work on a fresh machine.
PYTHON := $(shell scripts/find-python)
JOBS ?= $(shell nproc)
BUILD := build
ASAN_BUILD := build-asan
FUZZ_BUILD := build-fuzz
CMAKE_FLAGS := -G Ninja -DPython_EXECUTABLE=$(PYTHON)
# Fuzzing: clang with libc++, seconds per target, the targets to run (all
# when empty, else names such as "document_reader"), further libFuzzer flags
# (e.g. -max_len=65536), and where new corpus entries and findings are kept,
# outside the repository.
FUZZ_CXX ?= clang++-16
FUZZ_CC ?= clang-16
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=
FUZZ_FLAGS ?=
FUZZ_DIR ?= $(HOME)/.cache/tarvex-fuzz

.PHONY: setup build build-asan build-fuzz test fuzz demo bench clean

setup:
	@scripts/setup

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo

$(ASAN_BUILD)/build.ninja:
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Debug -DZARNO_SANITIZE=ON

$(FUZZ_BUILD)/build.ninja:
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DZARNO_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_CXX_COMPILER=$(FUZZ_CXX) -DCMAKE_C_COMPILER=$(FUZZ_CC)

build: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

build-asan: $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)

build-fuzz: $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

# The plain build; the sanitizer build with the Python tests under ASan and
# UBSan; every fuzz target briefly from its committed seeds.
test: setup
	$(MAKE) build build-asan build-fuzz
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(FUZZ_BUILD) && ctest --output-on-failure -j $(JOBS)

# Each target for FUZZ_SECONDS, one after the other; all run even when one
# fails, and the run fails when any did.
fuzz: setup
	$(MAKE) build-fuzz
	@failed=""; ran=0; \
	for exe in $(FUZZ_BUILD)/fuzz/fuzz_*; do \
		[ -x "$$exe" ] || continue; \
		name=$${exe##*/fuzz_}; \
		if [ -n "$(FUZZ_TARGETS)" ]; then \
			case " $(FUZZ_TARGETS) " in *" $$name "*) ;; *) continue ;; esac; \
		fi; \
		ran=$$((ran + 1)); \
		scripts/fuzz-run "$$exe" tests/fuzz/corpus/$$name $(FUZZ_SECONDS) "$(FUZZ_DIR)/$$name" $(FUZZ_FLAGS) \
			|| failed="$$failed $$name"; \
	done; \
	[ "$$ran" -gt 0 ] || { echo "fuzz: no target matches \"$(FUZZ_TARGETS)\""; exit 1; }; \
	[ -z "$$failed" ] || { echo "fuzz: findings in$$failed"; exit 1; }

demo: setup
	$(MAKE) build
	PYTHONPATH=$(BUILD)/py:tests/host $(PYTHON) examples/demo.py

bench: setup
	$(MAKE) build
	PYTHON=$(PYTHON) BUILD=$(BUILD) sh bench/run

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
