# The README's two commands, and a few more.
#   make demo       build and run the demo on the simulated PC
#   make test       build and run every test
#   make test-asan  the same under AddressSanitizer and UndefinedBehaviorSanitizer
#   make test-clang the same built with clang
#   make bench      build and run the benchmarks
#   make fuzz       build the libFuzzer targets (clang) and run each over its corpus
JOBS ?= $(shell nproc)

.PHONY: demo test test-asan test-clang bench build build-asan build-clang fuzz format clean

build:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
	cmake --build build -j $(JOBS)

build-asan:
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DQ7_SANITIZE=ON -DQ7_BENCH=OFF
	cmake --build build-asan -j $(JOBS)

build-clang:
	cmake -S . -B build-clang -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++ -DQ7_BENCH=OFF
	cmake --build build-clang -j $(JOBS)

demo: build
	./build/q7demo

test: build
	ctest --test-dir build --output-on-failure -j $(JOBS)

test-asan: build-asan
	ctest --test-dir build-asan --output-on-failure -j $(JOBS)

test-clang: build-clang
	ctest --test-dir build-clang --output-on-failure -j $(JOBS)

fuzz:
	cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
	    -DCMAKE_CXX_COMPILER=clang++ -DQ7_SANITIZE=ON -DQ7_FUZZ=ON -DQ7_BENCH=OFF
	cmake --build build-fuzz -j $(JOBS) --target q7fuzz
	ctest --test-dir build-fuzz -L fuzz --output-on-failure -j $(JOBS)

bench: build
	@for b in build/bench_*; do [ -x "$$b" ] && "$$b"; done

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build build-asan build-clang build-fuzz
