# The README's two commands, and a few more.
#   make demo       install what the programs need, build them, run the demo
#   make test       install what the tests need too, build, run every test
#   make test-asan  the same under AddressSanitizer and UndefinedBehaviorSanitizer
#   make test-clang the same built with clang
#   make bench      build and run the benchmarks
#   make format-check  fail when a tracked source is not as clang-format has it
#   make install    install q7demo, q7sim, their manual pages and the README
#                   under PREFIX (default /usr/local)
#   make deps       install what the programs need (tools/deps.sh programs);
#   make deps-tests that and what the tests, benchmarks and CI need
#   make fuzz       build the libFuzzer targets (clang) and run each over its corpus
#                   (FUZZ_TIME=600: each for ten minutes)
#   make test-sanitize  the tests and the fuzz targets in one clang build under
#                   AddressSanitizer and UndefinedBehaviorSanitizer (what CI runs)
#   make pictures   draw the README's pictures (docs/) with the q7sim just built
# JOBS=N (any of them): N jobs at once for the build (default: the
# machine's processors); TEST_JOBS=N: N tests at once (default: twice JOBS,
# as some tests spend part of their time waiting, on tmux or on sound
# played in real time).
JOBS ?= $(shell nproc)
TEST_JOBS ?= $(shell echo $$(( $(JOBS) * 2 )))
PREFIX ?= /usr/local
# The generator for a new build folder: Ninja where it is installed
# (tools/deps.sh tests brings it), make's otherwise; a folder already
# configured keeps its own. Expanded as each recipe runs, after deps.
generator = $(if $(wildcard $(1)/CMakeCache.txt),,$(if $(shell command -v ninja 2>/dev/null),-G Ninja))

.PHONY: demo test test-asan test-clang test-sanitize bench build build-asan build-clang \
	build-demo configure-fuzz deps deps-tests install fuzz format format-check clean pictures

deps:
	@sh tools/deps.sh programs

deps-tests:
	@sh tools/deps.sh tests

build: deps-tests
	cmake -S . -B build $(call generator,build) -DCMAKE_BUILD_TYPE=Release
	cmake --build build -j $(JOBS)

build-asan: deps-tests
	cmake -S . -B build-asan $(call generator,build-asan) -DCMAKE_BUILD_TYPE=Debug -DQ7_SANITIZE=ON -DQ7_BENCH=OFF
	cmake --build build-asan -j $(JOBS)

build-clang: deps-tests
	cmake -S . -B build-clang $(call generator,build-clang) -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQ7_BENCH=OFF
	cmake --build build-clang -j $(JOBS)

# The programs alone, without the tests and benchmarks (nor what they need).
build-demo: deps
	cmake -S . -B build-demo $(call generator,build-demo) -DCMAKE_BUILD_TYPE=Release -DQ7_TESTS=OFF -DQ7_BENCH=OFF
	cmake --build build-demo -j $(JOBS)

demo: build-demo
	./build-demo/q7demo

test: build
	ctest --test-dir build --output-on-failure -j $(TEST_JOBS)

test-asan: build-asan
	ctest --test-dir build-asan --output-on-failure -j $(TEST_JOBS)

test-clang: build-clang
	ctest --test-dir build-clang --output-on-failure -j $(TEST_JOBS)

# clang, AddressSanitizer and UndefinedBehaviorSanitizer, the libFuzzer
# targets besides the tests: one build serves make fuzz and make
# test-sanitize (which CI runs: the tests under the sanitizers, built with
# clang, and the fuzz targets over their seeds). Debug information is the
# line tables the sanitizers' reports name files and lines from (full
# debug information would double the build). FUZZ_TIME=SECONDS: make fuzz
# runs each target that long (default 0: its runs, tests/fuzz/CMakeLists.txt).
FUZZ_TIME ?= 0
configure-fuzz: deps-tests
	cmake -S . -B build-fuzz $(call generator,build-fuzz) -DCMAKE_BUILD_TYPE=Debug \
	    -DCMAKE_CXX_FLAGS_DEBUG="-gline-tables-only -O1" -DCMAKE_C_FLAGS_DEBUG="-gline-tables-only" \
	    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQ7_SANITIZE=ON -DQ7_FUZZ=ON -DQ7_BENCH=OFF \
	    -DQ7_FUZZ_TIME=$(FUZZ_TIME)

fuzz: configure-fuzz
	cmake --build build-fuzz -j $(JOBS) --target q7fuzz
	ctest --test-dir build-fuzz -L fuzz --output-on-failure -j $(TEST_JOBS)

test-sanitize: configure-fuzz
	cmake --build build-fuzz -j $(JOBS)
	ctest --test-dir build-fuzz --output-on-failure -j $(TEST_JOBS)

bench: build
	@for b in build/bench_*; do [ -x "$$b" ] && "$$b"; done

pictures: build-demo
	sh tools/pictures.sh build-demo/q7sim docs

install: build-demo
	cmake --install build-demo --prefix $(PREFIX)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h' '*.c')

format-check: deps-tests
	clang-format --dry-run -Werror $$(git ls-files '*.cpp' '*.h' '*.c')

clean:
	rm -rf build build-asan build-clang build-demo build-fuzz
