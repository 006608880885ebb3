#!/usr/bin/python3
"""Seed corpora for the JPEG fuzz targets, made from real photographs.

Small crops of pictures shipped by Debian's opencv-doc package, saved the
ways cameras and phones save them (baseline and progressive, each chroma
subsampling, grey, CMYK, odd sizes, EXIF orientation), so the fuzzers start
past the header checks. The files are kept in the tree; run this again only
to change them. Needs python3-pil and opencv-doc. Inputs the fuzzers found
(found-*) are kept beside them and are not made here.

    fuzz/make_corpus.py            # writes fuzz/corpus/<target>/
"""
import io
import pathlib
import struct
import sys

from PIL import Image

PHOTOS = pathlib.Path("/usr/share/doc/opencv-doc/examples/data")
CORPUS = pathlib.Path(__file__).resolve().parent / "corpus"


def photo(name, box, size):
    with Image.open(PHOTOS / name) as im:
        return im.convert("RGB").crop(box).resize(size, Image.LANCZOS)


def exif_orientation(value):
    """An EXIF block (big-endian TIFF) holding only the orientation tag."""
    tiff = b"MM\x00\x2a" + struct.pack(">I", 8) + struct.pack(">H", 1)
    tiff += struct.pack(">HHIHH", 0x0112, 3, 1, value, 0) + struct.pack(">I", 0)
    return b"Exif\x00\x00" + tiff


def jpeg(image, **options):
    out = io.BytesIO()
    image.save(out, "JPEG", **options)
    return out.getvalue()


def pictures():
    """(name, bytes) of every seed picture."""
    baboon = photo("baboon.jpg", (120, 60, 376, 252), (64, 48))
    fruits = photo("fruits.jpg", (0, 0, 480, 360), (80, 60))
    fish = photo("HappyFish.jpg", (0, 0, 259, 194), (37, 29))  # sides not a multiple of 8
    home = photo("home.jpg", (100, 50, 420, 290), (96, 72))
    yield "baboon-420.jpg", jpeg(baboon, quality=75)
    yield "baboon-444.jpg", jpeg(baboon, quality=90, subsampling=0)
    yield "baboon-422.jpg", jpeg(baboon, quality=60, subsampling=1)
    yield "fruits-progressive.jpg", jpeg(fruits, quality=70, progressive=True)
    yield "fruits-optimized.jpg", jpeg(fruits, quality=50, optimize=True)
    yield "fruits-q30.jpg", jpeg(fruits, quality=30)
    yield "fish-odd-size.jpg", jpeg(fish, quality=80)
    yield "fish-grey.jpg", jpeg(fish.convert("L"), quality=80)
    yield "home-cmyk.jpg", jpeg(home.convert("CMYK"), quality=70)
    yield "home-exif-6.jpg", jpeg(home, quality=60, exif=exif_orientation(6))
    yield "home-exif-3-progressive.jpg", jpeg(home, quality=60, progressive=True, exif=exif_orientation(3))
    yield "baboon-exif-8.jpg", jpeg(baboon, quality=70, exif=exif_orientation(8))


# 52 bytes that leave a libturbojpeg 2.1.5 handle failing every later
# picture: an unsupported marker (0xA3), then an EXIF block asking for a turn.
UNSUPPORTED_MARKER = (b"\xff\xd8" + b"\xff\xa3\x00\x08" + bytes(6)
                      + b"\xff\xe1\x00\x24" + exif_orientation(6) + bytes(2) + b"\xff\xd9")
assert len(UNSUPPORTED_MARKER) == 52


def part(picture):
    return (b"--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " + str(len(picture)).encode()
            + b"\r\n\r\n" + picture + b"\r\n")


def write(target, name, data):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data)


def main():
    seeds = dict(pictures())
    seeds["unsupported-marker.jpg"] = UNSUPPORTED_MARKER
    for name, data in seeds.items():
        write("jpeg_decode_fuzz", name, data)
        if "exif" in name or name == "unsupported-marker.jpg":
            write("exif_orientation_fuzz", "photo-" + name, data)
    # The stream target: a byte picking the read length, a byte picking what
    # looks at the feed, then an MJPEG body.
    streams = {
        "whole-reads-no-view.bin": (b"\x07\x00", ["baboon-420.jpg", "fruits-progressive.jpg", "fish-odd-size.jpg"]),
        "small-reads-grid.bin": (b"\x01\x01", ["home-exif-6.jpg", "fish-grey.jpg"]),
        "packet-reads-zoomed.bin": (b"\x04\x0e", ["fruits-q30.jpg", "home-cmyk.jpg", "baboon-exif-8.jpg"]),
        "full-size-hold.bin": (b"\x03\x82", ["baboon-444.jpg", "home-exif-3-progressive.jpg"]),
        "unsupported-marker-between.bin": (b"\x02\x00", ["home-exif-6.jpg", "unsupported-marker.jpg", "home-exif-6.jpg"]),
    }
    for name, (head, names) in streams.items():
        body = b"".join(part(seeds[n]) for n in names)
        write("stream_decode_fuzz", name, head + body)
    return 0


if __name__ == "__main__":
    sys.exit(main())
