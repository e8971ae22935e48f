#!/usr/bin/env python3
"""Times Siftlist against what an operator would run instead, on large generated boards.

One command reproduces the whole table:

    python3 bench/run_bench.py

It installs gawk when it is missing (apt-get; the gawk row is skipped with a note when
that fails), builds Siftlist in Release in build-bench/ (or takes --siftlist), writes the
boards with bench/make_board.py under --work (kept between runs while the generator is
unchanged), and then times, round after round on the same board, every command once per
round in turn, the download file restored and the page cache written back (sync) before
each:

    Siftlist in quick mode, in slow mode (-s) and with -n, all with the same -o cutoff;
    the find + awk pipeline (mawk and gawk) that drops the same entries, its output
    checked with cmp against Siftlist's, CR LF included;
    cat of the download file to /dev/null, cp of it with and without sync of the copy,
    find over the download tree, and find + cp + sync as one command.

Each row gives the median wall time, the ratio to quick mode, the peak resident memory
(the largest process of the command, measured by the small wrapper bench/peak_rss.cc),
the entries per second and the median CPU time (user and system, all processes).
A scaling series follows (1x, 2x, 4x the entries and the files, and 4x the entries over
the 1x files); then a cold-cache series on the 1x board (quick mode, find, cp + sync, the
page cache, dentries and inodes dropped before each run; it needs root for
/proc/sys/vm/drop_caches and is skipped with a note without it); then a board of 200,000
download directories of one file each, all named in the download path files (quick mode
on every processor and on one, the -l walk of the same tree on every processor and on one,
and find over it). Then the targets, each met or not, against the floor: the slower of
find over the download tree and cp + sync of the download file, which Siftlist's listing
and its pass over the download file can at best overlap. Quick mode at most 1.25 times
the floor, slow mode 1.5 times, -n -o 1.15 times cp + sync; cold, quick mode no slower
than the floor; at 200,000 directories, quick mode on every processor no slower than on
one, and quick mode and the walk within 3 times find; quick mode's peak memory and its
growth with the entries.

Timings on a shared machine are noisy: every command runs once per round, in turn, so a
busy moment touches all of them alike, and the tables give medians.

    --baseline PROGRAM   also times an earlier build in the same rounds, its results
                         checked with cmp, and tells whether each mode is as fast as it
    --cores 0,1          holds every command to those processors (taskset)
"""

import argparse
import datetime
import hashlib
import json
import os
import shutil
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
CUTOFF = datetime.date(1995, 1, 1)

# The operator's pipeline: the names of every file under the download directories, then
# the download file, dropping the lines dated before the cutoff (field 3, MM-DD-YYYY) and
# those whose field 5 is not among the names. awk keeps each line's CR, and print adds the
# LF, so the output has the same CR LF lines as Siftlist's.
AWK_PROGRAM = ('NR == FNR { have[$0]; next } '
               '{ split($3, d, "-"); if (d[3] * 10000 + d[1] * 100 + d[2] < cutoff) next; '
               'if (!($5 in have)) next; print }')
AWK_DATES_ONLY = ('{ split($3, d, "-"); if (d[3] * 10000 + d[1] * 100 + d[2] < cutoff) next; '
                  'print }')


def say(text):
    print(text, flush=True)


def shell_quote(text):
    return "'" + text.replace("'", "'\\''") + "'"


def ensure_tool(name, package):
    """The tool's path, installing its package when it is missing; None when it cannot be."""
    found = shutil.which(name)
    if found:
        return found
    if os.geteuid() == 0 and shutil.which("apt-get"):
        say("%s: not installed; installing the Debian package %s" % (name, package))
        env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        for command in (["apt-get", "install", "-y", "-qq", package],
                        ["apt-get", "update", "-qq"],
                        ["apt-get", "install", "-y", "-qq", package]):
            subprocess.run(command, env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, check=False)
            if command[1] == "install" and shutil.which(name):
                return shutil.which(name)
    say("%s: not installed and could not be installed; its rows are skipped" % name)
    return None


def build_siftlist(build_dir):
    say("Building Siftlist (Release) in %s" % build_dir)
    subprocess.run(["cmake", "-S", REPO, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
                    "-DSIFTLIST_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "--target", "siftlist", "-j",
                    str(os.cpu_count() or 2)], check=True, stdout=subprocess.DEVNULL)
    return os.path.join(build_dir, "siftlist")


def generator_stamp():
    with open(os.path.join(HERE, "make_board.py"), "rb") as source:
        return hashlib.sha256(source.read()).hexdigest()


class Board:
    """A generated board under the work directory, with a pristine download file."""

    def __init__(self, work, entries_scale, files_scale, directories=1000, label=None):
        self.label = label or ("%gx" % entries_scale if entries_scale == files_scale else (
            "%gx entries, %gx files" % (entries_scale, files_scale)))
        self.root = os.path.join(work, "board-e%g-f%g" % (entries_scale, files_scale) + (
            "-d%d" % directories if directories != 1000 else ""))
        self.pcb = os.path.join(self.root, "PCB")
        self.files = os.path.join(self.root, "FILES")
        self.download = os.path.join(self.pcb, "DLOAD.LST")
        self.pristine = self.root + ".DLOAD.LST"
        stamp_path = self.root + ".stamp"
        stamp = "%s %g %g %d" % (generator_stamp(), entries_scale, files_scale, directories)
        current = open(stamp_path).read() if os.path.exists(stamp_path) else ""
        if current != stamp or not os.path.exists(self.pristine):
            say("Writing the %s board in %s" % (self.label, self.root))
            for path in (stamp_path, self.pristine):
                if os.path.exists(path):
                    os.remove(path)
            subprocess.run([sys.executable, os.path.join(HERE, "make_board.py"), self.root,
                            "--entries-scale", str(entries_scale), "--files-scale",
                            str(files_scale), "--directories", str(directories)],
                           check=True, stdout=subprocess.DEVNULL)
            shutil.copyfile(self.download, self.pristine)
            with open(stamp_path, "w") as out:
                out.write(stamp)
        with open(os.path.join(self.root, "board.json")) as manifest:
            self.manifest = json.load(manifest)
        self.entries = self.manifest["entries"]

    def restore(self):
        """The download file as generated, and nothing left of an earlier run."""
        for name in ("DLOAD.OLD", "DOWNLOAD.$$$", "DLX.$$$", "DLX.SRT", "COPY.LST",
                     "DLOAD.NEW"):
            path = os.path.join(self.pcb, name)
            if os.path.exists(path):
                os.remove(path)
        shutil.copyfile(self.pristine, self.download)
        os.sync()


def build_wrapper(build_dir):
    """The small program that starts each command and measures it (bench/peak_rss.cc)."""
    os.makedirs(build_dir, exist_ok=True)
    wrapper = os.path.join(build_dir, "peak_rss")
    source = os.path.join(HERE, "peak_rss.cc")
    compiler = os.environ.get("CXX", "c++")
    if subprocess.run([compiler, "-O2", "-static", "-o", wrapper, source],
                      stderr=subprocess.DEVNULL).returncode != 0:
        subprocess.run([compiler, "-O2", "-o", wrapper, source], check=True)
    return wrapper


# The processors every timed command is held to (--cores), as taskset takes them; none: all.
CORES = None


def drop_caches():
    """Writes back and drops the page cache, dentries and inodes; False without the right."""
    os.sync()
    try:
        with open("/proc/sys/vm/drop_caches", "w") as control:
            control.write("3\n")
        return True
    except OSError:
        return False


def run_once(wrapper, argv, cwd, env, log_path, cores=None):
    """Wall seconds, peak resident KiB of the command's largest process, exit status, and
    CPU seconds (user and system) of the command and its processes."""
    result = log_path + ".result"
    cores = cores or CORES
    pinned = ["taskset", "-c", cores] if cores else []
    with open(log_path, "wb") as out:
        subprocess.run(pinned + [wrapper, result] + argv, cwd=cwd, env=env, stdout=out,
                       stderr=subprocess.STDOUT, close_fds=True)
    with open(result) as measured:
        nanoseconds, peak, status, cpu = (int(x) for x in measured.read().split())
    return nanoseconds / 1e9, peak, status, cpu / 1e6


class Command:
    def __init__(self, name, argv, result=None, check_against=None, cores=None):
        self.name = name
        self.argv = argv
        self.cores = cores  # Processors this command alone is held to, as taskset takes them.
        self.result = result  # The file it leaves, kept from its first run for the check.
        self.check_against = check_against
        self.times = []
        self.peaks = []
        self.cpu = []


def commands_for(board, siftlist, awks, days, rows, baseline=None):
    """The commands to time on a board; `rows` names the ones wanted."""
    pcb = board.pcb
    download = shell_quote(board.download)
    copy = shell_quote(os.path.join(pcb, "COPY.LST"))
    new = shell_quote(os.path.join(pcb, "DLOAD.NEW"))
    find = "find %s -type f -printf '%%f\\n'" % shell_quote(board.files)
    cutoff = CUTOFF.strftime("%Y%m%d")
    every = []
    modes = [("quick mode", ["-o%d" % days], None),
             ("slow mode (-s)", ["-s", "-o%d" % days], "siftlist quick mode"),
             ("-n -o", ["-n", "-o%d" % days], "dates only")]
    for mode, arguments, against in modes:
        every.append(Command("siftlist " + mode, [siftlist] + arguments, result=board.download,
                             check_against=against))
        if baseline:
            # An earlier build, timed right after in the same rounds, so that a change is
            # measured against what it replaces under the same load.
            every.append(Command("baseline " + mode, [baseline] + arguments,
                                 result=board.download,
                                 check_against=against or "siftlist quick mode"))
    for awk_name, awk in awks:
        every.append(Command(
            "find + %s pipeline" % awk_name,
            ["/bin/sh", "-c", "%s | %s -F, -v cutoff=%s %s - %s > %s" % (
                find, awk, cutoff, shell_quote(AWK_PROGRAM), download, new)],
            result=os.path.join(pcb, "DLOAD.NEW"), check_against="siftlist quick mode"))
    every.append(Command("cat download file > /dev/null",
                         ["/bin/sh", "-c", "cat %s > /dev/null" % download]))
    every.append(Command("cp download file", ["/bin/sh", "-c", "cp %s %s" % (download, copy)]))
    every.append(Command("cp download file + sync copy",
                         ["/bin/sh", "-c", "cp %s %s && sync %s" % (download, copy, copy)]))
    every.append(Command("find over download tree",
                         ["/bin/sh", "-c", "%s > /dev/null" % find]))
    every.append(Command("find + cp + sync (one command)",
                         ["/bin/sh", "-c", "%s > /dev/null && cp %s %s && sync %s" % (
                             find, download, copy, copy)]))
    return [c for c in every if rows is None or c.name in rows]


def dates_only_result(board, awk, work):
    """What -n -o must leave: the download file less the entries before the cutoff."""
    path = os.path.join(work, "dates-only.out")
    with open(path, "wb") as out:
        subprocess.run([awk, "-F,", "-v", "cutoff=" + CUTOFF.strftime("%Y%m%d"),
                        AWK_DATES_ONLY, board.pristine], stdout=out, check=True)
    return path


def time_board(board, commands, rounds, work, siftlist_env, reference_awk, wrapper,
               cold=False):
    """Times every command once per round, in turn; `cold`: with the caches dropped before
    each run, so every file and directory is read from the disk."""
    results = {}
    outputs = {}
    if any(c.check_against == "dates only" for c in commands):
        outputs["dates only"] = dates_only_result(board, reference_awk, work)
    log = os.path.join(work, "last-command.out")
    for round_number in range(rounds):
        for command in commands:
            board.restore()
            if cold:
                drop_caches()
            env = siftlist_env(board) if command.argv[0] != "/bin/sh" else dict(
                os.environ, LC_ALL="C")
            elapsed, peak, status, cpu = run_once(wrapper, command.argv, board.pcb, env, log,
                                                  command.cores)
            if status != 0:
                sys.stdout.write(open(log, errors="replace").read())
                raise SystemExit("%s on the %s board ended with status %d" % (
                    command.name, board.label, status))
            command.times.append(elapsed)
            command.peaks.append(peak)
            command.cpu.append(cpu)
            if round_number == 0 and command.result:
                kept = os.path.join(work, "result-%d.out" % len(outputs))
                shutil.copyfile(command.result, kept)
                outputs[command.name] = kept
    for command in commands:
        if command.check_against and command.check_against in outputs:
            same = subprocess.run(["cmp", outputs[command.check_against],
                                   outputs[command.name]]).returncode == 0
            if not same:
                raise SystemExit("%s left a different file than %s on the %s board" % (
                    command.name, command.check_against, board.label))
            say("  checked with cmp: %s gives the same file as %s" % (
                command.name, command.check_against))
        results[command.name] = command
    return results


def median(values):
    return statistics.median(values)


def table(board, results, reference):
    lines = ["| command | median s | vs quick | peak RSS MiB | entries/s | CPU s |",
             "|---|---:|---:|---:|---:|---:|"]
    quick = median(results[reference].times) if reference in results else None
    for command in results.values():
        t = median(command.times)
        lines.append("| %s | %.3f | %s | %.1f | %s | %.3f |" % (
            command.name, t, "%.2f" % (t / quick) if quick else "-",
            max(command.peaks) / 1024.0, "{:,.0f}".format(board.entries / t),
            median(command.cpu)))
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--work", default=os.path.join(
        os.environ.get("TMPDIR", "/var/tmp"), "siftlist-bench"),
        help="where the boards are written (default /var/tmp/siftlist-bench)")
    parser.add_argument("--siftlist", help="the program to time (default: build it)")
    parser.add_argument("--build-dir", default=os.path.join(REPO, "build-bench"))
    parser.add_argument("--runs", type=int, default=7, help="rounds on the 1x board")
    parser.add_argument("--series-runs", type=int, default=5, help="rounds per series board")
    parser.add_argument("--no-series", action="store_true", help="the 1x board only")
    parser.add_argument("--only", help="time only the 1x rows whose names contain one of "
                        "these comma-separated words (quick,-n,...); no series, no targets")
    parser.add_argument("--output", help="also write the tables to this Markdown file")
    parser.add_argument("--baseline", help="an earlier siftlist to time in the same rounds "
                        "(its rows are checked with cmp and compared in the targets)")
    parser.add_argument("--cores", help="hold every command to these processors (taskset -c "
                        "LIST, e.g. 0,1)")
    parser.add_argument("--cold-runs", type=int, default=5,
                        help="rounds of the cold-cache series on the 1x board")
    parser.add_argument("--no-cold", action="store_true", help="no cold-cache series")
    parser.add_argument("--many-runs", type=int, default=5,
                        help="rounds on the board of 200,000 directories")
    parser.add_argument("--no-many", action="store_true",
                        help="no board of 200,000 directories")
    args = parser.parse_args()
    global CORES
    CORES = args.cores
    if CORES and not shutil.which("taskset"):
        raise SystemExit("--cores needs taskset (util-linux)")

    mawk = ensure_tool("mawk", "mawk")
    gawk = ensure_tool("gawk", "gawk")
    awks = [(name, path) for name, path in (("mawk", mawk), ("gawk", gawk)) if path]
    if not awks:
        raise SystemExit("neither mawk nor gawk can be had: nothing to check Siftlist against")
    siftlist = os.path.abspath(args.siftlist) if args.siftlist else build_siftlist(
        args.build_dir)
    baseline = os.path.abspath(args.baseline) if args.baseline else None
    os.makedirs(args.work, exist_ok=True)
    wrapper = build_wrapper(args.build_dir)

    today = datetime.datetime.now(datetime.timezone.utc).date()
    days = (today - CUTOFF).days

    def siftlist_env(board):
        return {"TZ": "UTC", "LC_ALL": "C", "PATH": "/usr/bin:/bin",
                "SIFTLIST_DRIVE_C": board.root}

    report = []
    main_board = Board(args.work, 1, 1)
    say("Timing %d rounds on the %s board (%s entries, %s files, %.1f MB download file), "
        "cutoff -o%d (%s)%s" % (args.runs, main_board.label,
                             "{:,}".format(main_board.entries),
                             "{:,}".format(main_board.manifest["files"]),
                             main_board.manifest["download_file_bytes"] / 1e6, days,
                             CUTOFF.isoformat(),
                             ", on processors %s" % CORES if CORES else ""))
    wanted = None
    if args.only:
        words = args.only.split(",")
        wanted = [c.name for c in commands_for(main_board, siftlist, awks, days, None, baseline)
                  if any(word in c.name for word in words)]
    results = time_board(main_board,
                         commands_for(main_board, siftlist, awks, days, wanted, baseline),
                         args.runs, args.work, siftlist_env, awks[0][1], wrapper)
    main_table = table(main_board, results, "siftlist quick mode")
    report.append("### 1x board: %s entries, %s files in %d directories\n\n%s" % (
        "{:,}".format(main_board.entries), "{:,}".format(main_board.manifest["files"]),
        main_board.manifest["directories"], main_table))
    say("\n" + report[-1] + "\n")
    if args.only:
        return

    series = {}
    if not args.no_series:
        rows = ["siftlist quick mode", "siftlist slow mode (-s)", "siftlist -n -o",
                "find + mawk pipeline", "find + cp + sync (one command)"]
        for entries_scale, files_scale in ((1, 1), (2, 2), (4, 4), (4, 1)):
            board = Board(args.work, entries_scale, files_scale)
            wanted = list(rows)
            if files_scale > 2:
                # Slow mode holds at most 8192 names per first-letter bucket: 4x the files
                # are more than it can sort, and it stops with "Too many files".
                wanted.remove("siftlist slow mode (-s)")
            say("Timing %d rounds on the %s board" % (args.series_runs, board.label))
            series[board.label] = (board, time_board(
                board, commands_for(board, siftlist, awks, days, wanted), args.series_runs,
                args.work, siftlist_env, awks[0][1], wrapper))
        lines = ["| board | entries | files | quick s | quick vs 1x | quick RSS MiB | "
                 "slow s | -n -o s | mawk s | find+cp+sync s |",
                 "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
        base = median(series["1x"][1]["siftlist quick mode"].times)
        for label, (board, res) in series.items():
            def cell(name):
                return "%.3f" % median(res[name].times) if name in res else "n/a"
            quick = res["siftlist quick mode"]
            lines.append("| %s | %s | %s | %.3f | %.2f | %.1f | %s | %s | %s | %s |" % (
                label, "{:,}".format(board.entries), "{:,}".format(board.manifest["files"]),
                median(quick.times), median(quick.times) / base, max(quick.peaks) / 1024.0,
                cell("siftlist slow mode (-s)"), cell("siftlist -n -o"),
                cell("find + mawk pipeline"), cell("find + cp + sync (one command)")))
        report.append("### Scaling series (%d rounds each)\n\n%s\n\nSlow mode sorts at most "
                      "8192 names per first-letter bucket, so it cannot take 4x the files." % (
                          args.series_runs, "\n".join(lines)))
        say("\n" + report[-1] + "\n")

    cold = None
    if not args.no_cold:
        if drop_caches():
            rows = ["siftlist quick mode", "find over download tree",
                    "cp download file + sync copy", "find + cp + sync (one command)"]
            say("Timing %d cold rounds on the %s board, the caches dropped before each run" % (
                args.cold_runs, main_board.label))
            cold = time_board(main_board, commands_for(main_board, siftlist, awks, days, rows),
                              args.cold_runs, args.work, siftlist_env, awks[0][1], wrapper,
                              cold=True)
            report.append("### Cold cache: %s board, page cache, dentries and inodes dropped "
                          "before each run (%d rounds)\n\n%s" % (
                              main_board.label, args.cold_runs,
                              table(main_board, cold, "siftlist quick mode")))
            say("\n" + report[-1] + "\n")
        else:
            say("Cold-cache series skipped: dropping the caches (/proc/sys/vm/drop_caches) "
                "needs root")

    many = None
    if not args.no_many:
        many_board = Board(args.work, 0.2, 200000 / 65000.0, 200000, "200,000 directories")
        walk = ["-o%d" % days, "-lC:\\PCB\\PATHS.LST"]
        rows = [Command("siftlist quick mode", [siftlist, "-o%d" % days],
                        result=many_board.download),
                Command("siftlist quick mode, one processor", [siftlist, "-o%d" % days],
                        result=many_board.download, check_against="siftlist quick mode",
                        cores="0"),
                Command("siftlist -l walk", [siftlist] + walk, result=many_board.download,
                        check_against="siftlist quick mode"),
                Command("siftlist -l walk, one processor", [siftlist] + walk,
                        result=many_board.download, check_against="siftlist quick mode",
                        cores="0")]
        rows += commands_for(many_board, siftlist, awks, days, ["find over download tree"])
        say("Timing %d rounds on the board of %s directories" % (
            args.many_runs, "{:,}".format(many_board.manifest["directories"])))
        many = time_board(many_board, rows, args.many_runs, args.work, siftlist_env,
                          awks[0][1], wrapper)
        report.append("### %s directories of one file each, all named in the download path "
                      "files; %s entries (%d rounds)\n\n%s" % (
                          "{:,}".format(many_board.manifest["directories"]),
                          "{:,}".format(many_board.entries), args.many_runs,
                          table(many_board, many, "siftlist quick mode")))
        say("\n" + report[-1] + "\n")

    # The targets, each a ratio measured in this one run. The floor is what merely visiting
    # the board costs where the two can go on at once, as Siftlist's listing and its pass
    # over the download file do: the slower of find over the download tree, and cp of the
    # download file with sync of the copy.
    def t(name, res=results):
        return median(res[name].times)

    checks = []
    quick = t("siftlist quick mode")
    copy = t("cp download file + sync copy")
    floor = max(t("find over download tree"), copy)
    if "find + mawk pipeline" in results:
        ratio = t("find + mawk pipeline") / quick
        checks.append(("quick mode at least 10x faster than the mawk pipeline",
                       "%.1fx faster" % ratio, ratio >= 10))
    ratio = quick / floor
    checks.append(("quick mode at most 1.25x the floor (the slower of find and cp + sync)",
                   "%.2fx (%.3f s vs %.3f s)" % (ratio, quick, floor), ratio <= 1.25))
    slow = t("siftlist slow mode (-s)")
    ratio = slow / floor
    checks.append(("slow mode at most 1.5x the floor", "%.2fx (%.3f s)" % (ratio, slow),
                   ratio <= 1.5))
    dates = t("siftlist -n -o")
    ratio = dates / copy
    checks.append(("-n -o at most 1.15x cp + sync", "%.2fx (%.3f s vs %.3f s)" % (
        ratio, dates, copy), ratio <= 1.15))
    if cold:
        cold_quick = t("siftlist quick mode", cold)
        cold_floor = max(t("find over download tree", cold),
                         t("cp download file + sync copy", cold))
        checks.append(("cold: quick mode no slower than the slower of find and cp + sync",
                       "%.3f s vs %.3f s (%.2fx)" % (cold_quick, cold_floor,
                                                     cold_quick / cold_floor),
                       cold_quick <= cold_floor))
    if many:
        every = t("siftlist quick mode", many)
        one = t("siftlist quick mode, one processor", many)
        find = t("find over download tree", many)
        walked = t("siftlist -l walk", many)
        checks.append(("200,000 directories: quick mode on every processor no slower than "
                       "on one", "%.3f s vs %.3f s" % (every, one), every <= one))
        checks.append(("200,000 directories: quick mode within 3x find",
                       "%.2fx (%.3f s vs %.3f s)" % (every / find, every, find),
                       every <= 3 * find))
        checks.append(("200,000 directories: the -l walk within 3x find",
                       "%.2fx (%.3f s)" % (walked / find, walked), walked <= 3 * find))
    peak = max(results["siftlist quick mode"].peaks) / 1024.0
    checks.append(("quick mode peak RSS under 32 MiB", "%.1f MiB" % peak, peak < 32))
    if baseline:
        for mode in ("quick mode", "slow mode (-s)", "-n -o"):
            now, before = t("siftlist " + mode), t("baseline " + mode)
            checks.append(("%s no slower than the baseline%s" % (
                mode, " on processors " + CORES if CORES else ""),
                "%.3f s vs %.3f s (%+.1f%%)" % (now, before, 100 * (now / before - 1)),
                now <= before * 1.02))
    if series:
        one = series["1x"][1]["siftlist quick mode"]
        four = series["4x entries, 1x files"][1]["siftlist quick mode"]
        change = max(four.peaks) / max(one.peaks) - 1
        checks.append(("quick mode peak RSS within 10% from 1x to 4x the entries",
                       "%+.1f%% (%.1f -> %.1f MiB)" % (
                           100 * change, max(one.peaks) / 1024.0, max(four.peaks) / 1024.0),
                       abs(change) < 0.10))
        # With 4x the files too, the name table grows by its 13 bytes a file, and nothing
        # else may grow by more than those 10%.
        four = series["4x"][1]["siftlist quick mode"]
        grown = 13 * (series["4x"][0].manifest["files"] - series["1x"][0].manifest["files"])
        beyond = (max(four.peaks) * 1024.0 - grown) / (max(one.peaks) * 1024.0) - 1
        checks.append(("quick mode peak RSS from 1x to 4x (entries and files) within 10% "
                       "beyond the name table's growth",
                       "%+.1f%% (%.1f -> %.1f MiB, the table %.1f MiB more)" % (
                           100 * beyond, max(one.peaks) / 1024.0, max(four.peaks) / 1024.0,
                           grown / 1048576.0), abs(beyond) < 0.10))
        ratio = median(series["4x"][1]["siftlist quick mode"].times) / median(one.times)
        checks.append(("4x the entries (and files) at most 4.4x the time", "%.2fx" % ratio,
                       ratio <= 4.4))
        # Slow mode's memory: its fixed buffers and its search cache, which has room for the
        # top of the search tree whatever the number of files.
        slow = [max(series[label][1]["siftlist slow mode (-s)"].peaks) / 1024.0
                for label in ("1x", "2x")]
        checks.append(("slow mode peak RSS from 1x to 2x the files within its 4 MiB cache",
                       "%.1f -> %.1f MiB" % (slow[0], slow[1]), slow[1] <= slow[0] + 4.5))
    lines = ["| target | measured | met |", "|---|---:|---|"]
    for name, measured, met in checks:
        lines.append("| %s | %s | %s |" % (name, measured, "yes" if met else "no"))
    report.append("### Targets\n\n" + "\n".join(lines))
    say("\n" + report[-1])

    if args.output:
        with open(args.output, "w") as out:
            out.write("\n\n".join(report) + "\n")


if __name__ == "__main__":
    main()
