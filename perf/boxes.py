"""Measures a bench on several boxes at once against one box and writes its
section of docs/performance.md (between its markers, which perf/report.py
keeps): on the built-in simulator, and through the real libusb bridge on boxes
that umockdev emulates (when EMU and WRAPPER are given). Run through
perf/boxes.sh."""
import os
import statistics
import subprocess
import time

BIN, WORK, ROOT = os.environ["BIN"], os.environ["WORK"], os.environ["ROOT"]
REPS = int(os.environ.get("REPS", "5"))
COMMIT = os.environ.get("COMMIT", "?")
VX16K = f"{WORK}/C4610100_16k.vx"
BEGIN, END = "<!-- several boxes: perf/boxes.sh -->", "<!-- end of several boxes -->"
BOXES = (1, 4, 8)
# Through the real bridge: boxes emulated by perf/emulated_boxes.cpp, whose
# replies come LATENCY ms after the write that asks for them. NODE=file gives
# the boxes umockdev's always-ready regular-file node in place of the FIFO
# that polls as usbfs does.
EMU, WRAPPER = os.environ.get("EMU", ""), os.environ.get("WRAPPER", "")
REAL_BOXES = (1, 2, 4)
LATENCY = int(os.environ.get("LATENCY", "20"))
FILE_NODE = os.environ.get("NODE", "fifo") == "file"


def command(boxes):
    return [BIN, "update-esc", VX16K, "--each", "--count", "1", "-q", "--device", "all",
            f"--simulate=esc,latency=0,boxes={boxes}"]


SINGLE = [BIN, "update-esc", VX16K, "-q", "--simulate=esc,latency=0"]


def real_command(boxes):
    return [WRAPPER, EMU] + (["--file-node"] if FILE_NODE else []) + [str(boxes), f"esc,latency={LATENCY}", "--", BIN, "update-esc", VX16K, "--each",
            "--count", "1", "-q", "--device", "all", "--timeout", "60"]


def run_real(cmd):
    """The program's own wall, CPU and peak memory, as the emulation host
    reports them (its own work is not counted), and the host's CPU."""
    proc = subprocess.run(cmd, capture_output=True, stdin=subprocess.DEVNULL, cwd=WORK)
    for line in proc.stderr.decode().splitlines():
        if line.startswith("emulated boxes: "):
            f = line.split()
            return float(f[3]), float(f[5]), int(f[7]), int(f[9]), proc.stdout.decode(), float(f[11])
    raise SystemExit(f"{' '.join(cmd)}: no figures:\n{proc.stderr.decode()}")


def run_once(cmd):
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            stdin=subprocess.DEVNULL, cwd=WORK)
    out = proc.stdout.read().decode()
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    return wall, usage.ru_utime + usage.ru_stime, os.waitstatus_to_exitcode(status), out


def peak_rss_kb(cmd):
    out = f"{WORK}/rss.txt"
    subprocess.run(["/usr/bin/time", "-f", "%M", "-o", out] + cmd, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, cwd=WORK)
    with open(out) as f:
        return int(f.read().split()[-1])


def loadavg():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


commands = {f"{n}": command(n) for n in BOXES}
commands["single"] = SINGLE
load_before = loadavg()
runs = {name: [] for name in commands}
for cmd in commands.values():
    run_once(cmd)  # warm-up
for _ in range(REPS):
    for name, cmd in commands.items():
        runs[name].append(run_once(cmd))
real_runs = {n: [] for n in REAL_BOXES} if EMU and WRAPPER else {}
for _ in range(REPS if real_runs else 0):
    for n in real_runs:
        real_runs[n].append(run_real(real_command(n)))
load_after = loadavg()

res = {}
for name, rs in runs.items():
    failed = [r for r in rs if r[2] != 0]
    if failed:
        raise SystemExit(f"{name}: exit {failed[0][2]}:\n{failed[0][3]}")
    res[name] = {"wall": statistics.median(r[0] for r in rs), "cpu": statistics.median(r[1] for r in rs),
                 "walls": sorted(r[0] for r in rs), "rss_kb": peak_rss_kb(commands[name])}
# Every box's ESC was updated in every run (checked on the last one).
for n in BOXES:
    last = runs[f"{n}"][-1][3]
    if last.strip().splitlines()[-1] != f"{n} updated, 0 failed":
        raise SystemExit(f"boxes={n}: {last}")

real = {}
for n, rs in real_runs.items():
    failed = [r for r in rs if r[3] != 0 or r[4].strip().splitlines()[-1:] != [f"{n} updated, 0 failed"]]
    if failed:
        raise SystemExit(f"real bridge, {n} boxes: exit {failed[0][3]}:\n{failed[0][4]}")
    real[n] = {"wall": statistics.median(r[0] for r in rs), "cpu": statistics.median(r[1] for r in rs),
               "walls": sorted(r[0] for r in rs), "rss_kb": max(r[2] for r in rs),
               "host_cpu": statistics.median(r[5] for r in rs)}

one = res["1"]["wall"]
lines = [BEGIN, "", "## Several boxes at once", "",
         "Two sets of rows: through the real libusb bridge on boxes that umockdev emulates, and on the "
         "built-in simulator, whose bridge keeps each box apart by itself and so shows nothing of how the "
         "real bridge lets boxes wait for each other. A figure for real boxes comes from the first set.", "",
         "### Through the real bridge", ""]
if real:
    r1 = real[1]["wall"]
    lines += [f"`perf/boxes.sh` ({time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}, commit {COMMIT}, "
              f"Release build): `stelvane update-esc FILE --each --count 1 --device all` through libusb, on N "
              f"boxes that `perf/emulated_boxes.cpp` emulates with umockdev, each box's simulated ESC "
              f"answering {LATENCY} ms after the write that asks (`esc,latency={LATENCY}`), each box updating "
              f"one 16 KB ESC image (1025 records); median of {REPS} interleaved runs, after the simulator's "
              f"runs; load average before / after: {load_before} / {load_after}. "
              + ("Each box's device node is umockdev's regular file, always ready to poll (`NODE=file`), so "
                 "libusb in the program never sleeps while a box is open. " if FILE_NODE else
                 "Each box's device node is a FIFO that polls ready only while a transfer can be reaped, as "
                 "a usbfs file does, so libusb in the program sleeps between transfers as on real boxes; "
                 "the host hands each simulated reply over within about a millisecond. ")
              + "Wall, CPU and peak resident size are the program's own, as the emulation host measures its "
              "child (the emulation's work is not counted); the host's own CPU is in the last column.", "",
              "| Boxes | Wall (median; all runs) | Over one box | CPU (process) | CPU per box (share of a core) "
              "| Peak RSS | Emulation host CPU |",
              "|---|---|---|---|---|---|---|"]
    for n, r in real.items():
        walls = ", ".join(f"{w:.2f}" for w in r["walls"])
        lines.append(f"| {n} | {r['wall']:.3f} s ({walls}) | {r['wall'] / r1:.3f} | {r['cpu']:.3f} s | "
                     f"{100 * r['cpu'] / r['wall'] / n:.2f} % | {r['rss_kb'] / 1024:.1f} MB | "
                     f"{r['host_cpu']:.3f} s |")
    r4 = real[4]
    ratio4, share4 = r4["wall"] / r1, r4["cpu"] / r4["wall"] / 4
    lines += ["", "| Goal (real bridge) | 4 boxes |", "|---|---|",
              f"| Wall within 1.10 of one box | {ratio4:.3f}: {'met' if ratio4 <= 1.10 else '**not met**'} |",
              f"| CPU under 5 % of a core per box | {100 * share4:.2f} %: "
              f"{'met' if share4 < 0.05 else '**not met**'} |", ""]
else:
    lines += ["Not measured in this run: umockdev (`umockdev-wrapper`, libumockdev-dev) was not available.", ""]
lines += ["### On the built-in simulator", "",
         f"`perf/boxes.sh` ({time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}, commit {COMMIT}, "
         f"Release build): `stelvane update-esc FILE --each --count 1 --device all` with "
         f"`--simulate=esc,latency=0,boxes=N`, each box updating one 16 KB ESC image (1025 records), "
         f"whole processes, median of {REPS} interleaved runs after a warm-up; peak resident size from one "
         f"more run under GNU time. Load average before / after: {load_before} / {load_after}.", "",
         "| Boxes | Wall (median; all runs) | Over one box | CPU (process) | CPU per box (share of a core) "
         "| Peak RSS | Memory goal (16 MB + 2 MB per box) |",
         "|---|---|---|---|---|---|---|"]
verdicts = {}
for n in BOXES:
    r = res[f"{n}"]
    ratio = r["wall"] / one
    share = r["cpu"] / r["wall"] / n
    rss_mb = r["rss_kb"] / 1024
    limit = 16 + 2 * n
    verdicts[n] = (ratio, share, rss_mb, limit)
    walls = ", ".join(f"{w:.2f}" for w in r["walls"])
    lines.append(f"| {n} | {r['wall']:.3f} s ({walls}) | {ratio:.3f} | {r['cpu']:.3f} s | {100 * share:.2f} % "
                 f"| {rss_mb:.1f} MB | {limit} MB |")
s = res["single"]
lines.append(f"| 1, plain `update-esc` (no bench) | {s['wall']:.3f} s | {s['wall'] / one:.3f} | {s['cpu']:.3f} s "
             f"| {100 * s['cpu'] / s['wall']:.2f} % | {s['rss_kb'] / 1024:.1f} MB | |")
lines.append("")
lines.append("| Goal (simulator only) | 4 boxes | 8 boxes |")
lines.append("|---|---|---|")


def verdict(ok):
    return "met" if ok else "**not met**"


lines.append("| Wall within 1.10 of one box | " + " | ".join(
    f"{verdicts[n][0]:.3f}: {verdict(verdicts[n][0] <= 1.10)}" for n in (4, 8)) + " |")
lines.append("| CPU under 5 % of a core per box | " + " | ".join(
    f"{100 * verdicts[n][1]:.2f} %: {verdict(verdicts[n][1] < 0.05)}" for n in (4, 8)) + " |")
lines.append("| Peak memory under 16 MB + 2 MB per box | " + " | ".join(
    f"{verdicts[n][2]:.1f} MB of {verdicts[n][3]} MB: {verdict(verdicts[n][2] < verdicts[n][3])}" for n in (4, 8))
             + " |")
lines += ["", END]
section = "\n".join(lines)

path = f"{ROOT}/docs/performance.md"
with open(path) as f:
    old = f.read()
if BEGIN in old and END in old:
    new = old[:old.index(BEGIN)] + section + old[old.index(END) + len(END):]
else:
    new = old.rstrip("\n") + "\n\n" + section + "\n"
with open(path, "w") as f:
    f.write(new)
print(section)
