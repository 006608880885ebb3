#pragma once
#include <QByteArray>
#include <QList>

// The one maker of the damaged and hostile JPEGs that the tests, the
// benchmarks and the fuzz seeds use: libturbojpeg's own pictures, then byte
// edits, made as a camera or a phone could send them.
namespace HostileJpeg {
struct Options
{
    int subsampling = 2; // TJSAMP_420
    bool progressive = false; // libjpeg's default script, as cjpeg writes it
    bool arithmetic = false;
    bool grey = false;
    int quality = 85;
    // How far the grain takes each pixel either way, in levels: alike in
    // every channel (a sensor's brightness noise), then each channel's own
    // (its colour noise).
    int grain = 16;
    int colourGrain = 0;
};
// A flat grey picture: every scan of it is a few bytes.
QByteArray flat(int width, int height, const Options &options = {});
// A picture with a photo's detail (gradients, edges and grain), as heavy
// to decode as a real one of its size.
QByteArray detailed(int width, int height, const Options &options = {}, int seed = 1);
// A 3000 x 2500 CMYK picture.
QByteArray cmyk();

// Where the frame header's marker sits; -1 when there is none.
qsizetype frameHeaderAt(const QByteArray &jpeg);
// The frame header segment, whole.
QByteArray frameHeader(const QByteArray &jpeg);
// The picture with its frame header claiming another size (and, when given,
// another frame type, e.g. 0xCA: arithmetic-coded progressive); the scan
// data stays the small picture's, as a hostile camera's would.
QByteArray claiming(QByteArray jpeg, int width, int height, uchar frameType = 0);
// The picture with an EXIF block asking for `orientation` (6: a quarter turn).
QByteArray withOrientation(const QByteArray &jpeg, int orientation = 6);
// Scans in the picture.
int scanCount(const QByteArray &jpeg);
// The picture with its last scan repeated until it has `scans` scans (each
// repeat a warning to the decoder: its progression no longer adds up).
QByteArray withScans(const QByteArray &jpeg, int scans);
// The picture with `bytes` just before its end marker.
QByteArray beforeEnd(const QByteArray &jpeg, const QByteArray &bytes);
// The picture with `bytes` right after its first scan's coded data.
QByteArray afterFirstScan(const QByteArray &jpeg, const QByteArray &bytes);
// The picture with `bytes` just before the first marker `marker` after its start.
QByteArray beforeMarker(const QByteArray &jpeg, uchar marker, const QByteArray &bytes);
// The picture with `segments` (whole marker segments) just after its start.
QByteArray afterStart(const QByteArray &jpeg, const QByteArray &segments);
// The picture with its JFIF block claiming another revision.
QByteArray withJfifRevision(QByteArray jpeg, uchar major, uchar minor);
// The picture carrying a 160 x 120 thumbnail of itself, a whole JPEG with
// its own end marker, in an EXIF block asking for `orientation` (as phones
// and cameras write them), or in a Photoshop block.
QByteArray withExifThumbnail(const QByteArray &jpeg, int orientation = 1);
QByteArray withPhotoshopThumbnail(const QByteArray &jpeg);
// That thumbnail, and the blocks that carry it as cameras write them: an
// EXIF block (APP1), a Photoshop image resource (APP13), a FlashPix stream
// after its contents list (two APP2 blocks) or a JFXX extension (APP0).
// The thumbnail ends the last block.
QByteArray thumbnail();
enum class Carrier { exif, photoshop, flashPix, jfxx };
QByteArray thumbnailBlocks(Carrier carrier);
// Where in those blocks the one holding the thumbnail starts.
qsizetype thumbnailBlockAt(Carrier carrier);
// The picture with that EXIF block right before its quantisation table
// and `stray` bytes after the block, which libjpeg skips with a warning.
QByteArray withStrayAfterExif(const QByteArray &jpeg, const QByteArray &stray);
// The picture's first quantisation table marker changed to FF `marker`.
QByteArray withTablesMarker(QByteArray jpeg, uchar marker);
// A phone's file of two pictures: `jpeg` with an MPF index (APP2 "MPF")
// listing itself and `secondary`, which follows its end marker.
QByteArray withMpfSecondary(const QByteArray &jpeg, const QByteArray &secondary);
// The same with as many secondaries as given, each listed, back to back.
QByteArray withMpfSecondaries(const QByteArray &jpeg, const QList<QByteArray> &secondaries);

// Streams that cost the cutting most when it walks bytes again: 7-byte
// segments (comments, or APP1 with `segment` 0xE1) each holding a start
// marker, each followed by `fill` fill bytes, for about `bytes` bytes.
QByteArray startMarkerChain(qsizetype bytes, uchar segment = 0xFE, int fill = 0);
// Start markers each followed by a comment whose length runs past the next
// ones, for about `bytes` bytes.
QByteArray overrunningComments(qsizetype bytes);
// Start markers each followed by a Photoshop block of as many thumbnail
// resources as it holds (each a start marker after its header) and an end
// marker, for about `bytes` bytes.
QByteArray thumbnailResourceFlood(qsizetype bytes);


// One scan of a progressive script: the components (0-based), the band and
// the successive approximation bits.
struct Scan
{
    QList<int> components;
    int ss = 0, se = 0, ah = 0, al = 0;
};
// The picture's coefficients written again losslessly, progressive with
// optimised tables: with libjpeg's own script when `script` is empty (as
// jpegtran -optimize -progressive writes it), else with `script`.
QByteArray rescanned(const QByteArray &jpeg, const QList<Scan> &script = {});
// A three-component script of the kind web optimisers search for: luma
// split at 8 and sent at Al 3, then refined three times; chroma sent at
// Al 2 and refined twice.
QList<Scan> lumaAtAl3();

// 20480 x 20480, progressive, in a few kilobytes: decoded at 1/8 it would
// hold 2.4 GB of coefficients for many seconds.
QByteArray hugeProgressive();
// Pictures a decoder must refuse from their header alone: that one, the
// same arithmetic-coded, and a 120 x 63151 progressive one stored sideways.
QList<QByteArray> oversize();
// A 4K progressive picture with a restart marker after every MCU, `marker`
// (the marker and what follows it) right after its first scan, and its last
// scan repeated to 500 scans: libjpeg resyncs past a marker below 0xC0 at
// the next restart and reads on.
QByteArray markerAfterFirstScan(const QByteArray &marker);
// A picture that libjpeg reads with a warning in its header: stray bytes
// before the scan's or the tables' marker, or an unknown JFIF revision.
QList<QByteArray> headerWarnings();
// A flat 1080p picture carrying `count` empty comments before its scan.
QByteArray commentFlood(int count);

struct Named
{
    const char *what;
    QByteArray jpeg;
};
// Streams the cutting steps through two or three bytes at a time, each of
// about `bytes` bytes: start markers back to back, FF FF 00 inside a scan,
// start markers each before FF 00, before 1999 restart markers, before
// FF 00 pairs, before an empty comment or before an invalid marker.
QList<Named> steppingShapes(qsizetype bytes);
// Pictures inside the size cap that cost seconds each to read, or that fail
// only after the decoder has warned (libturbojpeg then answers
// TJERR_WARNING for the fatal error too): what the decode budget refuses.
QList<Named> refused();

// Progressive pictures written here scan by scan, as no encoder writes them:
// a DC scan that says nothing, then AC scans of the first (`colour`: the
// luma) component. Flat chroma at full resolution when `colour`.
// Every AC value of every block in two bits (a 1-bit code and its sign, with
// a point transform): 6.2 MB at 4096 x 6144, a picture whose lossless
// re-encode with the standard tables grows to about 100 MB.
QByteArray everyAcValueInTwoBits(int width, int height);
// One AC first scan setting 28 of the 63 AC values of every block at random
// places, then refinement scans of random correction bits up to `scans`
// scans in all (13 of them in a consistent progression, any more repeating
// the last): each reads every one of those values again. With
// `restartsOnly`, the refinement scans restart every block and hold no bits
// at all: the decoder reads zeros to finish each block.
QByteArray refinementScans(int width, int height, int scans, bool colour = false, int seed = 1,
                           bool restartsOnly = false);
// The costliest pictures phones and image libraries write within the
// stream's byte cap: progressive, libjpeg's usual script, 12 MP 4:2:2 and
// 16 MP 4:2:0, with a small sensor's grain (±20 levels of brightness, and
// ±30 of colour where named). What the decode budget is set against.
QList<Named> grainyPhonePictures();
// Those pictures at the sizes that cost the decoder or a turn the most:
// what the budget must refuse or hold to what the costliest legitimate
// picture costs.
QList<Named> costly();
} // namespace HostileJpeg
