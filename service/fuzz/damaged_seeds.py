#!/usr/bin/python3
"""Writes the seeds of the service's fuzz targets that are made at build time, one folder per
target below OUTDIR (fontdetect_fuzz, analyse_fuzz): Debian's fonts, cut down to small subsets,
with each kind of damage of the indexing test (service/tests/fixtures/damaged_fonts.py), and the
reproducers of the attack on the indexer, made again from the fonts they came from. The committed
seeds are in service/fuzz/corpus. Run with Debian's python3-fonttools:
  /usr/bin/python3 service/fuzz/damaged_seeds.py OUTDIR
"""
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "fixtures"))
import damaged_fonts  # noqa: E402

TARGETS = ("fontdetect_fuzz", "analyse_fuzz")


def main():
    out = sys.argv[1]
    first = os.path.join(out, TARGETS[0])
    shutil.rmtree(first, ignore_errors=True)
    subprocess.run([sys.executable, damaged_fonts.__file__, "--small", first], check=True,
                   stderr=subprocess.DEVNULL)
    os.remove(os.path.join(first, "MANIFEST.tsv"))
    dejavu = open(damaged_fonts.DEJAVU, "rb").read()
    inter = open(damaged_fonts.INTER, "rb").read()
    for name, _, _, data in damaged_fonts.reproducers(dejavu, inter):
        with open(os.path.join(first, name), "wb") as f:
            f.write(data)
    for target in TARGETS[1:]:
        shutil.rmtree(os.path.join(out, target), ignore_errors=True)
        shutil.copytree(first, os.path.join(out, target))


if __name__ == "__main__":
    main()
