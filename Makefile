# Pelmora: make run starts the application, make test runs every test.
# Each target runs the idempotent setup first, so a fresh machine needs nothing else.

BUILD ?= build/core
JOBS ?= $(shell nproc)

.PHONY: setup build run test test-core test-page bench fuzz clean

setup:
	@scripts/setup

# Everything: the page, the app and every test and tool of the core.
build: setup
	@scripts/build-page
	@scripts/build-core $(BUILD)

# Only what the app runs: the page and the app with its plugin host helper.
run: setup
	@BUILD=$(BUILD) scripts/run

test: setup
	@scripts/test-all

test-core: build
	@scripts/test-core $(BUILD)

test-page: setup
	@scripts/test-page

bench: setup
	@scripts/bench

fuzz: setup
	@scripts/fuzz

clean:
	rm -rf build page/dist
