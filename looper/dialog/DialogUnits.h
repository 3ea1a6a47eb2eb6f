// Dialog units to pixels for the 9 pt dialog font: a base of 7 x 15 pixels at 96 dpi, so
// one horizontal unit is 7 / 4 = 1.75 px and one vertical unit 15 / 8 = 1.875 px.
#pragma once

#include <QRect>
#include <QSize>
#include <QtMath>

namespace DialogUnits
{
constexpr double X = 1.75;
constexpr double Y = 1.875;

inline int x(int units)
{
    return qRound(units * X);
}
inline int y(int units)
{
    return qRound(units * Y);
}
inline QRect rect(int left, int top, int width, int height)
{
    return QRect(x(left), y(top), x(width), y(height));
}
inline QSize size(int width, int height)
{
    return QSize(x(width), y(height));
}
} // namespace DialogUnits
