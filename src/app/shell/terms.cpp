/*
 * Holds the start-up until the terms of use are accepted. Gate first compares the first line of
 * the stored record with the current version, and only when they differ does it build the terms
 * window and run a local event loop until that window reports that it has closed. The window's
 * buttons pass the answer back through a callback. Accepting also writes the record that the next
 * start reads, while declining or just closing writes nothing. If writing fails, the acceptance
 * still counts for the current run.
 */
#include "app/shell/terms.h"

#include "app/shell/ui.h"
#include "app/shell/widgets.h"

#include "core/base/clock.h"
#include "core/base/culture.h"
#include "core/base/files.h"
#include "core/base/folder_lock.h"
#include "core/base/format.h"
#include "core/base/identity.h"
#include "core/base/sha256.h"
#include "core/base/text.h"
#include "core/store/paths.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QEventLoop>
#include <QFile>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <exception>
#include <memory>
#include <string>
#include <string_view>

namespace Tarrow::App {

namespace {

// Toggles a check box when the text block beside it is clicked.
class ToggleOnClick : public QObject {
public:
    // The filter's parent controls its lifetime, while the box is only borrowed and must live as
    // long as clicks can arrive.
    ToggleOnClick(QCheckBox* box, QObject* parent) : QObject(parent), box_(box) {}
    // Acts on the release of the left button and returns true, which stops the event there.
    // Everything else goes to the base filter and on to the text block as usual.
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
            // toggle() emits stateChanged like a direct click on the box, so whatever listens to
            // the box needs no second path for the text.
            box_->toggle();
            return true;
        }
        return QObject::eventFilter(watched, e);
    }

private:
    QCheckBox* box_;
};

constexpr const char* kRecordName = "accepted.txt";

// The path used for reading. Record joins the name to the folder that EnsureData returns instead.
std::string RecordPath() {
    return Core::Paths::Join(Core::Paths::Data(), kRecordName);
}

// A font of the given family list and size in device-independent pixels, as TextBlock sets it.
QFont FontOf(const QStringList& families, double size) {
    QFont f;
    f.setFamilies(families);
    // Points are 1/72 inch and these pixels 1/96 inch, so 12 becomes 9 points and 11 becomes 8.25.
    // The fraction is why the size is set as a floating-point value.
    f.setPointSizeF(size * 72.0 / 96.0);
    return f;
}

// The Window role supplies the colour, and auto-fill makes Qt paint a widget's background with it,
// so the two are set together.
void PaintBackground(QWidget* w, const QColor& color) {
    QPalette p = w->palette();
    p.setColor(QPalette::Window, color);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

// A read-only, wrapping text box: the border and padding live on the box around it, so the
// scroll bar sits inside the padding.
Box* ReadOnlyText(const QString& text, double size, const QString& name) {
    auto* edit = new QPlainTextEdit;
    edit->setObjectName(name);
    edit->setReadOnly(true);
    edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setFrameShape(QFrame::NoFrame);
    // Removes the document's own inset, leaving the surrounding box's padding of 14 as the only
    // gap around the text.
    edit->document()->setDocumentMargin(0);
    edit->setFont(FontOf(Ui::Mono(), size));
    QPalette p = edit->palette();
    p.setColor(QPalette::Base, Ui::Card);
    p.setColor(QPalette::Text, Ui::Ink);
    edit->setPalette(p);
    edit->setPlainText(text);
    auto* box = new Box;
    box->SetBackground(Ui::Card)->SetBorder(Ui::Line, 1)->SetPadding(14);
    box->SetChild(edit);
    return box;
}

// If the asset cannot be read, the dialog still opens and shows the message that Terms::Text
// returns in its place.
void ShowNotices(QWidget* owner) {
    auto* dialog = new QDialog(owner);
    dialog->setObjectName("noticesWindow");
    // open() returns at once, so the dialog has to live on the heap and delete itself when closed.
    // The owner is its parent and would delete it earlier if it went away first.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Third-party notices"));
    PaintBackground(dialog, Ui::Bg);
    auto* frame = new Box;
    frame->SetPadding(20);
    frame->SetChild(ReadOnlyText(Terms::Text("THIRD-PARTY-NOTICES.txt"), 11, "noticesText"));
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame);
    // Centres the dialog over the owner. Over the 760 by 720 terms window it starts 20 pixels
    // further right and 40 further down.
    dialog->setGeometry(
        QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, QSize(720, 640), owner->geometry()));
    // Window-modal: the terms window takes no input meanwhile, but nothing waits for it.
    dialog->open();
}

}  // namespace

TermsWindow::TermsWindow(QWidget* parent) : QWidget(parent, Qt::Window) {}

// The base class decides first whether the close goes ahead, and a refused close sends no signal.
// Closed is emitted while close() is still running, which matters to whoever reacts to it.
void TermsWindow::closeEvent(QCloseEvent* e) {
    QWidget::closeEvent(e);
    if (e->isAccepted()) emit Closed();
}

namespace Terms {

// Only the first line counts; the time and digest below it are not compared. A record starting
// with "1.0" matches version "1.0", and changing kVersion makes older records fail, so the terms
// are asked again.
bool Accepted() {
    try {
        const std::string text = Core::Text::DecodeWithBom(Core::Files::ReadAll(RecordPath()));
        // Without a line break find_first_of returns npos and the whole text is taken, and an
        // empty file gives an empty line that does not match. The view points into text, so it
        // must not outlive it.
        const std::string_view first = std::string_view(text).substr(0, text.find_first_of("\r\n"));
        return Core::Text::Trim(first) == kVersion;
    } catch (const std::exception&) {
        return false;
    }
}

void Record() {
    try {
        // The digest first: without an identity nothing is written at all.
        const std::string digest = Core::Sha256Hex(Core::Identity::Machine());
        // The quoted Z is written literally and marks the time as UTC, matching the clock it is
        // taken from.
        const std::string when =
            Core::Format::Date(Core::Clock::UtcNow(), "yyyy-MM-dd HH:mm:ss'Z'", Core::Culture::Invariant());
        // The folder is obtained before the lock, which is taken on that folder.
        const std::string folder = Core::Paths::EnsureData();
        // The version has to stay on the first line because Accepted reads only that one. The
        // machine identity is written only as its SHA-256 digest.
        const std::string content = std::string(kVersion) + "\n" + when + "\n" + digest + "\n";
        // Held until the end of the try block, so the replacement below happens under the lock.
        const Core::Files::FolderLock lock(folder);
        Core::Files::ReplaceWhole(Core::Paths::Join(folder, kRecordName), content);
    } catch (const std::exception&) {
        // Accepted for this run only; the gate asks again at the next start.
    }
}

// The name is looked up in the Qt resources under ":/". Failures come back as text to display, so
// callers cannot tell them from content by type.
QString Text(const QString& name) {
    QFile file(QStringLiteral(":/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("(could not load: ") + file.errorString() + ")";
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it could read and signals trouble only through error(), so without
    // this check a cut-off text would be shown as complete.
    if (file.error() != QFileDevice::NoError)
        return QStringLiteral("(could not load: ") + file.errorString() + ")";
    return Ui::Q(
        Core::Text::DecodeWithBom(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()))));
}

// The answer starts as false and only the Accept button sets it to true, so closing the window
// from its title bar counts as declining.
bool Gate() {
    if (Accepted()) return true;
    bool choice = false;
    // The callback refers to the local choice, which is declared earlier and therefore outlives
    // the window.
    std::unique_ptr<TermsWindow> window(BuildDialog([&choice](bool accepted) { choice = accepted; }));
    QEventLoop loop;
    // Queued, so the quit is delivered by the loop after the close event has finished. It also
    // cannot be lost by arriving before exec(), where a direct quit() would have no effect.
    QObject::connect(window.get(), &TermsWindow::Closed, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    window->show();
    loop.exec();
    return choice;
}

// Both button handlers keep their own copy of choice, which may be empty. The window is the
// context object of those connections, so they end with it.
TermsWindow* BuildDialog(std::function<void(bool)> choice) {
    auto* w = new TermsWindow;
    w->setObjectName("termsWindow");
    w->setWindowTitle(QStringLiteral("Orvane Desk — terms of use"));
    // CustomizeWindowHint drops the default title bar controls and leaves those listed. Maximize
    // is absent, in keeping with the fixed size.
    w->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                      Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    w->setFixedSize(760, 720);
    PaintBackground(w, Ui::Bg);

    auto* grid = new QGridLayout(w);
    grid->setContentsMargins(24, 24, 24, 24);
    grid->setSpacing(0);

    auto* product = Ui::T(QStringLiteral("Orvane Desk"), 26, Ui::White, 600, Ui::Serif());
    product->setObjectName("termsProduct");
    auto* subtitle = Ui::T(QStringLiteral("Terms of use  ·  version ") + kVersion, 11, Ui::Muted, 400);
    subtitle->setObjectName("termsSubtitle");
    grid->addWidget(Ui::Col(3, {product, subtitle}), 0, 0);

    Box* rule = Ui::Hairline(2, Ui::Olive);
    rule->setObjectName("termsRule");
    rule->SetMargin({0, 14, 0, 14});
    // The margins count towards the fixed height, so the 2-pixel line needs 30 in all; with the
    // height of 2 set by Hairline the margins would leave it no room.
    rule->setFixedHeight(2 + 14 + 14);
    grid->addWidget(rule, 1, 0);

    grid->addWidget(ReadOnlyText(Text("EULA.txt"), 12, "termsText"), 2, 0);
    // The terms text takes all the height the other rows leave over.
    grid->setRowStretch(2, 1);

    auto* privacy =
        Ui::T(QStringLiteral("Everything you measure stays on this machine. Nothing about your sites is "
                             "uploaded anywhere, and there is no telemetry. Section 3 says so in full."),
              11, Ui::Dim);
    privacy->setObjectName("termsPrivacy");
    privacy->setWordWrap(true);
    privacy->SetMargin({0, 12, 0, 12});
    grid->addWidget(privacy, 3, 0);

    // The box's text is a wrapping text block beside it, so that on a narrow font the line
    // breaks instead of squeezing the buttons; a click on the text toggles the box.
    const QString acceptText = QStringLiteral("I have read and accept these terms");
    w->AcceptBox = new QCheckBox;
    w->AcceptBox->setObjectName("termsAcceptBox");
    w->AcceptBox->setAccessibleName(acceptText);
    auto* acceptLabel = Ui::T(acceptText, 12, Ui::Ink);
    acceptLabel->setObjectName("termsAcceptText");
    acceptLabel->setWordWrap(true);
    acceptLabel->installEventFilter(new ToggleOnClick(w->AcceptBox, acceptLabel));
    auto* acceptRow = new QHBoxLayout;
    acceptRow->setContentsMargins(0, 0, 8, 0);
    acceptRow->setSpacing(6);
    acceptRow->addWidget(w->AcceptBox, 0, Qt::AlignVCenter);
    acceptRow->addWidget(acceptLabel, 1, Qt::AlignVCenter);
    w->NoticesButton = Ui::Link(QStringLiteral("third-party notices"));
    w->NoticesButton->setObjectName("termsNotices");
    w->DeclineButton = Ui::Ghost(QStringLiteral("Decline and quit"));
    w->DeclineButton->setObjectName("termsDecline");
    w->AcceptButton = Ui::Primary(QStringLiteral("Accept and continue"));
    w->AcceptButton->setObjectName("termsAccept");
    // stateChanged fires only on a change, so the initial unchecked state has to be applied by
    // hand.
    w->AcceptButton->setEnabled(false);

    auto* bottom = new QGridLayout;
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(0);
    bottom->addLayout(acceptRow, 0, 0);
    bottom->addWidget(Ui::Row({w->NoticesButton, w->DeclineButton, w->AcceptButton}), 0, 1, Qt::AlignRight);
    bottom->setColumnStretch(0, 1);
    grid->addLayout(bottom, 4, 0);

    QObject::connect(w->AcceptBox, &QCheckBox::stateChanged, w->AcceptButton,
                     [button = w->AcceptButton](int state) { button->setEnabled(state == Qt::Checked); });
    // The answer is handed over before the record is written, so a failed write does not undo it.
    // Closing comes last because it ends the wait in Gate.
    QObject::connect(w->AcceptButton, &QAbstractButton::clicked, w, [w, choice] {
        if (choice) choice(true);
        Record();
        w->close();
    });
    // Leaves no record, so the next Gate call shows the window again.
    QObject::connect(w->DeclineButton, &QAbstractButton::clicked, w, [w, choice] {
        if (choice) choice(false);
        w->close();
    });
    QObject::connect(w->NoticesButton, &QAbstractButton::clicked, w, [w] { ShowNotices(w); });

    // There may be no primary screen, and then the window system places the window. On an
    // available area of 1920 by 1040 at the origin, the window lands at 580, 160.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        w->setGeometry(
            QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, w->size(), screen->availableGeometry()));
    return w;
}

}  // namespace Terms

}  // namespace Tarrow::App
