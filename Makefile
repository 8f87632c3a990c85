# make test: install what is missing, configure, build and run every unit, replay and end-to-end test.
# make run:  install what is missing, build and start Farview.
# make fuzz: the clang build with AddressSanitizer, UBSan and libFuzzer (folder build-san), and
#            every libFuzzer round on it.
BUILD ?= build
SAN_BUILD ?= build-san
JOBS ?= $(shell nproc)
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
# clang when installed (scripts/setup installs it, the sanitizer build needs it): a first build of
# this tree takes a tenth less CPU than with GCC. CMAKE_ARGS given on the command line win.
COMPILER := $(shell command -v clang++ >/dev/null 2>&1 && \
  echo "-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++")
# The sanitizer build: clang, optimised a little so the instrumented tests run at a fair speed,
# line tables only (enough for the sanitizers' stack traces).
SAN_ARGS := -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
  "-DCMAKE_C_FLAGS_DEBUG=-O1 -g1" "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" \
  -DFARVIEW_SANITIZE=ON -DFARVIEW_FUZZ=ON -DFARVIEW_BENCHMARKS=OFF

.PHONY: setup configure build test run clean san-build fuzz

setup:
	@scripts/setup

configure: setup
	@[ -f $(BUILD)/CMakeCache.txt ] || cmake -S . -B $(BUILD) $(GENERATOR) $(COMPILER) $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -LE fuzz

run: build
	scripts/run-headless $(BUILD)/app/farview $(ARGS)

san-build: setup
	@[ -f $(SAN_BUILD)/CMakeCache.txt ] || cmake -S . -B $(SAN_BUILD) $(GENERATOR) $(SAN_ARGS)
	cmake --build $(SAN_BUILD) -j $(JOBS)

fuzz: san-build
	ctest --test-dir $(SAN_BUILD) --output-on-failure -j $(JOBS) -L fuzz

clean:
	rm -rf $(BUILD) $(SAN_BUILD)
