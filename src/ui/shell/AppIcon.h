#pragma once
#include <QIcon>
#include <QPixmap>

// The application's icon, drawn: a dark tile with a green lens.
namespace AppIcon {

QPixmap pixmap(int px);
QIcon icon();

} // namespace AppIcon
