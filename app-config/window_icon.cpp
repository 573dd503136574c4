#include "app-config/window_icon.h"

#include <algorithm>
#include <cmath>

namespace tervak::app_config {

namespace {

struct Colour {
    double red, green, blue;
};

// Coverage of a pixel by a shape whose signed distance (negative inside) is
// `distance`: a one-pixel ramp gives smooth edges without supersampling.
double coverage(double distance) { return std::clamp(0.5 - distance, 0.0, 1.0); }

// Signed distance to a square of half-size `half` with corners of `radius`,
// centred on the icon.
double rounded_square(double x, double y, double half, double radius)
{
    double const qx = std::abs(x) - (half - radius);
    double const qy = std::abs(y) - (half - radius);
    double const outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
    return outside + std::min(std::max(qx, qy), 0.0) - radius;
}

// Signed distance to a diamond (a square turned by 45°) of half-diagonal `half`.
double diamond(double x, double y, double half)
{
    return (std::abs(x) + std::abs(y) - half) / std::sqrt(2.0);
}

Colour mix(Colour a, Colour b, double t)
{
    return { a.red + (b.red - a.red) * t, a.green + (b.green - a.green) * t, a.blue + (b.blue - a.blue) * t };
}

std::uint8_t channel(double value)
{
    return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255));
}

} // namespace

std::vector<std::uint8_t> default_window_icon_rgba()
{
    constexpr int size = window_icon_size;
    constexpr Colour top { 0.16, 0.25, 0.42 };
    constexpr Colour bottom { 0.06, 0.09, 0.18 };
    constexpr Colour mark { 0.93, 0.80, 0.52 };
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size) * size * 4);
    for (int row = 0; row < size; ++row) {
        for (int column = 0; column < size; ++column) {
            double const x = column + 0.5 - size / 2.0;
            double const y = row + 0.5 - size / 2.0;
            double const body = coverage(rounded_square(x, y, 120, 44));
            // A gold diamond with a hollow centre: a plain, neutral mark.
            double const ring = std::min(coverage(diamond(x, y, 74)), 1.0 - coverage(diamond(x, y, 42)));
            Colour const background = mix(top, bottom, (row + 0.5) / size);
            Colour const colour = mix(background, mark, ring);
            auto* pixel
                = &pixels[(static_cast<std::size_t>(row) * size + static_cast<std::size_t>(column)) * 4];
            pixel[0] = channel(colour.red);
            pixel[1] = channel(colour.green);
            pixel[2] = channel(colour.blue);
            pixel[3] = channel(body);
        }
    }
    return pixels;
}

} // namespace tervak::app_config
