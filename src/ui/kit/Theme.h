#pragma once
#include <QColor>

namespace theme_detail {
inline QColor rgb(double r, double g, double b, double a = 1.0)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}
} // namespace theme_detail

// The console's palette, fonts, sizes and animation timings.
class Theme final
{
public:
    Theme() = delete;

    inline static const QColor dim = theme_detail::rgb(0.494, 0.596, 0.514);
    inline static const QColor text = theme_detail::rgb(0.949, 1.0, 0.937);
    inline static const QColor accent = theme_detail::rgb(0.451, 1.0, 0.255);
    inline static const QColor amber = theme_detail::rgb(1.0, 0.741, 0.169);
    inline static const QColor red = theme_detail::rgb(1.0, 0.322, 0.29);
};
