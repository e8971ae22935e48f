#!/usr/bin/env python3
"""Writes a large PCBoard board for timing Siftlist, the same bytes on every run.

The board is the root of drive C (SIFTLIST_DRIVE_C=ROOT, run in ROOT/PCB):

    ROOT/PCB/PCBOARD.DAT   line 31 C:\\PCB\\CNAMES, line 46 C:\\PCB\\DLOAD.LST
    ROOT/PCB/CNAMES        the area file: 10 conferences of 33 lines, line 33 of each
                           naming a download path file C:\\PCB\\DLPATH.0 to DLPATH.9
    ROOT/PCB/DLPATH.n      100 download directories each; DLPATH.9 lists half of its
                           directories itself and points to DLPATH.IDX for the other half
    ROOT/PCB/DLPATH.IDX    an index file: N = 0, then one 64-byte field per directory
    ROOT/FILES/Dnnn/       the download directories (1,000 by default), holding the
                           files (65,000 by default) as empty files with upper-case 8.3
                           names, spread evenly; with more than 1,000 directories they
                           are ROOT/FILES/Gggg/Dnnnnnn, 1,000 to a group
    ROOT/PCB/PATHS.LST     a path list file for -l naming C:\\FILES, whose walk finds
                           every download directory
    ROOT/PCB/DLOAD.LST     the download file: one entry per line, CR LF line ends,
                           "number,flag,MM-DD-YYYY,uploader,NAME.EXT,size,description"
    ROOT/board.json        what was written: counts, cutoff, seed

About 30% of the entries are dated before the cutoff (01-01-1995) and about 10% name a
file that is in no download directory; the two draws are independent, so a line can be
both. No entry is dated within a week of the cutoff, so a cutoff given in days that lands
a day off still keeps the same entries. The first character of every file name is drawn
evenly from 24 groups (A to W, and X to Z together): slow mode sorts its list in one
bucket per such group and holds at most 8192 names a bucket, so it handles 2x the files
and not 4x.

    python3 bench/make_board.py ROOT [--scale K] [--entries-scale K] [--files-scale K]
                                     [--directories N]
"""

import argparse
import datetime
import json
import os
import random
import shutil
import struct
import sys

DIRECTORIES = 1000
FILES = 65000
ENTRIES = 1000000
OLD_SHARE = 0.30
MISSING_SHARE = 0.10
CUTOFF = datetime.date(1995, 1, 1)
CONFERENCES = 10
SEED = 1993

EXTENSIONS = ["ZIP", "ZIP", "ZIP", "EXE", "ARJ", "LZH", "TXT", "COM"]
LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
TAIL = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_"
UPLOADERS = ["SYSOP", "JOHN DOE", "MARY SMITH", "BOB JONES", "ANN LEE", "TOM HALL",
             "SUE WONG", "JIM PARK"]
WORDS = ["Shareware", "utility", "game", "archiver", "editor", "driver", "demo", "viewer",
         "terminal", "BBS door", "update", "graphics", "sound", "fonts", "virus scan"]

# First characters: A to W each one group, X to Z sharing the last.
FIRST_GROUPS = [c for c in LETTERS[:23]] + ["XYZ"]


def file_name(rng):
    group = FIRST_GROUPS[rng.randrange(len(FIRST_GROUPS))]
    base = rng.choice(group) + "".join(rng.choice(TAIL) for _ in range(rng.randrange(3, 8)))
    return base + "." + rng.choice(EXTENSIONS)


def distinct_names(rng, count, taken):
    names = []
    while len(names) < count:
        name = file_name(rng)
        if name not in taken:
            taken.add(name)
            names.append(name)
    return names


def entry_dates(rng):
    """Ordinal day numbers to draw from: before and from the cutoff, a week clear of it."""
    early = (datetime.date(1985, 1, 1).toordinal(), CUTOFF.toordinal() - 8)
    late = (CUTOFF.toordinal() + 7, datetime.date(2005, 12, 31).toordinal())
    return early, late


def write_text(path, lines):
    with open(path, "wb") as out:
        out.write("".join(line + "\r\n" for line in lines).encode("ascii"))


def write_configuration(root, directories):
    pcb = os.path.join(root, "PCB")
    # PCBOARD.DAT: only lines 31 and 46 are read; the others hold what a board would.
    lines = ["*** PCBoard Version 15.0 data file ***", "SYSOP", "", "0", "-1", "0", "0",
             "0", "C:\\PCB\\MAIN\\HELP\\", "C:\\PCB\\MAIN\\SECURITY\\", "C:\\PCB\\MAIN\\"]
    while len(lines) < 30:
        lines.append("C:\\PCB\\MAIN\\FILE%02d" % len(lines))
    lines.append("C:\\PCB\\CNAMES")
    while len(lines) < 45:
        lines.append("C:\\PCB\\MAIN\\FILE%02d" % len(lines))
    lines.append("C:\\PCB\\DLOAD.LST")
    lines += ["0", "COM1", "C:\\PCB\\UPLOAD.LST"]
    write_text(os.path.join(pcb, "PCBOARD.DAT"), lines)

    # CNAMES: 33 lines per conference, the download path file on the last of them.
    area = []
    for conference in range(CONFERENCES):
        group = ["Conference %d" % conference] + ["0"] * 31
        group.append("C:\\PCB\\DLPATH.%d" % conference)
        area += group
    write_text(os.path.join(pcb, "CNAMES"), area)

    per_file = len(directories) // CONFERENCES
    for conference in range(CONFERENCES):
        mine = directories[conference * per_file:(conference + 1) * per_file]
        if conference == CONFERENCES - 1:
            mine = directories[conference * per_file:]
            half = len(mine) // 2
            write_text(os.path.join(pcb, "DLPATH.%d" % conference),
                       ["C:\\FILES\\%s\\" % d for d in mine[:half]] + ["%C:\\PCB\\DLPATH.IDX"])
            index = bytearray(struct.pack("<h", 0) + b"\0" * 126)
            for d in mine[half:]:
                field = ("C:\\FILES\\%s\\" % d).encode("ascii")
                index += field + b"\0" * (64 - len(field))
            with open(os.path.join(pcb, "DLPATH.IDX"), "wb") as out:
                out.write(index)
        else:
            write_text(os.path.join(pcb, "DLPATH.%d" % conference),
                       ["C:\\FILES\\%s\\" % d for d in mine])


def write_download_file(path, rng, entries, present, missing):
    early, late = entry_dates(rng)
    old = missing_count = 0
    chunk = []
    with open(path, "wb") as out:
        for number in range(1, entries + 1):
            if rng.random() < OLD_SHARE:
                day = rng.randint(*early)
                old += 1
            else:
                day = rng.randint(*late)
            date = datetime.date.fromordinal(day)
            if rng.random() < MISSING_SHARE:
                name = missing[rng.randrange(len(missing))]
                missing_count += 1
            else:
                name = present[rng.randrange(len(present))]
            description = rng.choice(WORDS)
            if rng.random() < 0.5:
                description += " " + rng.choice(WORDS)
            chunk.append("%d,%d,%02d-%02d-%04d,%s,%s,%d,%s\r\n" % (
                number, rng.randrange(2), date.month, date.day, date.year,
                rng.choice(UPLOADERS), name, rng.randrange(100, 2000000), description))
            if len(chunk) == 65536:
                out.write("".join(chunk).encode("ascii"))
                chunk = []
        out.write("".join(chunk).encode("ascii"))
    return old, missing_count


def directory_names(count):
    """The download directories below FILES: flat up to 1,000, else in groups of 1,000."""
    if count <= DIRECTORIES:
        return ["D%03d" % i for i in range(count)]
    return ["G%03d/D%06d" % (i // DIRECTORIES, i) for i in range(count)]


def make_board(root, entries_scale, files_scale, seed=SEED, directory_count=DIRECTORIES):
    entries = int(round(ENTRIES * entries_scale))
    files = int(round(FILES * files_scale))
    rng = random.Random(seed)
    if os.path.exists(root):
        shutil.rmtree(root)
    os.makedirs(os.path.join(root, "PCB"))

    directories = directory_names(directory_count)
    write_configuration(root, [d.replace("/", "\\") for d in directories])
    write_text(os.path.join(root, "PCB", "PATHS.LST"), ["C:\\FILES"])

    taken = set()
    present = distinct_names(rng, files, taken)
    # Missing names are drawn like present ones, so a lookup of either costs the same.
    missing = distinct_names(rng, max(1, files // 10), taken)
    files_dir = os.path.join(root, "FILES")
    for i, d in enumerate(directories):
        directory = os.path.join(files_dir, d)
        os.makedirs(directory)
        for name in present[i::len(directories)]:
            open(os.path.join(directory, name), "wb").close()

    old, missing_count = write_download_file(os.path.join(root, "PCB", "DLOAD.LST"), rng,
                                             entries, present, missing)
    manifest = {
        "entries": entries, "files": files, "directories": len(directories),
        "entries_scale": entries_scale, "files_scale": files_scale, "seed": seed,
        "cutoff": CUTOFF.isoformat(), "dated_before_cutoff": old,
        "naming_missing_files": missing_count,
        "download_file_bytes": os.path.getsize(os.path.join(root, "PCB", "DLOAD.LST")),
    }
    with open(os.path.join(root, "board.json"), "w") as out:
        json.dump(manifest, out, indent=1)
    return manifest


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("root", help="directory to write the board to (replaced whole)")
    parser.add_argument("--scale", type=float, default=1.0,
                        help="multiplies the entries and the files (default 1)")
    parser.add_argument("--entries-scale", type=float, help="multiplies the entries alone")
    parser.add_argument("--files-scale", type=float, help="multiplies the files alone")
    parser.add_argument("--directories", type=int, default=DIRECTORIES,
                        help="download directories (default 1000)")
    parser.add_argument("--seed", type=int, default=SEED)
    args = parser.parse_args()
    entries_scale = args.entries_scale if args.entries_scale is not None else args.scale
    files_scale = args.files_scale if args.files_scale is not None else args.scale
    manifest = make_board(args.root, entries_scale, files_scale, args.seed, args.directories)
    json.dump(manifest, sys.stdout, indent=1)
    print()


if __name__ == "__main__":
    main()
