#!/usr/bin/env python3
"""includecycles.py ROOT [--prefix app] [--layer NAME=folder,folder ...]

Reads the #include "PREFIX/FOLDER/..." lines of the sources below ROOT (its tests/ and fuzz/
folders left out), draws an arrow from each folder to every other folder it includes from, and
fails when the arrows close a circle. Folders named together in one --layer are one library: the
circles inside such a layer are listed, but only a circle between layers fails.

Exit status 0: no circle; 1: a circle (each printed with one include line per arrow); 2: bad use.
"""
import argparse
import os
import re
import sys

SKIPPED = {"tests", "fuzz"}


def read_includes(root, prefix):
    """{folder: {included folder: (file, line)}} of the sources below root."""
    pattern = re.compile(r'^\s*#\s*include\s*"' + re.escape(prefix) + r'/([^/"]+)/[^"]*"')
    arrows = {}
    for folder in sorted(os.listdir(root)):
        top = os.path.join(root, folder)
        if folder in SKIPPED or not os.path.isdir(top):
            continue
        arrows.setdefault(folder, {})
        for here, dirs, names in os.walk(top):
            dirs[:] = sorted(d for d in dirs if d not in SKIPPED)
            for name in sorted(names):
                if not name.endswith((".h", ".cpp", ".c", ".hpp")):
                    continue
                path = os.path.join(here, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for line in f:
                        m = pattern.match(line)
                        if m and m.group(1) != folder and m.group(1) not in SKIPPED:
                            rel = os.path.relpath(path, os.path.dirname(root))
                            arrows[folder].setdefault(m.group(1), (rel, line.strip()))
    return arrows


def circles(nodes, arrows):
    """The strongly connected sets of more than one node (Tarjan), each sorted."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in sorted(arrows.get(v, {})):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            members = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                members.append(w)
                if w == v:
                    break
            if len(members) > 1:
                found.append(sorted(members))

    sys.setrecursionlimit(max(1000, 10 * len(nodes)))
    for v in sorted(nodes):
        if v not in index:
            visit(v)
    return found


def one_circle(members, arrows):
    """A shortest closed walk through the first member inside members: [a, b, ..., a]."""
    start = members[0]
    inside = set(members)
    paths = {start: [start]}
    queue = [start]
    while queue:
        v = queue.pop(0)
        for w in sorted(arrows.get(v, {})):
            if w not in inside:
                continue
            if w == start:
                return paths[v] + [start]
            if w not in paths:
                paths[w] = paths[v] + [w]
                queue.append(w)
    return [start]


def report(title, members, arrows):
    walk = one_circle(members, arrows)
    print(f"{title}: {' -> '.join(walk)}  (all of: {', '.join(members)})")
    for a, b in zip(walk, walk[1:]):
        if b in arrows.get(a, {}):
            path, line = arrows[a][b]
            print(f"    {a} -> {b}: {path}: {line}")


def main():
    parser = argparse.ArgumentParser(description="Fails on an include circle between folders.")
    parser.add_argument("root")
    parser.add_argument("--prefix", help="the include path's first part (default: ROOT's name)")
    parser.add_argument("--layer", action="append", default=[], metavar="NAME=FOLDER,...")
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    if not os.path.isdir(root):
        print(f"includecycles.py: {args.root} is not a folder", file=sys.stderr)
        return 2
    prefix = args.prefix or os.path.basename(root)
    folder_arrows = read_includes(root, prefix)

    layer_of = {}
    for spec in args.layer:
        name, _, folders = spec.partition("=")
        if not name or not folders:
            print(f"includecycles.py: --layer {spec}: expected NAME=FOLDER,...", file=sys.stderr)
            return 2
        for folder in folders.split(","):
            if folder in layer_of:
                print(f"includecycles.py: the folder {folder} is in two layers", file=sys.stderr)
                return 2
            layer_of[folder] = name

    # Folders of one layer: their own circles are listed and do not fail.
    layers = {}
    for folder, name in layer_of.items():
        layers.setdefault(name, set()).add(folder)
    for name, folders in sorted(layers.items()):
        inner = {a: {b: v for b, v in bs.items() if b in folders}
                 for a, bs in folder_arrows.items() if a in folders}
        for members in circles(folders, inner):
            report(f"inside the layer {name}", members, inner)

    node = lambda folder: layer_of.get(folder, folder)
    arrows = {}
    for a, bs in folder_arrows.items():
        for b, where in bs.items():
            if node(a) != node(b):
                arrows.setdefault(node(a), {}).setdefault(node(b), where)
    nodes = {node(f) for f in folder_arrows} | {node(b) for bs in folder_arrows.values() for b in bs}
    bad = circles(nodes, arrows)
    for members in bad:
        report("circle", members, arrows)
    if bad:
        return 1
    print(f"no include circle between the {len(nodes)} folders and layers of {args.root}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
