#!/usr/bin/python3
"""Writes the small seed corpus of the fuzz targets into fuzz/corpus/<target>/ (committed; rerun to refresh)."""
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile
import zlib
import lzma

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "fixtures", "zip"))
import make_fixtures as fx  # noqa: E402

TEXT = b"Varnholt level data " * 40 + bytes(300) + b"end\n"


def main():
    zip_dir = os.path.join(HERE, "corpus", "zip_reader_fuzz")
    inflate_dir = os.path.join(HERE, "corpus", "deflate64_fuzz")
    for d in (zip_dir, inflate_dir):
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)

    def put(name, data):
        with open(os.path.join(zip_dir, name), "wb") as f:
            f.write(data)

    with tempfile.TemporaryDirectory() as tmp:
        for name, method in (("stored", zipfile.ZIP_STORED), ("deflate", zipfile.ZIP_DEFLATED),
                             ("bzip2", zipfile.ZIP_BZIP2), ("lzma", zipfile.ZIP_LZMA)):
            path = os.path.join(tmp, name + ".zip")
            with zipfile.ZipFile(path, "w", method) as z:
                z.writestr("Game/a.txt", TEXT)
                z.writestr("Game/empty.txt", b"")
                z.writestr("Game/dir/", b"")
            put(name + ".zip", open(path, "rb").read())
        src = os.path.join(tmp, "src")
        os.makedirs(src)
        with open(os.path.join(src, "a.txt"), "wb") as f:
            f.write(TEXT * 3)
        path = os.path.join(tmp, "d64.zip")
        subprocess.run(["7z", "a", "-tzip", "-mm=Deflate64", path, "a.txt"], cwd=src, stdout=subprocess.DEVNULL, check=True)
        d64 = open(path, "rb").read()
        put("deflate64.zip", d64)
        start = fx.first_data_offset(path, "a.txt")
        with zipfile.ZipFile(path) as z:
            packed = d64[start:start + z.getinfo("a.txt").compress_size]
    put("xz.zip", fx.build_zip([dict(name=b"a.txt", method=95, payload=lzma.compress(TEXT, format=lzma.FORMAT_XZ), data=TEXT)]))
    put("zstd.zip", fx.build_zip([dict(name=b"a.txt", method=93, payload=fx.zstd_frame(TEXT) + fx.zstd_frame(TEXT[:9]),
                                       data=TEXT + TEXT[:9])]))
    put("zip64.zip", fx.build_zip([fx.stored("a.txt", TEXT), dict(name=b"b.txt", method=8, payload=fx.raw_deflate(TEXT), data=TEXT)],
                                  zip64=True))
    put("names.zip", fx.build_zip([fx.stored(n.encode(), b"x") for n in ("../a", "sub/../b", "C:c", "d\\e", "/f", "g\0h")]))
    put("exec.zip", fx.build_zip([fx.stored("run.sh", b"#!/bin/sh\n", made_by=(3 << 8) | 30, external=0o100755 << 16)]))

    def seed(name, mode, data):
        with open(os.path.join(inflate_dir, name), "wb") as f:
            f.write(bytes([mode]) + data)

    seed("deflate64-whole", 1, packed)
    seed("deflate64-cut-7", 1 | (7 << 1), packed)
    for level in (0, 1, 9):
        seed("deflate-level%d" % level, 0, zlib.compress(TEXT * 5, level)[2:-4])
    c = zlib.compressobj(6, zlib.DEFLATED, -15, 8, zlib.Z_FIXED)
    seed("deflate-fixed-cut-3", 3 << 1, c.compress(TEXT) + c.flush())


main()
