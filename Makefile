# Thin wrapper over CMake. `make test` and `make demo` install what is
# missing first (scripts/deps.sh).
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build deps test demo clean

all: build

deps:
	sh scripts/deps.sh

build:
	cmake -S . -B $(BUILD) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

test: deps build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

demo: deps build
	sh scripts/demo.sh $(BUILD)

clean:
	rm -rf $(BUILD)
