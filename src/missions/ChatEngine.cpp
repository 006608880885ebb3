#include "missions/ChatEngine.h"
#include "core/DeviceManager.h"

ChatEngine::ChatEngine(const Platform &platform, QObject *parent) : QObject(parent), platform(platform) {}
