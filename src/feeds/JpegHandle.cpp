#include "feeds/JpegHandle.h"
#include <cctype>
#include <cstring>
#include <string_view>
#include <turbojpeg.h>

namespace {
// libjpeg's warnings, as it words them; a number in them stands where the
// pattern has a conversion. Within one call libjpeg reports its first
// warning and its fatal error, each replacing the last message: a message
// that is one of these means the call ended on warnings alone. A warning
// missing here makes a readable picture count as failed, never the reverse.
constexpr const char *warnings[] = {
    "Unknown Adobe color transform code %d",
    "Corrupt JPEG data: bad arithmetic code",
    "Inconsistent progression sequence for component %d coefficient %d",
    "Corrupt JPEG data: %u extraneous bytes before marker 0x%02x",
    "Corrupt JPEG data: premature end of data segment",
    "Corrupt JPEG data: bad Huffman code",
    "Warning: unknown JFIF revision number %d.%02d",
    "Premature end of JPEG file",
    "Corrupt JPEG data: found marker 0x%02x instead of RST%d",
    "Invalid SOS parameters for sequential JPEG",
    "Application transferred too many scanlines",
    "Corrupt JPEG data: bad ICC marker",
};

// Whether `text` is `pattern` with each conversion replaced by a number.
bool matches(std::string_view text, std::string_view pattern)
{
    size_t t = 0;
    for (size_t p = 0; p < pattern.size(); ++p) {
        if (pattern[p] == '%') {
            while (p < pattern.size() && !std::strchr("duxs", pattern[p]))
                ++p;
            const size_t start = t;
            while (t < text.size() && std::isxdigit(static_cast<unsigned char>(text[t])))
                ++t;
            if (t == start)
                return false;
            continue;
        }
        if (t >= text.size() || text[t] != pattern[p])
            return false;
        ++t;
    }
    return t == text.size();
}

bool isWarning(const char *message)
{
    if (!message)
        return false;
    for (const char *w : warnings)
        if (matches(message, w))
            return true;
    return false;
}
} // namespace

JpegHandle::~JpegHandle() { reset(); }

void JpegHandle::reset()
{
    if (handle)
        tjDestroy(handle);
    handle = nullptr;
    spoiled = false;
}

void JpegHandle::renew()
{
    reset();
    switch (kind) {
    case Kind::compress: handle = tjInitCompress(); break;
    case Kind::decompress: handle = tjInitDecompress(); break;
    case Kind::transform: handle = tjInitTransform(); break;
    }
    onlyWarned = false;
}

void JpegHandle::fail()
{
    spoiled = true;
    onlyWarned = handle && tjGetErrorCode(handle) == TJERR_WARNING && isWarning(tjGetErrorStr2(handle));
}
