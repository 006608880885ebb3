#include "feeds/DecodeSize.h"
#include <algorithm>
#include <cmath>

QSize DecodeSize::need(QSize shown, double zoom, bool fullHeld, bool measured)
{
    if (fullHeld)
        return {};
    // A zoomed view magnifies a crop: its pixels come from a larger picture.
    const double z = std::clamp(zoom, 1.0, 8.0);
    const QSize view = shown.isEmpty() ? idleNeed : QSize(int(std::ceil(shown.width() * z)), int(std::ceil(shown.height() * z)));
    return measured ? measureNeed.expandedTo(view) : view;
}

QSize DecodeSize::scaled(QSize source, Factor f)
{
    const auto side = [f](int v) { return int((int64_t(v) * f.num + f.denom - 1) / f.denom); };
    return {side(source.width()), side(source.height())};
}

DecodeSize::Factor DecodeSize::jpegFactor(QSize source, QSize need)
{
    if (need.isEmpty() || source.isEmpty())
        return {};
    for (int denom : {8, 4, 2}) {
        const QSize s = scaled(source, {1, denom});
        if (s.width() >= need.width() && s.height() >= need.height())
            return {1, denom};
    }
    return {};
}

QSize DecodeSize::shownAt(QSize picture, QSize view, double zoom, bool fill)
{
    if (picture.isEmpty() || view.isEmpty())
        return picture;
    const double a = double(picture.width()) / picture.height();
    const bool wide = double(view.width()) / view.height() >= a;
    const double z = std::clamp(zoom, 1.0, 8.0);
    // The same geometry the view lays the picture out with: the full width
    // when filling a wider view or fitting a narrower one, else the height.
    const double w = fill == wide ? view.width() : view.height() * a;
    const double h = fill == wide ? view.width() / a : view.height();
    const QSize out(std::max(1, int(std::ceil(w * z - 1e-6))), std::max(1, int(std::ceil(h * z - 1e-6))));
    if (out.width() >= picture.width() || out.height() >= picture.height())
        return picture;
    return out;
}

QSize DecodeSize::cover(QSize source, QSize need)
{
    if (need.isEmpty() || source.isEmpty())
        return source;
    const double s = std::max(double(need.width()) / source.width(), double(need.height()) / source.height());
    if (s >= 1)
        return source;
    const auto side = [s](int v) {
        const int out = std::max(1, int(std::ceil(v * s - 1e-6)));
        // Chroma of 4:2:0 pictures pairs pixels: keep even sides even.
        return v % 2 == 0 ? std::min(v, (out + 1) & ~1) : out;
    };
    return {side(source.width()), side(source.height())};
}
