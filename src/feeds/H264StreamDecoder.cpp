/*
 * Turns a chunked H.264 record stream into pictures through libavcodec. Each complete record is
 * split into NAL units; parameter sets are kept and open a new decoder session when they change,
 * and slices go to the current session as one packet. Pictures are handed to the callbacks from
 * inside feed, either as references to the decoder's own planes or converted to BGRA.
 */
#include "feeds/H264StreamDecoder.h"
#include "feeds/BgraFrames.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace {
// The parameter sets as an avcC record with 4-byte NAL lengths, so samples
// are length-prefixed slices exactly as the stream's records are cut.
QByteArray avcDescription(const QByteArray &sps, const QByteArray &pps)
{
    // The first four SPS bytes are the NAL header and the three copied below; both lengths must
    // fit the record's 16-bit fields.
    if (sps.size() < 4 || pps.isEmpty() || sps.size() > 0xFFFF || pps.size() > 0xFFFF)
        return {};
    QByteArray d;
    d.reserve(11 + sps.size() + pps.size());
    d.append(char(1));
    d.append(sps.mid(1, 3)); // profile, compatibility, level
    d.append(char(0xFF));    // 4-byte lengths
    d.append(char(0xE1));    // one SPS
    // Big-endian length: 300 bytes are written as 01 2C.
    d.append(char(sps.size() >> 8)).append(char(sps.size() & 0xFF)).append(sps);
    d.append(char(1));       // one PPS
    d.append(char(pps.size() >> 8)).append(char(pps.size() & 0xFF)).append(pps);
    return d;
}

bool storeIfChanged(QByteArray &stored, QByteArrayView unit)
{
    if (stored.size() == unit.size() && QByteArrayView(stored) == unit)
        return false;
    // A copy, because the unit points into the record parser's buffer and dies with the record.
    stored = unit.toByteArray();
    return true;
}
} // namespace

struct H264StreamDecoder::Session
{
    AVCodecContext *ctx = nullptr;
    AVPacket *packet = nullptr;
    AVFrame *picture = nullptr;
    SwsContext *sws = nullptr;

    // Each of these calls accepts null, so open can return early with a half-built session.
    // Freeing the codec context also frees the extradata.
    ~Session()
    {
        sws_freeContext(sws);
        av_frame_free(&picture);
        av_packet_free(&packet);
        avcodec_free_context(&ctx);
    }

    // Opens a decoder over the description; null when the parameter sets
    // do not parse or the decoder cannot be made.
    static std::unique_ptr<Session> open(const QByteArray &description)
    {
        const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        if (!codec || description.isEmpty())
            return nullptr;
        auto s = std::make_unique<Session>();
        s->ctx = avcodec_alloc_context3(codec);
        s->packet = av_packet_alloc();
        s->picture = av_frame_alloc();
        if (!s->ctx || !s->packet || !s->picture)
            return nullptr;
        // The context owns and frees this, so it must come from libav's allocator. The zeroed
        // padding is there because bitstream readers may read past the end.
        s->ctx->extradata = static_cast<uint8_t *>(av_mallocz(description.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!s->ctx->extradata)
            return nullptr;
        memcpy(s->ctx->extradata, description.constData(), description.size());
        s->ctx->extradata_size = int(description.size());
        // Pictures out as soon as they are decoded: no frame threads, no reordering wait.
        s->ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
        s->ctx->thread_type = FF_THREAD_SLICE;
        // Refuse parameter sets that do not parse instead of limping on.
        s->ctx->err_recognition = AV_EF_EXPLODE;
        if (avcodec_open2(s->ctx, codec, nullptr) < 0)
            return nullptr;
        // Strictness is for opening only; with it left on, damage in a slice could be reported as
        // an error instead of being concealed.
        s->ctx->err_recognition = 0;
        return s;
    }
};

H264StreamDecoder::H264StreamDecoder() = default;
// Defined here, where Session is complete, so that the owning pointer can delete it.
H264StreamDecoder::~H264StreamDecoder() = default;

bool H264StreamDecoder::hasSession() const { return session != nullptr; }

void H264StreamDecoder::invalidate() { session.reset(); }

void H264StreamDecoder::feed(QByteArrayView chunk)
{
    records.feed(chunk, [this](QByteArrayView payload) { handleRecord(payload); });
}

void H264StreamDecoder::handleRecord(QByteArrayView payload)
{
    const auto units = splitAnnexB(payload);
    if (units.empty())
        return;
    // Slices are gathered first and decoded last, so parameter sets in the same record take effect
    // before its pictures.
    std::vector<QByteArrayView> slices;
    bool changed = false;
    for (QByteArrayView unit : units) {
        // The low five bits are the NAL type: 0x67 gives 7, an SPS, 0x68 gives 8, a PPS, and 0x65
        // gives 5, an IDR slice. Other types are dropped.
        switch (uint8_t(unit[0]) & 0x1F) {
        case 1:
        case 5: slices.push_back(unit); break;
        // Accumulates with |= so that an unchanged set later in the record does not hide an
        // earlier change.
        case 7: changed |= storeIfChanged(sps, unit); break;
        case 8: changed |= storeIfChanged(pps, unit); break;
        default: break;
        }
    }
    if (changed && !sps.isEmpty() && !pps.isEmpty())
        rebuild();
    // Slices that arrive before a session exists are dropped.
    if (session && !slices.empty())
        decode(slices);
}

void H264StreamDecoder::rebuild()
{
    const QByteArray description = avcDescription(sps, pps);
    auto fresh = Session::open(description);
    // Sets that do not make a decoder leave the running one in use.
    if (!fresh)
        return;
    formatDesc = description;
    // Replacing the session frees the old decoder with its reference pictures. Frames already
    // delivered hold their own references and stay readable.
    session = std::move(fresh);
}

void H264StreamDecoder::decode(const std::vector<QByteArrayView> &slices)
{
    qsizetype total = 0;
    // Each slice gets a 4-byte length in place of its start code, as the description announces:
    // slices of 5 and 7 bytes make a 20-byte packet.
    for (QByteArrayView s : slices)
        total += 4 + s.size();
    if (total > INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)
        return;
    AVPacket *pkt = session->packet;
    av_packet_unref(pkt);
    if (av_new_packet(pkt, int(total)) < 0)
        return;
    uint8_t *out = pkt->data;
    for (QByteArrayView s : slices) {
        const auto n = uint32_t(s.size());
        *out++ = uint8_t(n >> 24);
        *out++ = uint8_t(n >> 16);
        *out++ = uint8_t(n >> 8);
        *out++ = uint8_t(n);
        memcpy(out, s.data(), size_t(n));
        out += n;
    }
    const int sent = avcodec_send_packet(session->ctx, pkt);
    // The decoder keeps its own reference to the data it accepted, so ours can go whether or not
    // the send worked.
    av_packet_unref(pkt);
    if (sent < 0)
        return;
    AVFrame *pic = session->picture;
    // Drains every picture that is ready, which also makes room for the next packet. Needing more
    // input and a decoding error both end the loop.
    while (avcodec_receive_frame(session->ctx, pic) == 0) {
        const int w = pic->width;
        const int h = pic->height;
        bool delivered = false;
        // Only this format matches I420 plane for plane. Others, and a failed clone, fall through
        // to the BGRA conversion.
        if (onPicture && pic->format == AV_PIX_FMT_YUV420P && pic->buf[0]) {
            // A reference keeps the decoder's buffer for as long as the frame lives.
            if (AVFrame *ref = av_frame_clone(pic)) {
                std::shared_ptr<AVFrame> owner(ref, [](AVFrame *f) { av_frame_free(&f); });
                onPicture(Frame::wrap(Frame::Format::I420, w, h, {ref->data[0], ref->data[1], ref->data[2]},
                                      {ref->linesize[0], ref->linesize[1], ref->linesize[2]}, owner));
                delivered = true;
            }
            // With no pixel buffer callback the BGRA copy is not needed, so the conversion is
            // skipped.
            if (delivered && !onPixelBuffer) {
                av_frame_unref(pic);
                continue;
            }
        }
        // Returns the same context while size and format hold, otherwise frees it and makes
        // another, so the result must be stored back.
        session->sws = sws_getCachedContext(session->sws, w, h, AVPixelFormat(pic->format), w, h,
                                            AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        auto frame = BgraFrames::allocate(w, h);
        if (session->sws && frame) {
            uint8_t *dst[4] = {frame->mutablePlane(0), nullptr, nullptr, nullptr};
            int dstStride[4] = {frame->stride(0), 0, 0, 0};
            sws_scale(session->sws, pic->data, pic->linesize, 0, h, dst, dstStride);
            if (onPixelBuffer)
                onPixelBuffer(frame);
            // Skipped when the planes were already delivered, so onPicture gets each picture once.
            // Otherwise both callbacks share this one frame.
            if (onPicture && !delivered)
                onPicture(frame);
        }
        av_frame_unref(pic);
    }
}
