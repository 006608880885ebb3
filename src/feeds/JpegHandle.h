#pragma once

// A libturbojpeg handle (compressor, decompressor or transformer) that is
// replaced after any call on it fails. libturbojpeg leaves a handle broken
// after some header errors ("Unsupported marker type 0xa3": every later
// picture given to it fails the same way, while a fresh handle reads it), so
// a handle kept for a stream or a thread must never be reused after an error.
// Not thread-safe: one per thread or per stream.
class JpegHandle
{
public:
    enum class Kind { compress, decompress, transform };

    explicit JpegHandle(Kind kind) : kind(kind) {}
    ~JpegHandle();
    JpegHandle(const JpegHandle &) = delete;
    JpegHandle &operator=(const JpegHandle &) = delete;

    // The handle for the next call (a tjhandle): made now when there is none
    // or the last call on it failed. Null when libturbojpeg cannot make one.
    void *get()
    {
        if (!handle || spoiled) [[unlikely]]
            renew();
        return handle;
    }
    // Takes a call's result: any failure, a warning included, retires the
    // handle before its next use. True when the call succeeded.
    bool check(int result)
    {
        if (result != 0) [[unlikely]]
            fail();
        return result == 0;
    }
    // Takes a decode's or a turn's result: true when the call ran to its end
    // and wrote all of its output, warnings or not (a picture cut short
    // decodes with what arrived). libturbojpeg fails a call that only warned,
    // and answers TJERR_WARNING also for a fatal error that followed a
    // warning, when nothing may have been written: only the message tells
    // the two apart (see fail()).
    bool delivered(int result) { return check(result) || onlyWarned; }
    // Drops the handle now; the next get() makes a fresh one.
    void reset();

private:
    void renew();
    void fail();

    void *handle = nullptr;
    const Kind kind;
    bool spoiled = false;
    bool onlyWarned = false;
};
