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

# The benchmark, in a Release build of its own (bench/run.sh).
.PHONY: bench install
bench:
	sh scripts/deps.sh bench
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build build-bench -j $(JOBS) --target bench_programs
	bash bench/run.sh build-bench

# Installs below PREFIX (staged below DESTDIR when given), from a build
# folder of its own whose built-in home directory is the installed data.
PREFIX ?= /usr/local
install:
	cmake -S . -B $(BUILD)-install -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_INSTALL_PREFIX="$(PREFIX)" \
	  -DTESSARYN_HOMEDIR="$(PREFIX)/share/tessaryn" >/dev/null
	cmake --build $(BUILD)-install -j $(JOBS) --target installable
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD)-install
