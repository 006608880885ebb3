#!/usr/bin/python3
"""Seed corpora for the fuzz targets.

Pictures for the JPEG targets, made from real photographs: small crops of
pictures shipped by Debian's opencv-doc package, saved the ways cameras and
phones save them (baseline and progressive, each chroma subsampling, grey,
CMYK, odd sizes, EXIF orientation), so the fuzzers start past the header
checks; and small pictures whose frame header claims a huge size
(progressive, arithmetic-coded), the kind that must be refused before any
decode. The stream bodies of fuzz/bodies/ (H.264 records as a camera's /h264
answer carries them, MJPEG bodies) written the way the stream targets read
their input: each read a byte giving its length, then that many bytes. A
few answers of the services the console asks (JSON).

The files are kept in the tree; run this again only to change them. Needs
python3-pil, opencv-doc and libjpeg-turbo-progs (cjpeg). Inputs the fuzzers
found (found-*) are kept beside them and are not made here.

    fuzz/make_corpus.py            # writes fuzz/corpus/<target>/
"""
import io
import json
import pathlib
import struct
import subprocess
import sys

from PIL import Image

PHOTOS = pathlib.Path("/usr/share/doc/opencv-doc/examples/data")
CORPUS = pathlib.Path(__file__).resolve().parent / "corpus"
BODIES = pathlib.Path(__file__).resolve().parent / "bodies"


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


def cjpeg(image, *options):
    """libjpeg-turbo's own encoder, for what PIL cannot write (arithmetic coding)."""
    ppm = io.BytesIO()
    image.save(ppm, "PPM")
    return subprocess.run(["cjpeg", *options], input=ppm.getvalue(), capture_output=True, check=True).stdout


def claiming(picture, width, height):
    """The picture with its frame header claiming another size; the scans stay the small picture's."""
    at = 2
    while picture[at] == 0xFF and not (0xC0 <= picture[at + 1] <= 0xCF and picture[at + 1] not in (0xC4, 0xC8, 0xCC)):
        at += 2 + struct.unpack(">H", picture[at + 2:at + 4])[0]
    assert picture[at] == 0xFF, "no frame header"
    return picture[:at + 5] + struct.pack(">HH", height, width) + picture[at + 9:]


def with_exif(picture, orientation):
    block = exif_orientation(orientation)
    return picture[:2] + b"\xff\xe1" + struct.pack(">H", len(block) + 2) + block + picture[2:]


def oversize():
    """(name, bytes) of pictures that must be refused from their header alone."""
    fruits = photo("fruits.jpg", (0, 0, 480, 360), (64, 48))
    tall = photo("home.jpg", (100, 50, 220, 290), (120, 64))
    yield "huge-20480-progressive.jpg", claiming(jpeg(fruits, quality=75, progressive=True), 20480, 20480)
    yield "huge-20480-arithmetic-progressive.jpg", claiming(cjpeg(fruits, "-arithmetic", "-progressive"), 20480, 20480)
    yield "tall-120x63151-progressive-exif-6.jpg", with_exif(claiming(jpeg(tall, quality=75, progressive=True), 120, 63151), 6)


def display_pictures():
    """(name, bytes) for the display target: each sampling the decoder hands
    over as planes (and 4:1:1, which it does not), at odd sizes."""
    fish = photo("HappyFish.jpg", (0, 0, 259, 194), (37, 29))
    sliver = photo("baboon.jpg", (0, 0, 170, 30), (17, 3))
    for sampling, name in (("1x1", "444"), ("2x1", "422"), ("2x2", "420"), ("1x2", "440"), ("4x1", "411")):
        yield f"fish-{name}.jpg", cjpeg(fish, "-sample", sampling)
        yield f"sliver-{name}.jpg", cjpeg(sliver, "-sample", sampling, "-progressive")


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


def in_reads(body, modulo, sizes):
    """The body as a target reads it: a byte whose value modulo `modulo`, plus
    one, is the read's length, then the read; lengths cycle through `sizes`."""
    out = bytearray()
    pos = 0
    for i in range(len(body)):
        if pos >= len(body):
            break
        n = min(sizes[i % len(sizes)], len(body) - pos, modulo)
        out.append(n - 1)
        out += body[pos:pos + n]
        pos += n
    return bytes(out)


# Each stream target: its folder of bodies, the modulo its length byte is
# taken by, and the read patterns: as long as they come, and small ones
# that cut every record and marker.
STREAM_TARGETS = {
    "h264_decoder_fuzz": ("h264", 251, {"whole-reads": [251], "small-reads": [1, 2, 3, 5, 8, 13, 21]}),
    "h264_record_fuzz": ("h264", 97, {"whole-reads": [97], "small-reads": [1, 3, 4, 7]}),
    "mjpeg_reassembler_fuzz": ("mjpeg", 64, {"whole-reads": [64], "small-reads": [1, 2, 5, 13]}),
}


# Answers of the services the console asks: the chat service (a byte
# picking the HTTP status first; its error bodies as the chat reads them),
# the local model server's model list and the rendezvous service's peers.
REPLIES = {
    "chat_reply_fuzz": {
        "answer.bin": b"\x00" + json.dumps({
            "choices": [{"message": {"role": "assistant", "content": "{\"priority\": \"P2\", \"tags\": [\"person\"]}"}}],
            "usage": {"prompt_tokens": 812, "completion_tokens": 41}}).encode(),
        "rate-limited.bin": b"\x02" + json.dumps({"error": {"message": "Rate limit exceeded", "code": 429}}).encode(),
        "odd-usage.bin": b"\x00" + json.dumps({"choices": [{"message": {"content": ""}}, 7],
                                                "usage": {"prompt_tokens": 1.5, "completion_tokens": -3}}).encode(),
        "not-json.bin": b"\x03<html>Bad gateway</html>",
        # Error bodies whose message the chat shows: only a string under an
        # "error" object counts.
        "error-message.bin": b"\x01" + json.dumps({"error": {"message": "Provider returned error", "code": 429,
                                                             "metadata": {"raw": "{\"error\": \"upstream\"}"}}}).encode(),
        "error-message-not-text.bin": b"\x01" + json.dumps({"error": {"message": 42}}).encode(),
        "error-not-object.bin": b"\x01" + json.dumps({"error": "invalid key", "message": "outer"}).encode(),
        "error-in-an-array.bin": b"\x01" + json.dumps([{"error": {"message": "in an array"}}]).encode(),
        "error-escapes-then-more.bin": b'\x01{"error": {"message": "\\u0928\\u0939\\u0940 \\ud83d\\ude00 \\u0000"}} {"more"',
        "error-not-json.bin": b"\x01<html><body>502 Bad Gateway</body></html>",
    },
    "model_list_fuzz": {
        "one.json": json.dumps({"object": "list", "data": [{"id": "qwen2.5-vl-7b", "object": "model"}]}).encode(),
        "none.json": json.dumps({"object": "list", "data": []}).encode(),
        "unnamed.json": json.dumps({"data": [{"id": ""}, {"id": 3}, "x", {"id": "second"}]}).encode(),
        "no-data.json": json.dumps({"models": ["a"]}).encode(),
    },
    "mission_answer_fuzz": {
        "answer.txt": json.dumps({"name": "Gaming Time", "icon": "gamecontroller", "readout": "duration",
                                  "label": "play time", "rule": "a person holding a game controller"}).encode(),
        "fenced.txt": b"Sure!\n```json\n" + json.dumps({"name": "  Front Door  ", "icon": "rocket", "readout": "COUNT",
                                                          "label": ""}).encode() + b"\n```",
        "no-readout.txt": json.dumps({"name": "Pet Watch \u00e9\u0301\U0001F43E", "readout": "sometimes",
                                      "label": "pets"}).encode(),
        "not-an-object.txt": b"[\"name\", 3] } {",
    },
    "rendezvous_peers_fuzz": {
        "peers.json": json.dumps({"peers": [
            {"ip": "192.0.2.20", "port": 8080, "name": "Prism-Hall-Phone"},
            {"ip": "[2001:db8::5]", "port": 8081},
            {"ip": "169.254.3.4", "port": 8080, "name": "Prism-Link-Local"},
            {"ip": "[fe80::1%wlan0]", "port": 8080},
            {"ip": "phone.local", "port": 80, "name": 7},
            {"ip": "192.0.2.21", "port": 80.5},
            {"ip": "192.0.2.22", "port": 70000}, "x"]}).encode(),
        "empty.json": b'{"peers": []}',
    },
}


def write(target, name, data):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data)


def main():
    seeds = dict(pictures())
    seeds["unsupported-marker.jpg"] = UNSUPPORTED_MARKER
    seeds.update(oversize())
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
        "oversize-between.bin": (b"\x05\x01", ["baboon-420.jpg", "huge-20480-progressive.jpg", "baboon-420.jpg",
                                                "huge-20480-arithmetic-progressive.jpg", "fish-odd-size.jpg",
                                                "tall-120x63151-progressive-exif-6.jpg", "baboon-422.jpg"]),
    }
    for name, (head, names) in streams.items():
        body = b"".join(part(seeds[n]) for n in names)
        write("stream_decode_fuzz", name, head + body)
    # Segments each holding a start marker, then a camera's pictures: what
    # the cut must not walk again and again.
    for name, head in (("comment-chain", b"\x06\x00"), ("app1-chain", b"\x02\x01"), ("fill-chain", b"\x07\x00")):
        write("stream_decode_fuzz", name + ".bin", head + (BODIES / "mjpeg" / (name + ".bin")).read_bytes())
    # Recipes of streams of pictures carrying thumbnails or secondary
    # pictures, broken after the block (TaggedStreams.h).
    for i in range(4):
        recipe = b"T" + bytes((i * 37 + k * 11) % 256 for k in range(64))
        write("mjpeg_reassembler_fuzz", f"tagged-{i}.bin", recipe)
        write("stream_decode_fuzz", f"tagged-{i}.bin", recipe)
    # The display target: two bytes picking the shown size, then a picture.
    heads = [b"\x81\x81", b"\x41\xc0", b"\xff\x01", b"\x02\xfe"]
    for i, (name, data) in enumerate(sorted(display_pictures())):
        write("display_planes_fuzz", name.replace(".jpg", ".bin"), heads[i % len(heads)] + data)
    for target, answers in REPLIES.items():
        for name, data in answers.items():
            write(target, name, data)
    for target, (kind, modulo, patterns) in STREAM_TARGETS.items():
        for body in sorted((BODIES / kind).glob("*.bin")):
            for pattern, sizes in patterns.items():
                write(target, f"{body.stem}-{pattern}.bin", in_reads(body.read_bytes(), modulo, sizes))
    return 0


if __name__ == "__main__":
    sys.exit(main())
