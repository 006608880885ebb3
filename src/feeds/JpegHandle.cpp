#include "feeds/JpegHandle.h"
#include <turbojpeg.h>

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
    lastWarning = false;
}

void JpegHandle::fail()
{
    spoiled = true;
    lastWarning = handle && tjGetErrorCode(handle) == TJERR_WARNING;
}
