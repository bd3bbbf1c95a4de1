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

VERSION  := $(shell sed -n 's/^project.dirquest VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
DEBDIR   ?= build-deb

.PHONY: all check layers sanitize install uninstall dist deb deps bench fuzz format format-check clean

all: $(BUILD)/.configured
	cmake --build $(BUILD) -j $(JOBS) --target dirquest ridure

$(BUILD)/.configured: CMakeLists.txt
	cmake -S . -B $(BUILD) $(GEN) -DCMAKE_BUILD_TYPE=Release -DDQ_WERROR=$(WERROR) $(CMAKE_FLAGS)
	touch $@

# Stops with one line when the build directory $(1) found no GoogleTest (looked
# for again first, in case it was installed since).
need_gtest = if [ -e $(1)/tests-missing ]; then cmake $(1) >/dev/null; fi; \
	if [ -e $(1)/tests-missing ]; then cat $(1)/tests-missing >&2; exit 1; fi
# Runs ctest in $(1) with the environment $(2), then sums up the tests skipped.
run_tests = rm -rf $(1)/skipped; status=0; \
	cd $(1) && $(2) ctest -j $(JOBS) --output-on-failure || status=$$?; \
	$(CURDIR)/testsuite/skip_summary skipped; exit $$status

check: $(BUILD)/.configured
	@$(call need_gtest,$(BUILD))
	cmake --build $(BUILD) -j $(JOBS)
	@$(call run_tests,$(BUILD),)

# Every layer linked as a shared library that must find all it uses in itself and the
# layers below it: a call from a lower layer up fails to link.
LAYERS ?= build-layers
layers:
	cmake -S . -B $(LAYERS) $(GEN) -DCMAKE_BUILD_TYPE=Release -DDQ_TESTS=OFF -DDQ_LAYER_CHECK=ON \
		-DDQ_WERROR=$(WERROR) $(CMAKE_FLAGS) >/dev/null
	cmake --build $(LAYERS) -j $(JOBS) --target dirquest

$(ASAN)/.configured: CMakeLists.txt
	cmake -S . -B $(ASAN) $(GEN) -DCMAKE_BUILD_TYPE=Debug -DDQ_SANITIZE=ON -DDQ_WERROR=$(WERROR) $(CMAKE_FLAGS)
	touch $@

sanitize: $(ASAN)/.configured
	@$(call need_gtest,$(ASAN))
	cmake --build $(ASAN) -j $(JOBS)
	@$(call run_tests,$(ASAN),ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
		LSAN_OPTIONS=suppressions=$(CURDIR)/testsuite/unit_leaks.supp)

install: all
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

# Removes exactly the files install puts there (same PREFIX and DESTDIR).
uninstall: all
	DESTDIR=$(DESTDIR) cmake -DBUILD=$(BUILD) -DPREFIX=$(PREFIX) -P cmake/uninstall.cmake

# The source tarball of the commit checked out, the same bytes whoever makes it and
# whenever: git archive gives every member the commit's time, root as owner and
# modes that do not depend on the umask; gzip -n leaves out its own name and time.
dist:
	@git rev-parse --verify -q HEAD >/dev/null || { echo "dist: needs a git checkout" >&2; exit 1; }
	@mkdir -p $(BUILD)
	@if [ -n "$$(git status --porcelain --untracked-files=no)" ]; then \
		echo "dist: warning: uncommitted changes are not in the tarball" >&2; fi
	git -c tar.umask=0022 archive --format=tar --prefix=dirquest-$(VERSION)/ HEAD | \
		gzip -n -9 > $(BUILD)/dirquest-$(VERSION).tar.gz
	@echo "$(BUILD)/dirquest-$(VERSION).tar.gz"

# A Debian package of the tree, in $(DEBDIR) (see packaging/make-deb).
deb:
	packaging/make-deb $(DEBDIR)

# Installs (as root) or names (otherwise) every package the build, the tests, the
# benchmarks, the fuzz targets and make deb use.
deps:
	@.ci/deps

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
	rm -rf $(BUILD) $(ASAN) $(BENCHDIR) $(FUZZDIR) $(DEBDIR)
