#pragma once
#include <functional>

// What the status-bar menu asks of the controller. app/main.cpp fills these
// with calls on the live controller; an empty slot (or a controller that is
// gone) makes its row do nothing.
struct ShellCommands
{
    std::function<void()> captureFrame;
    std::function<void()> toggleAutoSave;
    std::function<void()> openRecordings;
    std::function<void()> openImages;
    std::function<void()> openAudioEvents;
};
