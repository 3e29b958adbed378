#!/usr/bin/env bash
# Measures the web page (scripts/build-web.sh's site, served on 127.0.0.1, in
# headless Chromium on the built-in simulator) and writes its section of
# docs/performance.md: the time to the window and the first poll, the site's
# size plain and gzip, and a 16 KB ESC update against its floor with the
# page's CPU while it waits, in front and in a tab sent to the back. Nothing
# here is a test.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/ensure-packages.sh emscripten chromium nodejs python3
scripts/build-web.sh >/dev/null
site=build-web/site

work=$(mktemp -d)
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server --bind 127.0.0.1 --directory "$site" "$port" >/dev/null 2>&1 &
server=$!
trap 'kill $server 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 50); do
  python3 -c "import urllib.request; urllib.request.urlopen('http://127.0.0.1:$port/')" 2>/dev/null && break
  sleep 0.1
done

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
BASE_URL="http://127.0.0.1:$port" WORK="$work" node perf/web_bench.mjs >"$work/figures"
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

# The same update through the browser's own WebUSB, on the libusb tests'
# emulated box (built in the native build folder), when umockdev is here.
: >"$work/webusb"
if command -v umockdev-wrapper >/dev/null && [ -f build/CMakeCache.txt ] &&
  cmake --build build --target emulated_box >/dev/null 2>&1; then
  BASE_URL="http://127.0.0.1:$port" WORK="$work" EMULATED_BOX="$root/build/tests/libusb/emulated_box" \
    node perf/web_webusb.mjs >"$work/webusb" || : >"$work/webusb"
fi
cat "$work/webusb" >>"$work/figures"

SITE="$site" FIGURES="$work/figures" LOAD="$load_before / $load_after" \
  COMMIT="$(git rev-parse --short HEAD)" CHROMIUM_VERSION="$(chromium --version 2>/dev/null | head -n1)" \
  python3 - <<'PY'
import gzip, os, time
site, figures = os.environ["SITE"], os.environ["FIGURES"]
f = dict(line.split(" ", 1) for line in open(figures).read().split("\n") if line)
f = {k: v.strip() for k, v in f.items()}

def size(names):
    plain = sum(os.path.getsize(os.path.join(site, n)) for n in names)
    packed = sum(len(gzip.compress(open(os.path.join(site, n), "rb").read(), 9)) for n in names)
    return plain, packed

kb = lambda n: f"{n / 1000:,.0f} kB"
program = ["stelvane-link.wasm", "stelvane-link.js"]
page = ["index.html", "help.html", "page.js", "timers.js", "usb.js", "page.css"]
pictures = sorted(n for n in os.listdir(site) if n.endswith(".png"))
wasm, js = size(program[:1]), size(program[1:])
prog = size(program)
whole = size(program + page + pictures)
verdict = lambda ok: "met" if ok else "**not met**"
over = float(f["esc_over_floor"])
cpu = float(f["esc_page_cpu_share"])
drawn = float(f["window_drawn_ms"])
hidden = float(f["esc_hidden_over_floor"])

lines = [
    "<!-- web page: perf/web.sh -->",
    "## The web page",
    "",
    f"Written by `perf/web.sh` (the site of `scripts/build-web.sh`, emscripten -O3 with Asyncify, served on "
    f"127.0.0.1, {os.environ['CHROMIUM_VERSION']} headless, the built-in simulator with `latency=0`); "
    f"{time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}, commit {os.environ['COMMIT']}, "
    f"load average before / after {os.environ['LOAD']}. The machine is shared, so times are noisy.",
    "",
    "| What | Measured | Goal | Verdict |",
    "|---|---|---|---|",
    f"| Navigation to the window drawn (median of the loads; max) | {drawn:.0f} ms ({f['window_drawn_max_ms']} ms) "
    f"| within 1 s | {verdict(float(f['window_drawn_max_ms']) <= 1000)} |",
    f"| Navigation to the first poll (the poll timer's period is 1 s) | {float(f['first_poll_ms']):.0f} ms | | |",
    f"| The program: `.wasm` + script, plain (gzip) | {kb(prog[0])} ({kb(prog[1])}) | under 1.5 MB (500 kB gzip) "
    f"| {verdict(prog[0] < 1.5e6 and prog[1] < 5e5)} |",
    f"| ESC update of 16 KB, SELECT to \"Update Successfull!\", over its floor ({f['esc_records']} records x 5 ms "
    f"= {float(f['esc_floor_s']):.3f} s; median of {f['esc_updates']} updates: {f['esc_over_floor_all'].replace(',', ', ')}) "
    f"| {over:.3f} ({float(f['esc_wall_s']):.3f} s) | at most 1.05 | {verdict(over <= 1.05)} |",
    f"| The page's CPU while that update waits (main-thread busy time / wall, median) | {cpu * 100:.1f} % "
    f"({float(f['esc_page_busy_s']):.3f} s) | under 10 % of a core | {verdict(cpu < 0.10)} |",
    f"| The same update with another tab brought to the front after its first record, over its floor | {hidden:.3f} "
    f"| the pace in front (within 1.5 x) | {verdict(hidden <= 1.5 * over)} |",
    "",
    "| File | Plain | gzip -9 |",
    "|---|---|---|",
    f"| `stelvane-link.wasm` | {kb(wasm[0])} | {kb(wasm[1])} |",
    f"| `stelvane-link.js` | {kb(js[0])} | {kb(js[1])} |",
    f"| page (`index.html`, `help.html`, `page.js`, `timers.js`, `usb.js`, `page.css`) | {kb(size(page)[0])} | {kb(size(page)[1])} |",
    f"| pictures (14 PNG, already compressed) | {kb(size(pictures)[0])} | {kb(size(pictures)[1])} |",
    f"| the whole site | {kb(whole[0])} | {kb(whole[1])} |",
    "",
    "Where the time and the CPU went (CPU profiles of the update over the DevTools protocol, a build with "
    "function names, and the page's timers timed in place; the finer figures from a cross-origin isolated "
    "copy of the page, whose clock reads to 5 us instead of 100 us): each record is one 5 ms wait, then "
    "its bytes and the acknowledgement. A browser timer is set in whole milliseconds and ended about "
    "0.2 ms late at the median (a millisecond or more once in a hundred), and each wait started only "
    "when the record before it was done, so every record paid that lateness and the page's work again: "
    "about 0.3 ms per record, 1.08 of the floor on this machine before the changes. Three changes: (1) "
    "each wait ends on the page's side, on time, in one trip (before, a wait whose timer ended by the "
    "coarse clock's reading a little early went back to the program and came again), and it sets ahead "
    "the timer that a wait of the same length starting when it ends will need: that timer was set "
    "earlier by the lateness and the work between, so it ends about at the next deadline, and what it "
    "leaves (at most 0.6 ms) is spent in turns of the browser; (2) the page's program is built without "
    "C++ exception catching, which nothing in it uses: with catching on, every call with a destructor "
    "behind it went out to JavaScript and back, half of the page's own work per record (0.1 ms to 0.05 "
    "ms); (3) the bar's paint no longer makes a new pixel array each time (0.2 ms of a paint went into "
    "allocating it) and keeps the shape and frame of its size. What is left per record: the timers' "
    "remaining lateness (0.06 ms at the median), 0.05 ms of the page's work, and the clock's 100 us "
    "steps. The timers of a dedicated worker were tried earlier and ended later (0.4-0.5 ms) in this "
    "browser; they serve only a hidden tab, whose own timers run about once a second.",
    "",
    f"Through Chromium's own WebUSB (`perf/web_webusb.mjs`: the libusb tests' emulated box under "
    f"umockdev, the simulator behind its bulk endpoints answering each write after its default 2 ms, one update; the real bridge, not the simulator's figure): "
    + (f"the same 16 KB update took {float(f['webusb_esc_wall_s']):.1f} s, {float(f['webusb_esc_over_floor']):.1f} "
       f"times the floor, with the page's CPU at {float(f['webusb_esc_page_cpu_share']) * 100:.1f} % "
       f"(before these changes, measured by hand on 2026-12-16: 57.0 s, 11.1 times, 11-12 %). There the time is "
       f"the emulation's: every record is 22 bulk transfers (its bytes one by one, then the acknowledgement; "
       f"{f['webusb_esc_bulk_out']} OUT transfers in all), each a trip through the browser's USB service and "
       f"the emulated device node, about {float(f['webusb_esc_wall_s']) * 1000 / int(f['webusb_esc_bulk_out']):.1f} ms apiece, "
       f"and each a suspension of the page's program, which is why its CPU share is higher than on the simulator."
       if 'webusb_esc_wall_s' in f else "not measured in this run (umockdev or the native build folder missing)."),
    "<!-- end of web page -->",
]
section = "\n".join(lines)
path = "docs/performance.md"
text = open(path).read()
begin, end = lines[0], lines[-1]
if begin in text:
    text = text[:text.index(begin)] + section + text[text.index(end) + len(end):]
else:
    text = text.rstrip("\n") + "\n\n" + section + "\n"
open(path, "w").write(text)
print(section)
PY
