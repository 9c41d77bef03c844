#!/usr/bin/python3
"""Writes the benchmark archive: a game-like tree of a few thousand files, about 256 MiB packed with Deflate.

usage: make_archive.py OUT.zip [TREE_DIR]   (TREE_DIR: also write the unpacked tree there, for 7-Zip to repack)
"""
import os
import random
import sys
import zipfile

rng = random.Random(2026)
WORDS = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9))) for _ in range(4000)]


def text(size):
    out = bytearray()
    while len(out) < size:
        out += b" ".join(rng.choice(WORDS) for _ in range(12)) + b"\n"
    return bytes(out[:size])


def content(i):
    kind = i % 10
    if kind < 4:  # textures, sounds: barely compressible
        return rng.randbytes(rng.randint(20_000, 250_000))
    if kind < 8:  # scripts, configs, text
        return text(rng.randint(2_000, 120_000))
    # level data: structured binary with repeats
    block = rng.randbytes(4096)
    return (block + text(4096)) * rng.randint(2, 40)


def main():
    out = sys.argv[1]
    tree = sys.argv[2] if len(sys.argv) > 2 else None
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
        i = 0
        while os.path.getsize(out) < 256 * 1024 * 1024 if os.path.exists(out) else True:
            name = "Game/%s/%s/file%05d.%s" % (["data", "sound", "scripts", "maps"][i % 4], "pack%02d" % (i % 37), i,
                                               ["bin", "ogg", "lua", "map"][i % 4])
            data = content(i)
            z.writestr(name, data)
            if tree:
                path = os.path.join(tree, name)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "wb") as f:
                    f.write(data)
            i += 1
            z.fp.flush()
    print("%s: %d files, %.1f MiB" % (out, i, os.path.getsize(out) / 1048576))


main()
