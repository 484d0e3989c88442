#pragma once
// The look every window of the application shares: Fusion in the dark palette, with the
// application's tooltip delay and check boxes whose marks stand out from the dark ground.

#include <QPalette>
#include <QStyle>

namespace Tarrow::App::Theme {

// A new style object; the caller (usually the application) owns it.
QStyle* NewStyle();
QPalette Palette();

}  // namespace Tarrow::App::Theme
