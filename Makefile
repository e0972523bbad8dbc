# Thin wrapper over CMake. `make run` opens the lesson, `make test` runs the whole suite;
# both install what they need first.
JOBS   ?= $(shell nproc 2>/dev/null || echo 2)
BUILD  ?= build
CMAKE  ?= cmake

.PHONY: all run test deps test-deps build package clean

all: build

deps:
	@scripts/install-deps

test-deps:
	@scripts/install-deps --test

build: deps
	$(CMAKE) -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
	$(CMAKE) --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/digit-sum-lesson

package: build
	@scripts/install-deps --package
	cd $(BUILD) && cpack -G DEB
	@ls $(BUILD)/digit-sum-lesson_*.deb

test: test-deps
	$(CMAKE) -S . -B $(BUILD)-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWARNINGS_AS_ERRORS=ON
	$(CMAKE) --build $(BUILD)-test -j $(JOBS)
	cd $(BUILD)-test && ctest --output-on-failure --no-tests=error -j $(JOBS)

clean:
	rm -rf $(BUILD) $(BUILD)-test
