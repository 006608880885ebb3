#include "feeds/UrlText.h"

QString redactedURL(const QUrl &url)
{
    return url.adjusted(QUrl::RemoveUserInfo).toDisplayString();
}
