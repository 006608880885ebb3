#pragma once

class Clock;
class Delay;
class Places;
class Defaults;
class KeepAwake;
class LoginLaunch;
class NotificationBus;
class CameraBackend;
class MdnsBrowser;
class FileReveal;
class MediaAccess;
class VisionBackend;
class AudioOutput;
class SpeechSynth;

// The services the engine needs from the machine, built once in main() (or by
// a test) and handed to the controller. Later services join as further
// members; a null member means the capability is absent on this machine.
struct Platform
{
    Clock *clock = nullptr;
    Delay *delay = nullptr;
    Places *places = nullptr;
    Defaults *defaults = nullptr;
    KeepAwake *keepAwake = nullptr;
    LoginLaunch *loginLaunch = nullptr;
    NotificationBus *notifications = nullptr;
    CameraBackend *cameras = nullptr;
    MdnsBrowser *mdns = nullptr;
    FileReveal *fileReveal = nullptr;
    MediaAccess *access = nullptr;
    VisionBackend *vision = nullptr; // image analysis of the scene scan
    AudioOutput *audio = nullptr;
    SpeechSynth *speech = nullptr;
};
