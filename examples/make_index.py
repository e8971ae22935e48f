#!/usr/bin/env python3
"""Writes a PCBoard index file: the sample board's, or one of your own.

A download path file points at an index file with a line such as
%C:\\PCB\\DLPATH.IDX. An index file begins with a 128-byte header whose first
two bytes hold N, the number of 13-byte file records that follow the header,
as a 16-bit little-endian integer. After the records come directory fields of
64 bytes each, every one a directory prefix padded with NUL bytes. Siftlist
reads only N and the directory fields; the records are skipped.

    python3 examples/make_index.py
        writes the sample board's board/PCB/DLPATH.IDX (the committed file is
        its output; run it again after changing RECORDS or DIRECTORIES below);

    python3 examples/make_index.py OUTPUT 'C:\\FILES\\CD1\\' 'D:\\UTIL\\' ...
        writes OUTPUT with no file records and one directory field for each
        DOS directory given, in that order. Write each directory with its
        trailing backslash, as in a download path file.
"""

import os
import struct
import sys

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


def write_index(target, title, records, directories):
    header = struct.pack("<h", len(records)) + padded(title, HEADER_BYTES - 2)
    body = b"".join(padded(name, RECORD_BYTES) for name in records)
    fields = b"".join(padded(path, FIELD_BYTES) for path in directories)
    with open(target, "wb") as out:
        out.write(header + body + fields)


def main():
    if len(sys.argv) == 1:
        target = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                              "board", "PCB", "DLPATH.IDX")
        write_index(target, "Siftlist sample board index", RECORDS, DIRECTORIES)
    elif len(sys.argv) >= 3:
        write_index(sys.argv[1], "", [], sys.argv[2:])
    else:
        sys.exit("usage: make_index.py [OUTPUT DIRECTORY...]")


if __name__ == "__main__":
    main()
