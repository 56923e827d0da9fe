# make run         set up, build, and start the program in demo/ on the sample images
# make run-window  the same in a desktop window
# make test        set up, build, and run every test
# make sanitize    the tests under AddressSanitizer and UndefinedBehaviorSanitizer
# make bench       build and run the benchmarks
# make fuzz        build the fuzzers with clang and run each for FUZZ_SECONDS (300)
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: setup build run run-window test sanitize bench fuzz clean demo

setup:
	@bash scripts/setup.sh

build: setup
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

demo: build
	@mkdir -p demo
	@[ -n "$$(ls demo 2>/dev/null | grep -v -i '^kestrova')" ] || $(BUILD)/kestrova-sample demo

run: demo
	@cd demo && ../$(BUILD)/kestrova

run-window: demo
	@cd demo && ../$(BUILD)/kestrova-window

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

sanitize: setup
	@cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DKESTROVA_SANITIZE=ON >/dev/null
	@cmake --build build-sanitize -j $(JOBS)
	@cd build-sanitize && ctest --output-on-failure -j $(JOBS)

bench: build
	@for b in $(BUILD)/*_bench; do $$b; done
	@for s in bench/*.sh; do [ -f "$$s" ] && bash $$s $(BUILD); done; true

fuzz: setup
	@bash scripts/fuzz.sh long build-fuzz

clean:
	rm -rf $(BUILD) build-sanitize build-fuzz
