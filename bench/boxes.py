"""Measures a bench on several simulated boxes at once against one box and
writes its section of docs/performance.md (between its markers, which
bench/report.py keeps). Run through bench/boxes.sh."""
import os
import statistics
import subprocess
import time

BIN, WORK, ROOT = os.environ["BIN"], os.environ["WORK"], os.environ["ROOT"]
REPS = int(os.environ.get("REPS", "5"))
COMMIT = os.environ.get("COMMIT", "?")
VX16K = f"{WORK}/C4610100_16k.vx"
BEGIN, END = "<!-- several boxes: bench/boxes.sh -->", "<!-- end of several boxes -->"
BOXES = (1, 4, 8)


def command(boxes):
    return [BIN, "update-esc", VX16K, "--each", "--count", "1", "-q", "--device", "all",
            f"--simulate=esc,latency=0,boxes={boxes}"]


SINGLE = [BIN, "update-esc", VX16K, "-q", "--simulate=esc,latency=0"]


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

one = res["1"]["wall"]
lines = [BEGIN, "", "## Several boxes at once", "",
         f"`bench/boxes.sh` ({time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}, commit {COMMIT}, "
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
lines.append("| Goal | 4 boxes | 8 boxes |")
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
