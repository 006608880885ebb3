#include "ui/screens/AddCameraSheetModel.h"
#include "feeds/UrlText.h"
#include "ui/kit/Theme.h"

bool AddCameraSheetModel::urlIsValid(const QString &urlString)
{
    return !feedUrlProblem(urlString).has_value();
}

QString AddCameraSheetModel::addTooltip(bool valid)
{
    return valid ? QStringLiteral("Link this stream")
                 : QStringLiteral("Enter a full stream URL, e.g. http://192.168.1.20:8080/video");
}

QString AddCameraSheetModel::wifiHint(const std::optional<QString> &ssid)
{
    if (ssid && !ssid->isEmpty())
        return QStringLiteral("THE PHONE MUST BE ON THE WI-FI NAMED \"%1\" — THE ONE THIS COMPUTER IS ON.").arg(*ssid);
    return QStringLiteral("THE PHONE MUST BE ON THE SAME WI-FI NETWORK AS THIS COMPUTER.");
}

AddCameraSheetModel::Status AddCameraSheetModel::status(const DeviceManager &manager)
{
    Status s;
    const std::optional<QString> text = manager.discoveryStatus();
    s.visible = text && manager.discoveredHosts().isEmpty() && !manager.discoveringHosts();
    if (!s.visible)
        return s;
    s.text = *text;
    s.colour = s.text.startsWith(QLatin1String("NO HOSTS")) ? Theme::amber : Theme::dim;
    return s;
}

QString AddCameraSheetModel::discoverText(bool discovering)
{
    return discovering ? QStringLiteral("SCANNING…") : QStringLiteral("⌖ DISCOVER HOSTS ON WI-FI");
}

QString AddCameraSheetModel::hostDetail(const DiscoveredHost &host)
{
    QString line = host.url + QStringLiteral(" · ") + host.via;
    if (!host.reachable)
        line += QStringLiteral(" · STREAM NOT UP YET");
    return line;
}

QString AddCameraSheetModel::connectTooltip(bool reachable)
{
    return reachable ? QStringLiteral("Link this stream now")
                     : QStringLiteral("Stream isn't answering yet — it will connect automatically once Prism is up");
}

QString AddCameraSheetModel::pairChip(const std::optional<QString> &code)
{
    return code && !code->isEmpty() ? *code : QStringLiteral("PAIRING UNAVAILABLE");
}

QString AddCameraSheetModel::pairSteps(bool hasCode)
{
    if (hasCode)
        return QStringLiteral("1. OPEN THE PRISM APP ON THE PHONE\n"
                              "2. TYPE THIS CODE INTO IT — ONE TIME ONLY\n"
                              "3. THE CAMERA APPEARS HERE BY ITSELF");
    return QStringLiteral("1. START THE STREAM IN THE PRISM APP ON THE PHONE\n"
                          "2. ENTER ITS ADDRESS IN MJPEG STREAM URL BELOW\n"
                          "3. PRESS CLOUD LINK — OR USE DISCOVER HOSTS ON WI-FI");
}
