#pragma once
#include "feeds/Frame.h"
#include "feeds/FramePool.h"
#include "feeds/FrameScaler.h"
#include "feeds/JpegBudget.h"
#include "feeds/JpegHandle.h"
#include <QByteArrayView>
#include <QSize>
#include <memory>
#include <optional>
#include <vector>

// Decodes one JPEG of a network stream to a BGRA frame from the feed's pool,
// scaled down by the decoder itself: only as large as `need` asks (see
// DecodeSize), and never with a side above maxSide. One per stream thread;
// not thread-safe.
class StreamJpegDecoder
{
public:
    static constexpr int maxSide = 2560;

    explicit StreamJpegDecoder(std::shared_ptr<FramePool> pool = FramePool::create());
    StreamJpegDecoder(const StreamJpegDecoder &) = delete;
    StreamJpegDecoder &operator=(const StreamJpegDecoder &) = delete;

    // The picture's header, read once (see JpegBudget) and handed to the
    // decodes below; nothing for bytes that do not parse or are over the
    // decode budget.
    std::optional<JpegBudget::Header> readHeader(QByteArrayView jpeg);
    // Null for bytes that do not decode or are over the decode budget,
    // refused from the header alone. An empty need decodes at full size.
    // `into`: a pool other than the decoder's for the frame.
    FramePtr decode(QByteArrayView jpeg, const JpegBudget::Header &header, QSize need = {},
                    FramePool *into = nullptr);
    // The same, reading the header first.
    FramePtr decode(QByteArrayView jpeg, QSize need = {});
    // The picture's own planes at full size, without the colour conversion
    // (for a picture that is only scaled down afterwards), in a buffer the
    // next call reuses. Nothing for bytes that do not decode, grey or 4:1:1
    // pictures, or sides above maxSide. `scansRead`, when given, tells
    // whether the decoder read the scans (a failure after that is the
    // picture's, not a reason to try another decode of it).
    std::optional<FrameScaler::Planes> decodePlanes(QByteArrayView jpeg, const JpegBudget::Header &header,
                                                    bool *scansRead = nullptr);
    std::optional<FrameScaler::Planes> decodePlanes(QByteArrayView jpeg);
    // The size of the last image's header (before any scaling).
    QSize sourceSize() const { return source; }
    const std::shared_ptr<FramePool> &framePool() const { return pool; }
    // A new connection starts with a fresh decoder.
    void restart();

private:
    JpegHandle handle{JpegHandle::Kind::decompress};
    std::shared_ptr<FramePool> pool;
    QSize source;
    std::vector<uint8_t> planes;
};
