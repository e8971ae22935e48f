#!/usr/bin/env python3
"""Writes the sample board's index file, board/PCB/DLPATH.IDX.

The download path file board/PCB/DLPATH.2 points at this file with the line
%C:\\PCB\\DLPATH.IDX. An index file begins with a 128-byte header whose first
two bytes hold N, the number of 13-byte file records that follow the header,
as a 16-bit little-endian integer. After the records come directory fields of
64 bytes each, every one a directory prefix padded with NUL bytes. Siftlist
reads only N and the directory fields; the records are skipped.

The committed DLPATH.IDX is the output of this script; run it again after
changing the records or directories below:

    python3 examples/make_index.py
"""

import os
import struct

HEADER_BYTES = 128
RECORD_BYTES = 13
FIELD_BYTES = 64

# File records: 8.3 names of files in the indexed area, NUL-padded.
RECORDS = ["ALLFILES.TXT", "PCBFAQ.TXT"]
# Directory fields: the CD-ROM area is reached only through this index.
DIRECTORIES = ["C:\\FILES\\CDROM\\"]


def padded(text, size):
    data = text.encode("ascii")
    if len(data) > size:
        raise ValueError(f"{text!r} does not fit in {size} bytes")
    return data + b"\0" * (size - len(data))


def main():
    header = struct.pack("<h", len(RECORDS)) + padded(
        "Siftlist sample board index", HEADER_BYTES - 2)
    body = b"".join(padded(name, RECORD_BYTES) for name in RECORDS)
    fields = b"".join(padded(path, FIELD_BYTES) for path in DIRECTORIES)
    target = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                          "board", "PCB", "DLPATH.IDX")
    with open(target, "wb") as out:
        out.write(header + body + fields)


if __name__ == "__main__":
    main()
