#pragma once
// Every modal dialog of the window, built in code on one frame. A call builds its dialog, shows
// it modally over the owner, waits until the window has closed and then reads the answer that
// the buttons left; closing with the close box leaves the answer as it was created. Nothing is
// kept between calls. Every text passed in or returned is UTF-8.

#include "app/shell/widgets.h"

#include <QColor>
#include <QDialog>
#include <QLineEdit>
#include <QUrl>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Tarrow::App::Dialogs {

// ---- The frame and its building blocks ----

// A fixed-size window over owner (centred on it when shown), background Ui::Bg, whose body is
// a box with padding 24 around content. Built, not shown; the caller runs and deletes it.
QDialog* Shell(QWidget* owner, std::string_view title, QWidget* content, int width, int height);
// A one-line text box with a watermark and an initial text.
QLineEdit* Field(std::string_view watermark, std::string_view text);
// A wrapping monospace text block; Ui::Muted when no brush is given.
TextBlock* Wrap(std::string_view text, double size, const std::optional<QColor>& brush = std::nullopt);

// ---- Message dialogs ----

// A message with "OK"; returns once the window has closed.
void Say(QWidget* owner, std::string_view title, std::string_view message);
// One text field with "Export" and "Cancel": the trimmed text, or nothing when the user
// cancelled, closed the window or left the field blank.
std::optional<std::string> Ask(QWidget* owner, std::string_view title, std::string_view explanation,
                               std::string_view hint, std::string_view watermark);
// True only when the affirmative button was pressed.
bool Confirm(QWidget* owner, std::string_view title, std::string_view message, std::string_view yes,
             std::string_view no);
// One of choices, exactly as given; nothing when cancelled, closed or when choices is empty.
std::optional<std::string> Choose(QWidget* owner, std::string_view title, std::string_view message,
                                  const std::vector<std::string>& choices);

// ---- The system's default handler ----

// Hands an absolute path of an existing file or folder, or a checked https address, to the
// system's default handler. Anything else is ignored, and so is every failure.
void Open(std::string_view target);

// What Open hands its checked address to; tests replace it so that no program starts. An empty
// function restores the system handler. Returns the one it replaces.
using Opener = std::function<void(const QUrl&)>;
Opener SetOpenerForTests(Opener opener);

}  // namespace Tarrow::App::Dialogs
