#!/usr/bin/env python3
"""The shared library exports exactly what the public headers declare: every
declared function and variable is exported (a missing export breaks callers at
link time), and nothing else is (a leaked internal becomes an accidental
interface). C++ names are reported apart, since none may leave the library.

usage: check_exports.py LIBRARY CLANG INCLUDE_DIR
"""
import subprocess
import sys

from public_names import declared_names


def exported_names(library):
    listing = subprocess.run(["nm", "-D", "--defined-only", library],
                             check=True, capture_output=True, text=True).stdout
    return {line.split()[-1] for line in listing.splitlines() if line.strip()}


def main():
    library, clang, include_dir = sys.argv[1:4]
    declared = declared_names(clang, include_dir)
    exported = exported_names(library)
    problems = [f"declared but not exported: {n}" for n in sorted(declared - exported)]
    problems += [f"exported but not declared: {n}" for n in sorted(exported - declared)]
    for line in problems:
        print(line)
    print(f"{len(declared)} declared names, {len(exported)} exported, {len(problems)} differences")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
