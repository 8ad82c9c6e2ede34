#!/usr/bin/env python3
"""Copies a UTF-8 text file as Notepad reads it on every Windows: with a byte order mark, so the
Polish letters are not taken for the system's ANSI code page, and with CRLF line ends.

Usage: windows_text.py IN OUT
"""

import sys


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[1], encoding="utf-8") as f:
        lines = f.read().splitlines()
    with open(sys.argv[2], "w", encoding="utf-8-sig", newline="\r\n") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
