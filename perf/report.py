"""Runs the whole-process measures and writes docs/performance.md from them and
from what perf/run.sh measured before (micro.json, e2e.txt, ir.txt in WORK)."""
import json
import os
import platform
import statistics
import subprocess
import time
from datetime import datetime, timezone

BIN = os.environ["BIN"]
WORK = os.environ["WORK"]
REPS = int(os.environ["REPS"])
ROOT = os.environ["ROOT"]

NOTE = """## Reading the figures

- The waits sleep between their looks, so every wake-up is at the mercy of the scheduler: on a machine
  busy with other builds a 5 ms wait now and then ends a few milliseconds late, which shows in the
  waits over 5.5 ms and in the ESC update's ratio to its floor. A wait that ended early would show
  in the count under 5 ms.
- The CPU share of a waiting update is almost all wake-ups; on a loaded machine each costs far more
  than on an idle one.
- `stelvane check` on the image runs far fewer instructions than `srec_cat` (the callgrind line);
  most of its time is starting the process. The programs do not link libusb; it is loaded when a real
  device is first looked for, so `check` loads neither libusb nor libudev.
- The ESC update still allocates once per record: the transfer decodes each record into a new buffer.
  `DecodeUpdateLine(line, record)` decodes into a reused one.
"""

HEX = f"{WORK}/full.hex"
VX16K = f"{WORK}/C4610100_16k.vx"
VX10M = f"{WORK}/C4610100_10m.vx"
VX100M = f"{WORK}/C4610100_100m.vx"
VX3G = f"{WORK}/no_line_end.vx"


def run_once(cmd):
    """Wall seconds, CPU seconds (user + system) and exit code of one run."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            stdin=subprocess.DEVNULL, cwd=WORK)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    return wall, usage.ru_utime + usage.ru_stime, os.waitstatus_to_exitcode(status)


def peak_rss_kb(cmd):
    """Peak resident size of one run, taken by GNU time: a child forked from
    this interpreter would report the interpreter's own peak as well."""
    out = f"{WORK}/rss.txt"
    subprocess.run(["/usr/bin/time", "-f", "%M", "-o", out] + cmd, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, cwd=WORK)
    with open(out) as f:
        return int(f.read().split()[-1])


def measure(commands, reps):
    """Runs the commands in turn, `reps` rounds after one warm-up round, so
    that each sees the same machine; medians of wall and CPU, peak RSS."""
    results = {name: [] for name in commands}
    for name, cmd in commands.items():
        run_once(cmd)
    for _ in range(reps):
        for name, cmd in commands.items():
            results[name].append(run_once(cmd))
    out = {}
    for name, runs in results.items():
        out[name] = {
            "wall": statistics.median(r[0] for r in runs),
            "cpu": statistics.median(r[1] for r in runs),
            "rss_kb": peak_rss_kb(commands[name]),
            "exit": runs[-1][2],
        }
    return out


def read_pairs(path):
    pairs = {}
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) == 2 and parts[1]:
                pairs[parts[0]] = float(parts[1])
    return pairs


def loadavg():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def cpu_model():
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    return platform.processor() or "unknown"


load_before = loadavg()
peers = measure({
    "check_hex": [BIN, "check", HEX],
    "srec_hex": ["srec_cat", HEX, "-intel", "-o", "/dev/null", "-binary"],
    "py_hex": ["/usr/bin/python3", "-c", "import sys, intelhex; intelhex.IntelHex(sys.argv[1])", HEX],
}, REPS)
files = measure({
    "check_10m": [BIN, "check", VX10M],
    "check_100m": [BIN, "check", VX100M],
    "check_3g": [BIN, "check", VX3G],
}, max(3, REPS // 3))
updates = measure({
    "update_esc": [BIN, "update-esc", VX16K, "--simulate=esc,latency=0", "-q"],
    "update_box": [BIN, "update-box", HEX, "--simulate=esc,device=84,latency=0", "--yes", "-q"],
}, 2)
load_after = loadavg()

micro = {b["name"]: b for b in json.load(open(f"{WORK}/micro.json"))["benchmarks"]}
e2e = read_pairs(f"{WORK}/e2e.txt")
ir = read_pairs(f"{WORK}/ir.txt")


def ms(s):
    return f"{s * 1000:.1f} ms"


def verdict(ok):
    return "met" if ok else "**not met**"


def mb(kb):
    return f"{kb / 1024:.1f} MB"


lines = []
add = lines.append
now = datetime.now(timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
commit = subprocess.run(["git", "-C", ROOT, "rev-parse", "--short", "HEAD"],
                        capture_output=True, text=True).stdout.strip() or "unknown"
add("# Performance")
add("")
add("Written by `perf/run.sh` (Release build in `build-bench`); run it again to refresh. "
    "Nothing here is a test: `./test.sh` never fails on a time."
    " The updates in this part run on the built-in simulator, which stands only for itself; figures for real boxes come through the real bridge: libusb on emulated boxes with reply delays (\"Several boxes at once\") and the browser's own WebUSB (\"The web page\").")
add("")
add(f"- Date: {now}; commit {commit}")
add(f"- Machine: {cpu_model()}, {os.cpu_count()} cores, {platform.system()} {platform.release()} "
    f"{platform.machine()}")
add(f"- Load average before / after the whole-process runs: {load_before} / {load_after}. "
    "The machine is shared with other builds, so wall times are noisy; CPU times and the "
    "instruction counts (callgrind) are the steadier figures.")
add(f"- Whole processes: median of {REPS} interleaved runs after a warm-up (files: "
    f"{max(3, REPS // 3)}, updates: 2); peak resident size from one more run under GNU time.")
add("")
add("## Goals")
add("")
add("| What | Measured | Goal | Verdict |")
add("|---|---|---|---|")
esc_share = e2e.get("esc_cpu_share", float("nan"))
box_share = e2e.get("box_cpu_share", float("nan"))
add(f"| CPU while an update waits: ESC update of 16 KB (CPU / wall) | {esc_share * 100:.1f} % "
    f"({e2e.get('esc_cpu_s', 0):.3f} s in {e2e.get('esc_wall_s', 0):.3f} s) | under 5 % | "
    f"{verdict(esc_share < 0.05)} |")
add(f"| CPU while an update waits: box update of {int(e2e.get('box_pages', 0))} pages (CPU / wall) | "
    f"{box_share * 100:.1f} % ({e2e.get('box_cpu_s', 0):.3f} s in {e2e.get('box_wall_s', 0):.3f} s) | "
    f"under 5 % | {verdict(box_share < 0.05)} |")
add(f"| Receive-queue checks in one box update | {int(e2e.get('box_queue_checks', 0)):,} | (12.9 million while the waits spun) | |")
under = int(e2e.get("wait_under_5ms", -1))
over = int(e2e.get("wait_over_5_5ms", -1))
add(f"| \"Wait at least 5 ms\", {int(e2e.get('wait_count', 0))} waits started anywhere in a millisecond | "
    f"min {e2e.get('wait_min_ms', 0):.3f}, median {e2e.get('wait_median_ms', 0):.3f}, "
    f"99th {e2e.get('wait_p99_ms', 0):.3f}, max {e2e.get('wait_max_ms', 0):.3f} ms; "
    f"{under} under 5 ms, {over} over 5.5 ms | at least 5, at most 5.5 ms | "
    f"{verdict(under == 0 and over == 0)} |")
esc_ratio = e2e.get("esc_over_floor", float("nan"))
add(f"| ESC update of 16 KB, SELECT to ending, over its floor ({int(e2e.get('esc_records', 0))} records "
    f"x 5 ms = {e2e.get('esc_floor_s', 0):.3f} s) | {esc_ratio:.3f} ({e2e.get('esc_wall_s', 0):.3f} s) | "
    f"at most 1.03 | {verdict(esc_ratio <= 1.03)} |")
whole_esc = updates["update_esc"]["wall"] / e2e.get("esc_floor_s", float("nan"))
add(f"| The same as a whole process (`stelvane update-esc`, start to exit) over the floor | "
    f"{whole_esc:.3f} ({updates['update_esc']['wall']:.3f} s) | (for comparison) | |")
hex_srec = peers["check_hex"]["wall"] / peers["srec_hex"]["wall"]
hex_srec_cpu = peers["check_hex"]["cpu"] / peers["srec_hex"]["cpu"]
add(f"| `stelvane check` on the full-size image over `srec_cat`, whole processes | "
    f"CPU {hex_srec_cpu:.2f} ({ms(peers['check_hex']['cpu'])} against {ms(peers['srec_hex']['cpu'])}); "
    f"wall {hex_srec:.2f} ({ms(peers['check_hex']['wall'])} against {ms(peers['srec_hex']['wall'])}) | "
    f"at most 0.33 | {verdict(hex_srec_cpu <= 0.33)} on CPU time, "
    f"{'met' if hex_srec <= 0.33 else 'not met'} on wall time |")
c100 = files["check_100m"]["wall"]
add(f"| `check` on a 100 MB update file | {c100:.3f} s, peak {mb(files['check_100m']['rss_kb'])} | "
    f"at most 0.2 s, constant memory | {verdict(c100 <= 0.2)} |")
c3g = files["check_3g"]["wall"]
add(f"| `check` on a 3 GB file with no line end (refused at line 1) | {c3g * 1000:.1f} ms, peak "
    f"{mb(files['check_3g']['rss_kb'])}, exit {files['check_3g']['exit']} | refused within 0.1 s, "
    f"constant memory | {verdict(c3g <= 0.1 and files['check_3g']['exit'] != 0)} |")
rss10 = files["check_10m"]["rss_kb"]
rssbox = updates["update_box"]["rss_kb"]
add(f"| Peak resident size of `stelvane check` on the 10 MB update file | {mb(rss10)} | under 16 MB | "
    f"{verdict(rss10 < 16 * 1024)} |")
add(f"| Peak resident size of `stelvane update-box` on the full-size image | {mb(rssbox)} | under 16 MB | "
    f"{verdict(rssbox < 16 * 1024)} |")
full = micro["BM_BoxUpdateVirtualClock"]
two = micro["BM_BoxUpdateTwoPagesVirtualClock"]
box_alloc = (full["allocs_per_update"] - two["allocs_per_update"]) / (full["pages"] - two["pages"])
esc_alloc = micro["BM_EscUpdateVirtualClock"].get("allocs_per_record", float("nan"))
add(f"| The tool's allocations per page of a box update (virtual clock; full image against a two-page "
    f"image) | {box_alloc:.2f} per page; {full['allocs_per_update']:.0f} per whole update "
    f"(the simulator's own: {full['sim_allocs_per_update'] / full['pages']:.1f} per page, not counted) | none | "
    f"{verdict(abs(box_alloc) < 0.01)} |")
add(f"| The tool's allocations per record of an ESC update (virtual clock) | {esc_alloc:.2f} | none | "
    f"{verdict(esc_alloc < 0.01)} |")
add("")
add("## Peers on the same image")
add("")
add("The full-size image: pages 10 to 124 with data in 16-byte records, CR LF line ends, the last two "
    f"bytes of page 124 left at FF ({os.path.getsize(HEX):,} bytes). Whole processes, same machine, same run.")
add("")
add("| Program | Wall (median) | CPU (median) | Peak RSS | `stelvane check` over it: wall | CPU |")
add("|---|---|---|---|---|---|")
for name, label in (("check_hex", "`stelvane check FILE`"),
                    ("srec_hex", "`srec_cat FILE -intel -o /dev/null -binary`"),
                    ("py_hex", "Python `intelhex.IntelHex(FILE)` (`/usr/bin/python3`)")):
    r = peers[name]
    ratio = peers["check_hex"]["wall"] / r["wall"]
    cpu_ratio = peers["check_hex"]["cpu"] / r["cpu"] if r["cpu"] > 0 else float("nan")
    add(f"| {label} | {ms(r['wall'])} | {ms(r['cpu'])} | {mb(r['rss_kb'])} | {ratio:.2f} | {cpu_ratio:.2f} |")
if ir.get("ir_check_hex") and ir.get("ir_srec_hex"):
    add("")
    add(f"Instructions (callgrind, whole process, repeatable): `stelvane check` "
        f"{int(ir['ir_check_hex']):,}, `srec_cat` {int(ir['ir_srec_hex']):,}; ratio "
        f"{ir['ir_check_hex'] / ir['ir_srec_hex']:.2f}.")
add("")
add("## End to end on the machine's clock")
add("")
add("The built-in simulator with `latency=0`, in one process (`perf/e2e_bench.cpp`), timed from SELECT "
    "to the update's ending.")
add("")
add("| Update | Wall | CPU | CPU / wall | Floor or device time | Ratio |")
add("|---|---|---|---|---|---|")
add(f"| ESC, 16 KB ({int(e2e.get('esc_records', 0))} records) | {e2e.get('esc_wall_s', 0):.3f} s | "
    f"{e2e.get('esc_cpu_s', 0):.3f} s | {esc_share * 100:.1f} % | floor {e2e.get('esc_floor_s', 0):.3f} s "
    f"(records x 5 ms) | {esc_ratio:.3f} over the floor |")
add(f"| Box, {int(e2e.get('box_pages', 0))} pages | {e2e.get('box_wall_s', 0):.3f} s | "
    f"{e2e.get('box_cpu_s', 0):.3f} s | {box_share * 100:.1f} % | device {e2e.get('box_device_s', 0):.3f} s "
    f"(per page a 20 ms erase and two 4 ms half-page writes, plus the signature page's erase) | device share "
    f"{e2e.get('box_device_share', 0) * 100:.1f} % |")
add("")
add("Whole processes of the command line (start to exit, median of 2):")
add("")
add("| Command | Wall | CPU | Peak RSS |")
add("|---|---|---|---|")
for name, label in (("update_esc", "`stelvane update-esc` 16 KB, `--simulate=esc,latency=0`"),
                    ("update_box", "`stelvane update-box` full-size image, `--simulate=esc,device=84,latency=0`")):
    r = updates[name]
    add(f"| {label} | {r['wall']:.3f} s | {r['cpu']:.3f} s | {mb(r['rss_kb'])} |")
add("")
add("## Host-side costs (Google Benchmark)")
add("")
add("In memory, no file system; updates against the simulator on the virtual clock, where the device "
    "takes no time, so the figures are the tool's own work.")
add("")
add("| Benchmark | Time per run | CPU per run | Rate | Extra |")
add("|---|---|---|---|---|")
for name, b in micro.items():
    unit = b.get("time_unit", "ns")
    rate = ""
    if "bytes_per_second" in b:
        rate = f"{b['bytes_per_second'] / 1e6:.0f} MB/s"
    if "items_per_second" in b:
        per_item_us = 1e6 / b["items_per_second"]
        rate = f"{per_item_us:.1f} us per page"
    extra = ", ".join(f"{k} {b[k]:.2f}" for k in ("allocs_per_update", "sim_allocs_per_update",
                                                    "allocs_per_record", "sim_allocs_per_record") if k in b)
    if name == "BM_EscUpdateVirtualClock" and "bytes_per_second" in b:
        rate = f"{1e9 / b['bytes_per_second']:.0f} ns per byte"
    add(f"| {name} | {b['real_time']:.2f} {unit} | {b['cpu_time']:.2f} {unit} | {rate} | {extra} |")
add("")
add(f"Other file checks: `check` on the 10 MB update file {ms(files['check_10m']['wall'])} "
    f"(peak {mb(rss10)}).")
add("")

add(NOTE)

# The sections measured by perf/web.sh and perf/boxes.sh stay as they stand.
KEPT = [("<!-- web page: perf/web.sh -->", "<!-- end of web page -->"),
        ("<!-- several boxes: perf/boxes.sh -->", "<!-- end of several boxes -->")]
try:
    with open(f"{ROOT}/docs/performance.md") as f:
        old = f.read()
    for begin, end in KEPT:
        if begin in old and end in old:
            add("")
            add(old[old.index(begin):old.index(end) + len(end)])
except FileNotFoundError:
    pass

with open(f"{ROOT}/docs/performance.md", "w") as f:
    f.write("\n".join(lines))
