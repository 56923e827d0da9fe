# make run         set up, build, and start the program in demo/ on the sample images
# make run-window  the same in a desktop window
# make test        set up, build everything with the tests, and run every test
# make sanitize    the tests under AddressSanitizer and UndefinedBehaviorSanitizer
# make bench       build and run the benchmarks
# make fuzz        build the fuzzers with clang and run each for FUZZ_SECONDS (300)
BUILD ?= build
JOBS ?= $(shell nproc)
# What make run and make run-window build: the program, the window, the tool and the sample generator.
PROGRAMS = kestrova kestrova-window kestrova-tool kestrova-sample

.PHONY: setup setup-test setup-bench build run run-window test sanitize bench fuzz clean demo

setup:
	@bash scripts/setup.sh

setup-test:
	@bash scripts/setup.sh test

setup-bench:
	@bash scripts/setup.sh bench

build: setup
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target $(PROGRAMS)

demo: build
	@mkdir -p demo
	@[ -n "$$(ls demo 2>/dev/null | grep -v -i '^kestrova')" ] || $(BUILD)/kestrova-sample demo

run: demo
	@cd demo && ../$(BUILD)/kestrova

run-window: demo
	@cd demo && ../$(BUILD)/kestrova-window

test: setup-test
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DKESTROVA_TESTS=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

sanitize: setup-test
	@cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DKESTROVA_SANITIZE=ON -DKESTROVA_TESTS=ON >/dev/null
	@cmake --build build-sanitize -j $(JOBS)
	@cd build-sanitize && ctest --output-on-failure -j $(JOBS)

bench: setup-bench
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DKESTROVA_BENCH=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)
	@bash scripts/run_benchmarks.sh $(BUILD)

fuzz: setup-test
	@bash scripts/fuzz.sh long build-fuzz

clean:
	rm -rf $(BUILD) build-sanitize build-fuzz
