#include "feeds/JpegHandle.h"
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <turbojpeg.h>

// libjpeg's messages and their codes, from the installed library's own
// table: its warnings are those whose code starts JWRN_.
extern "C" {
#include <jpeglib.h>
}

namespace {
struct Message
{
    std::string_view code;
    const char *text;
};
// The version and copyright texts come from a header the library keeps to itself.
#define JVERSION ""
#define JCOPYRIGHT_SHORT ""
constexpr Message messages[] = {
#define JMESSAGE(code, string) {#code, string},
#include <jerror.h>
};
#undef JVERSION
#undef JCOPYRIGHT_SHORT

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

// Within one call libjpeg reports its first warning and its fatal error,
// each replacing the last message: a message that is a warning means the
// call ended on warnings alone. A number in the message stands where the
// pattern has a conversion.
bool isWarning(const char *message)
{
    if (!message)
        return false;
    for (const Message &m : messages)
        if (m.code.starts_with("JWRN_") && matches(message, m.text))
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
