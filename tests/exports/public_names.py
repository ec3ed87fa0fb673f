#!/usr/bin/env python3
"""Names the public headers declare: every function and variable declared at
file scope in include/velmora/*.h (static inline helpers excepted), read from
clang's syntax tree of the umbrella header, so macros, comments and line
breaks cannot mislead it.

usage: public_names.py CLANG INCLUDE_DIR   (one name per line on stdout)
"""
import json
import subprocess
import sys


def declared_names(clang, include_dir):
    umbrella = f"{include_dir}/velmora/velmora.h"
    # gnu11: the headers declare a few POSIX-typed variables only where the C
    # library shows those types.
    tree = json.loads(subprocess.run(
        [clang, "-x", "c", "-std=gnu11", "-fsyntax-only", "-Xclang", "-ast-dump=json",
         "-I", include_dir, umbrella],
        check=True, capture_output=True, text=True).stdout)
    names = set()
    current_file = None
    for node in tree["inner"]:
        # The tree names a file only where it changes from the node before.
        for where in (node.get("range", {}).get("begin"), node.get("loc")):
            where = (where or {}).get("spellingLoc", where or {})
            current_file = where.get("file", current_file)
        if node["kind"] not in ("FunctionDecl", "VarDecl"):
            continue
        if node.get("storageClass") == "static" or node.get("inline"):
            continue
        if current_file and "/velmora/" in current_file:
            names.add(node["name"])
    return names


if __name__ == "__main__":
    for name in sorted(declared_names(sys.argv[1], sys.argv[2])):
        print(name)
