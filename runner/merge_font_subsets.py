#!/usr/bin/python3
"""Writes one TrueType file from the subset files of one typeface at one weight and style.

merge_font_subsets.py OUTPUT SUBSET_FILE...

The font packages ship a typeface cut into subsets (latin, latin-ext) of the same family, weight and
style. Qt keeps one face per family and style, so separate subset files hide each other's
characters; merged, the face has them all. TrueType also spares the program the WOFF2
decompression when it registers the face.
"""
import os
import sys
import tempfile

from fontTools.merge import Merger
from fontTools.ttLib import TTFont


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    output, sources = sys.argv[1], sys.argv[2:]
    with tempfile.TemporaryDirectory() as folder:
        plain = []
        for index, source in enumerate(sources):
            font = TTFont(source)
            font.flavor = None
            path = os.path.join(folder, f"{index}.ttf")
            font.save(path)
            plain.append(path)
        merged = Merger().merge(plain) if len(plain) > 1 else TTFont(plain[0])
        partial = output + ".part"
        merged.save(partial)
        os.replace(partial, output)


if __name__ == "__main__":
    main()
