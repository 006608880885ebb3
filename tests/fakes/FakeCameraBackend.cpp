/*
 * Plays cameras from a script instead of hardware. The backend hands each new session the script
 * stored for its camera, and the session then starts, fails or hangs as told, counting its starts
 * and stops for the tests.
 */
#include "fakes/FakeCameraBackend.h"
#include <cstring>

bool FakeCameraSession::addAudio(const AudioDevice &microphone)
{
    if (script.refuseAudio)
        return false;
    audioDevice = microphone;
    return true;
}

void FakeCameraSession::start()
{
    ++starts;
    switch (script.start) {
    case Start::runs:
        active = true;
        emit activeChanged(true);
        break;
    case Start::fails: emit errorOccurred(script.startError); break;
    case Start::hangs: break;
    }
}

void FakeCameraSession::stop()
{
    ++stops;
    // Only a running session reports a change, but the call is counted either way.
    if (active) {
        active = false;
        emit activeChanged(false);
    }
}

std::unique_ptr<CameraSession> FakeCameraBackend::openSession(const QString &cameraId, QString *error)
{
    if (openErrors.contains(cameraId)) {
        *error = openErrors.value(cameraId);
        return nullptr;
    }
    auto session = std::make_unique<FakeCameraSession>(scripts.value(cameraId));
    // The caller owns the session; this plain pointer lets a test reach it and is valid only while
    // the caller keeps it.
    sessions.insert(cameraId, session.get());
    return session;
}

void FakeCameraBackend::plug(const CameraDevice &device)
{
    cameraList.append(device);
    emit cameraConnected(device);
}

void FakeCameraBackend::unplug(const QString &id)
{
    for (int i = 0; i < cameraList.size(); ++i) {
        if (cameraList[i].id == id) {
            const CameraDevice gone = cameraList.takeAt(i);
            emit cameraDisconnected(gone);
            return;
        }
    }
}

QVideoFrame makeVideoFrame(QVideoFrameFormat::PixelFormat format, QSize size, uint8_t level)
{
    QVideoFrame frame(QVideoFrameFormat(size, format));
    if (!frame.map(QVideoFrame::WriteOnly))
        return {};
    // For YUV formats the first plane is luma, and 128 in the others means no colour, so the frame
    // is an even gray.
    for (int i = 0; i < frame.planeCount(); ++i)
        std::memset(frame.bits(i), i == 0 ? level : 128, size_t(frame.mappedBytes(i)));
    frame.unmap();
    return frame;
}
