# Front door for people: configures and drives CMake.
BUILD    ?= build
ASAN     ?= build-asan
BENCHDIR ?= build-bench
FUZZDIR  ?= build-fuzz
FUZZ_CXX ?= clang++
FUZZ_SECONDS ?= 60
PREFIX   ?= /usr/local
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)
WERROR   ?= OFF
GEN      := $(if $(shell command -v ninja 2>/dev/null),-G Ninja,)
CMAKE_FLAGS ?=

.PHONY: all check sanitize install bench fuzz format format-check clean

all: $(BUILD)/.configured
	cmake --build $(BUILD) -j $(JOBS) --target dirquest ridure

$(BUILD)/.configured: CMakeLists.txt
	cmake -S . -B $(BUILD) $(GEN) -DCMAKE_BUILD_TYPE=Release -DDQ_WERROR=$(WERROR) $(CMAKE_FLAGS)
	touch $@

check: $(BUILD)/.configured
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest -j $(JOBS) --output-on-failure

$(ASAN)/.configured: CMakeLists.txt
	cmake -S . -B $(ASAN) $(GEN) -DCMAKE_BUILD_TYPE=Debug -DDQ_SANITIZE=ON -DDQ_WERROR=$(WERROR) $(CMAKE_FLAGS)
	touch $@

sanitize: $(ASAN)/.configured
	cmake --build $(ASAN) -j $(JOBS)
	cd $(ASAN) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
		LSAN_OPTIONS=suppressions=$(CURDIR)/testsuite/unit_leaks.supp \
		ctest -j $(JOBS) --output-on-failure

install: all
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

$(BENCHDIR)/.configured: CMakeLists.txt
	cmake -S . -B $(BENCHDIR) $(GEN) -DCMAKE_BUILD_TYPE=Release -DDQ_TESTS=OFF -DDQ_BENCH=ON $(CMAKE_FLAGS)
	touch $@

bench: $(BENCHDIR)/.configured
	cmake --build $(BENCHDIR) -j $(JOBS)
	bench/run $(BENCHDIR)

$(FUZZDIR)/.configured: CMakeLists.txt
	cmake -S . -B $(FUZZDIR) $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) \
		-DDQ_TESTS=OFF -DDQ_FUZZ=ON -DDQ_WERROR=$(WERROR) $(CMAKE_FLAGS)
	touch $@

fuzz: $(FUZZDIR)/.configured
	cmake --build $(FUZZDIR) -j $(JOBS) --target fuzz_targets
	fuzz/run $(FUZZDIR) $(FUZZ_SECONDS)

FORMATTED := $(wildcard src/*/*.cpp src/*/*.h testsuite/*.cpp testsuite/*.h bench/*.cpp bench/*.h \
                        testsuite/fuse/*.cpp fuzz/*.cpp fuzz/*.h)

format:
	clang-format -i $(FORMATTED)

format-check:
	clang-format --dry-run --Werror $(FORMATTED)

clean:
	rm -rf $(BUILD) $(ASAN) $(BENCHDIR) $(FUZZDIR)
