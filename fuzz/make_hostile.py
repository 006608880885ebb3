#!/usr/bin/python3
"""Seed pictures that cost a decoder seconds inside the size cap, or that
fail only after the decoder has warned, for the JPEG fuzz targets (and, with
a folder argument, for bench/hostile_stream.py):

- flat pictures at 8K and 16384x2025, progressive (Huffman or arithmetic
  codes) with their last scan repeated to 500 scans;
- a grey 6400x4368 one of 501 scans asking for a quarter turn (EXIF 6);
- a CMYK 3000x2500 picture asking for a quarter turn;
- a small progressive picture with a second frame header, or a marker the
  decoder does not know, after its scans, each with and without a repeated
  scan (a warning) before it.

Made with libjpeg-turbo's cjpeg (libjpeg-turbo-progs), python3-pil and byte
edits. The files are kept in the tree; run this again only to change them.

    fuzz/make_hostile.py             # writes fuzz/corpus/<target>/hostile-*
    fuzz/make_hostile.py <folder>    # writes the pictures alone into <folder>
"""
import io
import pathlib
import struct
import subprocess
import sys

from PIL import Image

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import make_corpus  # noqa: E402


def cjpeg_flat(width, height, *options):
    """A flat grey picture through cjpeg: every scan of it is a few bytes."""
    grey = "-grayscale" in options
    header = f"{'P5' if grey else 'P6'}\n{width} {height}\n255\n".encode()
    pixels = bytes([128]) * (width * height * (1 if grey else 3))
    return subprocess.run(["cjpeg", "-quality", "85", *options], input=header + pixels, capture_output=True,
                          check=True).stdout


def scan_starts(picture):
    """Where each scan's marker starts, and last where the end marker is."""
    starts, at = [], 2
    while at + 4 <= len(picture) and picture[at + 1] != 0xD9:
        marker = picture[at + 1]
        if marker == 0xDA:
            starts.append(at)
        at += 2 + struct.unpack(">H", picture[at + 2:at + 4])[0]
        if marker == 0xDA:
            while not (picture[at] == 0xFF and picture[at + 1] != 0 and not 0xD0 <= picture[at + 1] <= 0xD7):
                at += 1
    return starts + [at]


def with_scans(picture, scans):
    """The picture with its last scan repeated until it has `scans` scans."""
    at = scan_starts(picture)
    last = picture[at[-2]:at[-1]]
    return picture[:at[-1]] + last * (scans - (len(at) - 1)) + picture[at[-1]:]


def before_end(picture, segment):
    end = scan_starts(picture)[-1]
    return picture[:end] + segment + picture[end:]


def frame_header(picture):
    at = 2
    while not (0xC0 <= picture[at + 1] <= 0xCF and picture[at + 1] not in (0xC4, 0xC8, 0xCC)):
        at += 2 + struct.unpack(">H", picture[at + 2:at + 4])[0]
    return picture[at:at + 2 + struct.unpack(">H", picture[at + 2:at + 4])[0]]


def hostile():
    """(name, bytes) of every hostile picture."""
    yield "hostile-8k-500-scans.jpg", with_scans(cjpeg_flat(7680, 4320, "-progressive"), 500)
    yield "hostile-8k-500-scans-arithmetic.jpg", with_scans(cjpeg_flat(7680, 4320, "-progressive", "-arithmetic"), 500)
    yield "hostile-16384x2025-500-scans.jpg", with_scans(cjpeg_flat(16384, 2025, "-progressive"), 500)
    yield ("hostile-16384x2025-500-scans-arithmetic.jpg",
           with_scans(cjpeg_flat(16384, 2025, "-progressive", "-arithmetic"), 500))
    yield ("hostile-grey-6400x4368-501-scans-exif-6.jpg",
           make_corpus.with_exif(with_scans(cjpeg_flat(6400, 4368, "-grayscale", "-progressive"), 501), 6))
    home = make_corpus.photo("home.jpg", (100, 50, 420, 290), (3000, 2500))
    yield "hostile-cmyk-3000x2500-exif-6.jpg", make_corpus.jpeg(home.convert("CMYK"), quality=5,
                                                                exif=make_corpus.exif_orientation(6))
    fruits = make_corpus.photo("fruits.jpg", (0, 0, 480, 360), (320, 240))
    small = make_corpus.cjpeg(fruits, "-progressive")
    warned = with_scans(small, len(scan_starts(small)))
    unsupported = b"\xff\xa3\x00\x04\x00\x00"
    yield "hostile-second-frame-after-scans.jpg", before_end(small, frame_header(small))
    yield "hostile-warning-then-second-frame.jpg", before_end(warned, frame_header(small))
    yield "hostile-unsupported-marker-after-scans.jpg", before_end(small, unsupported)
    yield "hostile-warning-then-unsupported-marker.jpg", before_end(warned, unsupported)
    yield "hostile-warning-then-second-frame-exif-6.jpg", make_corpus.with_exif(
        before_end(warned, frame_header(small)), 6)


def main():
    pictures = dict(hostile())
    if len(sys.argv) > 1:
        folder = pathlib.Path(sys.argv[1])
        folder.mkdir(parents=True, exist_ok=True)
        for name, data in pictures.items():
            (folder / name).write_bytes(data)
        return 0
    for name, data in pictures.items():
        make_corpus.write("jpeg_decode_fuzz", name, data)
        if "exif" in name:
            make_corpus.write("exif_orientation_fuzz", name, data)
    good = make_corpus.jpeg(make_corpus.photo("baboon.jpg", (120, 60, 376, 252), (64, 48)), quality=75)
    # The stream target: a byte picking the read length, one picking what
    # looks at the feed, then each hostile picture between good ones.
    for i, (name, data) in enumerate(sorted(pictures.items())):
        head = bytes([7, i % 4])
        body = b"".join(make_corpus.part(p) for p in (good, data, good))
        make_corpus.write("stream_decode_fuzz", name.replace(".jpg", ".bin"), head + body)
        make_corpus.write("display_planes_fuzz", name.replace(".jpg", ".bin"), b"\x81\x81" + data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
