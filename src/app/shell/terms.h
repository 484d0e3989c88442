#pragma once
// The terms of use: the acceptance record "accepted.txt" in the data folder, the embedded
// terms and notices texts, and the terms window that the start-up waits on.

#include <QString>
#include <QWidget>

#include <functional>

class QCheckBox;

namespace Tarrow::App {

class Button;

// The terms window: one top-level window of its own, without an owner. Closed fires whenever
// it closes, whichever way it was closed.
class TermsWindow : public QWidget {
    Q_OBJECT
public:
    explicit TermsWindow(QWidget* parent = nullptr);

    QCheckBox* AcceptBox = nullptr;
    Button* NoticesButton = nullptr;
    Button* DeclineButton = nullptr;
    Button* AcceptButton = nullptr;

signals:
    void Closed();

protected:
    void closeEvent(QCloseEvent* e) override;
};

namespace Terms {

// The one terms version: the record's first line and the window's subtitle.
inline constexpr const char* kVersion = "1.0";

// Whether this account has accepted the current terms version; false on any failure.
bool Accepted();
// Writes "accepted.txt" whole; every failure is swallowed (the gate then asks again next start).
void Record();
// The text of an embedded asset ("EULA.txt"), or "(could not load: <message>)".
QString Text(const QString& name);
// True when the terms are (or have just been) accepted; shows the terms window when needed and
// waits, without blocking the UI thread, until it has closed.
bool Gate();
// Builds the terms window, not yet shown; the caller owns it. choice receives the user's answer.
TermsWindow* BuildDialog(std::function<void(bool)> choice);

}  // namespace Terms

}  // namespace Tarrow::App
