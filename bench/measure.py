#!/usr/bin/env python3
"""One timed run of a command for the benchmark scripts.

  measure.py [--stdin FILE] [--stdout FILE] [--sync] [--timeline FILE [--strip]] -- COMMAND...

Prints "SECONDS PEAK_KIB": the wall time from start to exit and the peak
resident memory of the command's own process, and exits with the command's
status. Standard error passes through. The command is started by
/usr/bin/time, which gives the peak: a process forked from Python would
count Python's own memory in it. With --sync the run ends with a sync of
the whole machine inside the time, so that a command that leaves its
written files in the page cache pays for writing them out as one that
waited for the disk does.

With --timeline the command's standard output is read line by line as it
arrives (and still copied to --stdout), and its CPU time (utime + stime of
/proc/PID/stat, all threads) is sampled every 100 ms. The phases of a run
begin at the program's headings: "set-up" at the start, "step 1" to "step 4"
at the step headings, "clean-up" at the clean-up heading and "sync" when
the command has ended and --sync is given. FILE gets one line per phase:
wall seconds, CPU seconds, average CPUs busy and that as a share of the
CPUs the run may use (its affinity, so `taskset` counts), and
how many of those CPUs other processes kept busy meanwhile (from /proc/stat)
and the share of the time in which some process of the machine waited for
the disk (from /proc/pressure/io), which say how far a shared machine's load
bent the figures; with --strip also one line per second of the run with its
CPUs busy.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import threading
import time

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
SAMPLE_SECONDS = 0.1
PHASE_HEADINGS = [
    (re.compile(rb"^--- Step ([1-4]):"), lambda m: "step " + m.group(1).decode()),
    (re.compile(rb"^--- Cleaning up temporary files ---"), lambda m: "clean-up"),
]


def started_child(pid):
    """The process that `pid` (/usr/bin/time) has started, once it has."""
    deadline = time.perf_counter() + 5
    while time.perf_counter() < deadline:
        with open(f"/proc/{pid}/task/{pid}/children") as children:
            found = children.read().split()
        if found:
            return int(found[0])
        time.sleep(0.001)
    raise RuntimeError("the command did not start")


def cpu_seconds(pid):
    """CPU seconds of all threads of `pid` so far, or None once it is gone."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as stat:
            fields = stat.read().rsplit(b")", 1)[1].split()
    except (OSError, IndexError):
        return None
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS  # utime, stime: fields 14 and 15


def machine_busy_seconds(cpus):
    """CPU seconds that all processes have spent on the CPUs `cpus` so far
    (user, nice, system, irq, softirq, steal; not idle or waiting for I/O)."""
    names = {f"cpu{cpu}" for cpu in cpus}
    busy = 0
    with open("/proc/stat") as stat:
        for line in stat:
            fields = line.split()
            if fields[0] in names:
                busy += sum(int(fields[i]) for i in (1, 2, 3, 6, 7, 8))
    return busy / CLOCK_TICKS


def io_stall_seconds():
    """Seconds so far in which some process of the machine waited for I/O, or
    None where the kernel does not report it."""
    try:
        with open("/proc/pressure/io") as pressure:
            some = pressure.readline().split()
    except OSError:
        return None
    return int(some[-1].split("=")[1]) / 1e6


def machine_state(cpus):
    """(busy CPU seconds on `cpus`, I/O stall seconds) of the machine so far."""
    return machine_busy_seconds(cpus), io_stall_seconds()


class Sampler(threading.Thread):
    """(seconds since start, CPU seconds) of the process every 100 ms."""

    def __init__(self, pid, start):
        super().__init__(daemon=True)
        self.pid, self.start_time, self.samples = pid, start, [(0.0, 0.0)]
        self.done = threading.Event()

    def run(self):
        while not self.done.wait(SAMPLE_SECONDS):
            cpu = cpu_seconds(self.pid)
            if cpu is not None:
                self.samples.append((time.perf_counter() - self.start_time, cpu))


def phase_of(line):
    for pattern, name in PHASE_HEADINGS:
        match = pattern.match(line.lstrip(b"\r\n"))
        if match:
            return name(match)
    return None


def follow_output(proc, pid, start, copy, cpus, machine_start):
    """Copies the output of `proc` to `copy`, noting (seconds, CPU seconds of
    `pid`, machine_state, phase) at every heading as it arrives."""
    marks = [(0.0, 0.0, machine_start, "set-up")]
    for line in proc.stdout:
        if copy:
            copy.write(line)
        name = phase_of(line)
        if name:
            cpu = cpu_seconds(pid)
            marks.append((time.perf_counter() - start, marks[-1][1] if cpu is None else cpu,
                          machine_state(cpus), name))
    return marks


def phase_table(marks, end, cpus):
    """One row per phase from `marks` and the (seconds, CPU, machine) `end`."""
    lines = [f"{'phase':<10} {'wall s':>8} {'CPU s':>8} {'CPUs busy':>10} {'share of ' + str(len(cpus)):>12}"
             f" {'others busy':>12} {'I/O stall':>10}"]
    ends = [mark[:3] for mark in marks[1:]] + [end]
    for (t0, c0, m0, name), (t1, c1, m1) in zip(marks, ends):
        lines.append(row(name, t1 - t0, c1 - c0, change(m0, m1), len(cpus)))
    lines.append(row("whole run", end[0], end[1], change(marks[0][2], end[2]), len(cpus)))
    return lines


def row(name, wall, cpu, machine, cpus):
    """`machine` is the change of machine_state over the phase."""
    (busy_machine, stall) = machine
    busy = cpu / wall if wall > 0 else 0.0
    others = max(0.0, (busy_machine - cpu) / wall) if wall > 0 else 0.0
    stall_share = "-" if stall is None or wall <= 0 else f"{min(100.0, 100 * stall / wall):.0f} %"
    return (f"{name:<10} {wall:8.2f} {cpu:8.2f} {busy:10.2f} {100 * busy / cpus:11.0f} % {others:12.2f}"
            f" {stall_share:>10}")


def change(before, after):
    """The change of a machine_state from `before` to `after`."""
    stall = None if before[1] is None or after[1] is None else after[1] - before[1]
    return after[0] - before[0], stall


def strip_chart(samples, marks, cpus):
    """One line per whole second: CPUs busy in it, as a bar of `cpus` cells."""
    lines = []
    for second in range(int(samples[-1][0])):
        inside = [s for s in samples if second <= s[0] <= second + 1]
        if len(inside) < 2:
            continue
        busy = (inside[-1][1] - inside[0][1]) / (inside[-1][0] - inside[0][0])
        phase = [mark[3] for mark in marks if mark[0] <= second + 0.5][-1]
        cells = min(cpus, round(busy))
        lines.append(f"  {second:4d} s {'#' * cells}{'.' * (cpus - cells)} {busy:5.1f}  {phase}")
    return lines


def parse_arguments():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("--stdin")
    parser.add_argument("--stdout")
    parser.add_argument("--sync", action="store_true")
    parser.add_argument("--timeline")
    parser.add_argument("--strip", action="store_true")
    parser.add_argument("command", nargs="+")
    return parser.parse_args()


def write_timeline(args, marks, samples, end, cpus):
    """The phase table (and the strip chart) of a finished run into its file."""
    lines = phase_table(marks, end, cpus)
    if args.strip:
        lines += ["CPUs busy, second by second:"] + strip_chart(samples + [end[:2]], marks, len(cpus))
    with open(args.timeline, "w") as timeline:
        timeline.write("\n".join(lines) + "\n")


def end_of_run(proc, start, cpus, sync):
    """Waits for `proc`; (seconds, machine_state) when it exited and when the
    run ended, after the sync if `sync` is set."""
    proc.wait()
    exited = (time.perf_counter() - start, machine_state(cpus))
    if sync:
        os.sync()
    return exited, (time.perf_counter() - start, machine_state(cpus))


def main():
    args = parse_arguments()
    stdin = open(args.stdin, "rb") if args.stdin else subprocess.DEVNULL
    copy = open(args.stdout, "wb") if args.stdout else None
    out = subprocess.PIPE if args.timeline else (copy or subprocess.DEVNULL)
    peak_file = tempfile.NamedTemporaryFile("r", prefix="measure_peak.")
    cpus = sorted(os.sched_getaffinity(0))
    machine_start = machine_state(cpus)
    start = time.perf_counter()
    proc = subprocess.Popen(["/usr/bin/time", "-f", "%M %U %S", "-o", peak_file.name, *args.command],
                            stdin=stdin, stdout=out)
    if args.timeline:
        pid = started_child(proc.pid)
        sampler = Sampler(pid, start)
        sampler.start()
        marks = follow_output(proc, pid, start, copy, cpus, machine_start)
        sampler.done.set()
        sampler.join()
    exited, (wall, machine_end) = end_of_run(proc, start, cpus, args.sync)
    peak_kib, user, system = peak_file.read().split()[-3:]
    if args.timeline:
        cpu = float(user) + float(system)
        if args.sync:
            marks.append((exited[0], cpu, exited[1], "sync"))
        write_timeline(args, marks, sampler.samples, (wall, cpu, machine_end), cpus)
    print(f"{wall:.4f} {peak_kib}")
    sys.exit(proc.returncode if proc.returncode >= 0 else 128 - proc.returncode)


if __name__ == "__main__":
    main()
