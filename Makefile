# Thin wrapper over CMake. `make run` opens the lesson, `make test` runs the whole suite;
# both install what they need first.
JOBS   ?= $(shell nproc 2>/dev/null || echo 2)
BUILD  ?= build
CMAKE  ?= cmake

.PHONY: all run test test-build test-debian13 web-orca-debian13 share-test deps test-deps browser-deps build package windows windows-test web web-serve \
	web-test web-bench fuzz memcheck bench share-bench relay-bench clean

all: build

deps:
	@scripts/install-deps

test-deps:
	@scripts/install-deps --test

# What the tests in pupils' browsers need besides (Chromium, Firefox ESR, WebKitGTK, Selenium).
browser-deps:
	@scripts/install-deps --web-test

build: deps
	$(CMAKE) -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
	$(CMAKE) --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/digit-sum-lesson

package: build
	@scripts/install-deps --package
	cd $(BUILD) && cpack -G DEB
	@ls $(BUILD)/digit-sum-lesson_*.deb

# The suite twice: an ordinary build, then one under AddressSanitizer and UndefinedBehaviorSanitizer
# (the package checks, the comparison with Free Pascal, the screen reader's timing and the browsers
# that follow a shared lesson say nothing new there).
test: test-build
	cd $(BUILD)-test && ctest --output-on-failure --no-tests=error -j $(JOBS)
	$(CMAKE) -S . -B $(BUILD)-asan -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON -DWARNINGS_AS_ERRORS=ON
	$(CMAKE) --build $(BUILD)-asan -j $(JOBS)
	cd $(BUILD)-asan && ctest --output-on-failure --no-tests=error -j $(JOBS) -LE 'package|pascal|orca|browser'

test-build: test-deps
	$(CMAKE) -S . -B $(BUILD)-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWARNINGS_AS_ERRORS=ON
	$(CMAKE) --build $(BUILD)-test -j $(JOBS)

# The same suite against Debian 13's Qt 6.8 (in the Debian 13 build root on Debian 12), without the
# tests that need an X server: what differs between Qt 6.4 and 6.8 is built and run on both.
test-debian13:
	scripts/test-debian13 $(BUILD)-debian13

# The web page as a pupil on Debian 13 hears it: Orca 48 with WebKitGTK, in the Debian 13 build root
# (Orca and MiniBrowser installed there first); each step of a run spoken once and in order, the
# prompt, "where am I" and automatic stepping too. Debian 12's Orca reads no live region in WebKitGTK.
web-orca-debian13: web
	scripts/web-orca-debian13 $(BUILD)-web

# The classroom share: the server's own tests, and pupils' browsers (Chromium, Firefox ESR,
# WebKitGTK) and a screen reader following the real program's lesson.
# The relay's tests against Debian 13's mosquitto too, when the Debian 13 build root is there
# (make test-debian13 makes it): mosquitto installed in it first. Without it CMake says they are
# not checked.
share-test: test-build browser-deps
	@if [ "$$(. /etc/os-release && echo $$VERSION_CODENAME)" = trixie ] || \
	    [ -d "$${LESSON_CACHE:-$${XDG_CACHE_HOME:-$$HOME/.cache}/digit-sum-lesson}/debian13-root" ]; then \
	    scripts/build-root -- scripts/install-deps --relay-bench; \
	else echo "share-test: no Debian 13 build root: the relay against Debian 13's mosquitto skipped"; fi
	$(CMAKE) -S . -B $(BUILD)-test
	cd $(BUILD)-test && ctest --output-on-failure --no-tests=error -j $(JOBS) -L 'share|relay'

# The Windows package (zip and installer), cross-built with MinGW-w64 against Qt for Windows, which
# the first run builds from Debian's qt6-base source into ~/.cache/digit-sum-lesson (QT_WINDOWS
# overrides where).
windows:
	scripts/build-windows $(BUILD)-windows

# The Windows package under Wine: the program, its keys and the installer; then what a screen
# reader is told, recorded by a stand-in for Windows' UI Automation core built with the same
# toolchain; the share followed in Chromium, and relayed through a mosquitto with a CA of the
# test's own.
windows-test: windows test-build
	@scripts/install-deps --windows-test
	tests/wine/wine-smoke.sh $(BUILD)-windows/digit-sum-lesson-*-windows-x64.zip \
		$(BUILD)-windows/digit-sum-lesson-*-windows-x64-setup.exe $(BUILD)-test/tests/x11/x11-close
	$(CMAKE) -S tests/wine/uia-recorder -B $(BUILD)-windows/uia-recorder -G Ninja -DCMAKE_BUILD_TYPE=Release \
		-DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/packaging/windows/mingw-w64-x86_64.cmake >/dev/null
	$(CMAKE) --build $(BUILD)-windows/uia-recorder
	tests/wine/wine-speech.sh $(BUILD)-windows/digit-sum-lesson-*-windows-x64.zip \
		$(BUILD)-windows/uia-recorder $(BUILD)-test/tests/x11/x11-close
	tests/wine/wine-share.sh $(BUILD)-windows/digit-sum-lesson-*-windows-x64.zip $(BUILD)-test/tests/x11/x11-close
	tests/wine/wine-relay.sh $(BUILD)-windows/digit-sum-lesson-*-windows-x64.zip $(BUILD)-test/tests/x11/x11-close

# The web page (Qt 6.8 for WebAssembly), a folder any static web server can serve; the first run
# builds Qt for WebAssembly from Debian 13's qt6-base source with Debian 13's emscripten; on another
# Debian, inside a Debian 13 build root in ~/.cache/digit-sum-lesson (scripts/build-root: root or
# sudo).
web:
	scripts/build-web $(BUILD)-web

# Serves the web page on 127.0.0.1 for a quick look (PORT=8000 by default).
PORT ?= 8000
web-serve: web
	scripts/serve-web $(BUILD)-web $(PORT)

# The web page and the page as one file in Chromium, Firefox ESR and WebKitGTK, driven with the keys
# a pupil presses.
web-test: web test-build browser-deps
	$(CMAKE) -S . -B $(BUILD)-test -DWEB_PAGE=$(CURDIR)/$(BUILD)-web
	cd $(BUILD)-test && ctest --output-on-failure --no-tests=error -L web

# The web page's download and its first frame in Chromium, Firefox ESR and WebKitGTK; the one file's
# in Chromium.
web-bench: web browser-deps
	bench/web-bench.py $(BUILD)-web scripts/serve-web
	bench/web-file-bench.py $(BUILD)-web scripts/serve-web

# One whole run of the lesson (N = 123, by hand) under valgrind's memcheck.
memcheck: test-build
	cd $(BUILD)-test && QT_QPA_PLATFORM=offscreen:configfile=$(CURDIR)/tests/window/offscreen.json \
		valgrind --tool=memcheck --leak-check=full --errors-for-leak-kinds=definite \
		--show-leak-kinds=definite --error-exitcode=1 --num-callers=30 \
		--suppressions=$(CURDIR)/tests/valgrind.supp tests/window/tst_lesson wholeRuns:123

# Fuzzes the reading of the typed number for FUZZ_SECONDS; new inputs go to a scratch corpus.
FUZZ_SECONDS ?= 60
fuzz: test-deps
	CXX=clang++ $(CMAKE) -S . -B $(BUILD)-fuzz -DFUZZ=ON -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
	$(CMAKE) --build $(BUILD)-fuzz -j $(JOBS) --target fuzz_integertext
	mkdir -p $(BUILD)-fuzz/corpus
	$(BUILD)-fuzz/tests/fuzz/fuzz_integertext -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
		$(BUILD)-fuzz/corpus tests/fuzz/corpus

# Performance figures: start-up against a bare reference window, idle CPU, a step, the cadence.
bench: test-deps
	$(CMAKE) -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DBUILD_BENCHMARKS=ON -DBUILD_TESTING=OFF
	$(CMAKE) --build $(BUILD)-bench -j $(JOBS)
	bench/run-bench.sh $(BUILD)-bench

# The classroom share's figures beside its budget: the delay from the teacher's key to 40 and 200
# followers, the teacher's step shared and not, the memory at 200 followers, the delays under
# attack and the follower page's size. Everything on the loopback address.
share-bench: test-deps
	$(CMAKE) -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DBUILD_BENCHMARKS=ON -DBUILD_TESTING=OFF
	$(CMAKE) --build $(BUILD)-bench -j $(JOBS)
	bench/share-bench.py $(BUILD)-bench/digit-sum-lesson $(BUILD)-bench/bench/share-bench-step

# The relay's figures beside its budget: Debian 13's mosquitto (from the Debian 13 build root) in a
# network namespace of the bench's own, 1,000 WebSocket followers of the real program, bridged
# edges with 5,000 and 10,000, the teacher's step relayed and not, the event loop while the broker
# never answers, the follower page's size. As root (the namespace, the root's chroot).
relay-bench: test-deps
	$(CMAKE) -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DBUILD_BENCHMARKS=ON -DBUILD_TESTING=OFF
	$(CMAKE) --build $(BUILD)-bench -j $(JOBS)
	bench/relay-bench.py $(BUILD)-bench/digit-sum-lesson $(BUILD)-bench/bench/relay-bench-step

clean:
	rm -rf $(BUILD) $(BUILD)-test $(BUILD)-asan $(BUILD)-fuzz $(BUILD)-bench $(BUILD)-windows \
		$(BUILD)-web $(BUILD)-web.cmake $(BUILD)-debian13
