// The dialog frame, its building blocks, the four message dialogs and the hand-off to the
// system's default handler.

#include "app/shell/dialogs.h"

#include "app/shell/dialog_parts.h"
#include "app/shell/ui.h"
#include "core/base/text.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QPalette>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace Tarrow::App::Dialogs {

using namespace Parts;

namespace {

// Whether the system accepted the URL is dropped here, so a caller of Open never learns that
// nothing came up.
void SystemOpen(const QUrl& url) {
    QDesktopServices::openUrl(url);
}

// One slot for the whole process, made on first use and handed out by reference: Open calls what
// it holds and SetOpenerForTests replaces it in place.
Opener& CurrentOpener() {
    static Opener opener = SystemOpen;
    return opener;
}

bool IsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool IsAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The short character list does most of the refusing: "@" of user information, "?" or "#" directly
// after the host, brackets and non-ASCII letters all fail here, and so does an empty host.
bool IsHost(std::string_view host) {
    return !host.empty() &&
           std::all_of(host.begin(), host.end(), [](char c) { return IsAlnum(c) || c == '.' || c == '-'; });
}

std::optional<int> Port(std::string_view digits) {
    // Five digits at most keeps the sum below at 99999 or less, so it cannot overflow an int
    // whatever length of text comes in.
    if (digits.empty() || digits.size() > 5) return std::nullopt;
    int port = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        // For "8443" the value grows 8, 84, 844, 8443. Leading zeros are accepted, so "00080"
        // gives 80.
        port = port * 10 + (c - '0');
    }
    // "0" and "70000" consist of digits only and get this far, but neither is a usable port
    // number.
    if (port < 1 || port > 65535) return std::nullopt;
    return port;
}

// An empty path, or one starting with "/" made only of path characters and %HH escapes.
bool IsEncodedPath(std::string_view path) {
    if (path.empty()) return true;
    if (path.front() != '/') return false;
    // "?", "#", the backslash, blanks and bytes outside ASCII are missing from this list, so a
    // path containing one is refused. "%" is missing too, because it is only valid with its two
    // digits.
    static constexpr std::string_view kPathChars = "-._~!$&'()*+,;=:@/";
    for (size_t i = 0; i < path.size(); ++i) {
        const char c = path[i];
        if (c == '%') {
            // Both digits must lie inside the text. In "/a%4" the sign is at 2 and the size is 4,
            // so 2 + 2 >= 4 refuses it; in "/%41" it is at 1 and 3 is still inside.
            if (i + 2 >= path.size() || !IsHex(path[i + 1]) || !IsHex(path[i + 2])) return false;
            // Steps over the two digits just checked; the loop's own increment then moves past the
            // second one.
            i += 2;
        } else if (!IsAlnum(c) && kPathChars.find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

// The address rebuilt from checked parts, or nothing when a part fails its check (no user
// information, query or fragment passes).
std::optional<QUrl> CheckedAddress(std::string_view text) {
    static constexpr std::string_view kScheme = "https://";
    // Only https gets through, in any letter case; plain http and other schemes end here.
    if (!Core::Text::StartsWithIgnoreCase(text, kScheme)) return std::nullopt;
    const std::string_view rest = text.substr(kScheme.size());
    const size_t slash = rest.find('/');
    const std::string_view authority = rest.substr(0, slash);
    const std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    const size_t colon = authority.find(':');
    const std::string_view host = authority.substr(0, colon);
    std::optional<int> port;
    // The assignment inside the condition is intended: once there is a colon, a valid port must
    // follow, so "example.org:" is refused. Without a colon the port stays empty and the URL
    // carries none.
    if (colon != std::string_view::npos && !(port = Port(authority.substr(colon + 1)))) return std::nullopt;
    if (!IsHost(host) || !IsEncodedPath(path)) return std::nullopt;
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    // Strict mode makes QUrl reject bad input instead of repairing it, and the validity check
    // below turns such a rejection into no address.
    url.setHost(Ui::Q(host), QUrl::StrictMode);
    if (port) url.setPort(*port);
    url.setPath(Ui::Q(path), QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    return url;
}

// An absolute path of a file or folder that exists.
std::optional<QUrl> LocalItem(std::string_view text) {
    // A view can hold a NUL in its middle, where a system call would stop reading and see a
    // shorter path than the one checked, so such text is refused outright.
    if (text.empty() || text.front() != '/' || text.find('\0') != std::string_view::npos) return std::nullopt;
    const QFileInfo info(Ui::Q(text));
    if (!info.exists()) return std::nullopt;
    return QUrl::fromLocalFile(info.absoluteFilePath());
}

}  // namespace

// Builds the frame without showing it; callers connect their buttons and then pass it to Run. They
// also replace the object name set here with their own, while the inner "dialogBody" name stays,
// and FilledShell looks the body up by it.
QDialog* Shell(QWidget* owner, std::string_view title, QWidget* content, int width, int height) {
    auto* dialog = new QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    dialog->setObjectName("dialog");
    dialog->setWindowTitle(Ui::Q(title));
    QPalette pal = dialog->palette();
    pal.setColor(QPalette::Window, Ui::Bg);
    dialog->setPalette(pal);
    dialog->setAutoFillBackground(true);
    dialog->setSizeGripEnabled(false);

    auto* body = new Box;
    body->setObjectName("dialogBody");
    body->SetPadding(24);
    // Stacked from the top; what does not fit the fixed frame is cut off, never scrolled.
    body->SetChild(content, Qt::AlignTop);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(body);

    // A negative size is raised to 0, and the fixed size means that the user cannot resize the
    // window to reach content that does not fit.
    dialog->setFixedSize(std::max(0, width), std::max(0, height));
    return dialog;
}

// The text is set as real content and the watermark as a placeholder, so the watermark never comes
// back from text().
QLineEdit* Field(std::string_view watermark, std::string_view text) {
    auto* field = new QLineEdit(Ui::Q(text));
    field->setPlaceholderText(Ui::Q(watermark));
    field->setFont(MonoFont(field->font(), 12));
    field->setStyleSheet(FieldSheet("QLineEdit", "6px 8px"));
    return field;
}

// Without a brush the text takes the muted colour. Word wrap lets a long message grow downwards
// instead of widening the frame.
TextBlock* Wrap(std::string_view text, double size, const std::optional<QColor>& brush) {
    TextBlock* block = Ui::T(Ui::Q(text), size, brush.value_or(Ui::Muted));
    block->setWordWrap(true);
    block->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return block;
}

void Say(QWidget* owner, std::string_view title, std::string_view message) {
    Button* ok = Named(Ui::Primary("OK"), "okButton");
    auto* content =
        Ui::Col(16, {Ui::Display(Ui::Q(title), 20), Wrap(message, 12, Ui::Ink), RightAligned({ok})});
    QDialog* dialog = Shell(owner, title, content, 560, 300);
    dialog->setObjectName("sayDialog");
    CloseOn(ok, dialog);
    Run(dialog);
}

// Returns the trimmed text, or nothing after Cancel, after closing the window, or when only blanks
// were entered.
std::optional<std::string> Ask(QWidget* owner, std::string_view title, std::string_view explanation,
                               std::string_view hint, std::string_view watermark) {
    std::optional<std::string> answer;
    QLineEdit* field = Field(watermark, "");
    field->setObjectName("askField");
    Button* exportButton = Named(Ui::AddFiles("Export"), "exportButton");
    Button* cancel = Named(Ui::Ghost("Cancel"), "cancelButton");
    auto* content = Ui::Col(10, {Heading(title), Explanation(nullptr, explanation, 6), FieldLabel(hint),
                                 field, Ui::Row({exportButton, cancel})});
    QDialog* dialog = Shell(owner, title, content, 580, 340);
    dialog->setObjectName("askDialog");
    // The handler writes to a local variable of Ask by reference, which relies on Run not
    // returning before the dialog has closed. The field is read here, while the dialog surely
    // still exists.
    QObject::connect(exportButton, &QAbstractButton::clicked, dialog, [&answer, field, dialog] {
        answer = Trimmed(field->text());
        dialog->close();
    });
    CloseOn(cancel, dialog);
    Run(dialog);
    // An export with an empty field counts as a cancel, so callers never receive an empty string.
    if (!answer || answer->empty()) return std::nullopt;
    return answer;
}

bool Confirm(QWidget* owner, std::string_view title, std::string_view message, std::string_view yes,
             std::string_view no) {
    // Starts as no, so closing the window or pressing Escape gives the same result as the no
    // button; only the yes button changes it.
    bool answer = false;
    Button* yesButton = Named(Ui::Primary(Ui::Q(yes)), "yesButton");
    Button* noButton = Named(Ui::Ghost(Ui::Q(no)), "noButton");
    auto* content = Ui::Col(
        18, {Ui::Display(Ui::Q(title), 20), Wrap(message, 12, Ui::Ink), RightAligned({noButton, yesButton})});
    QDialog* dialog = Shell(owner, title, content, 600, 340);
    dialog->setObjectName("confirmDialog");
    QObject::connect(yesButton, &QAbstractButton::clicked, dialog, [&answer, dialog] {
        answer = true;
        dialog->close();
    });
    CloseOn(noButton, dialog);
    Run(dialog);
    return answer;
}

std::optional<std::string> Choose(QWidget* owner, std::string_view title, std::string_view message,
                                  const std::vector<std::string>& choices) {
    std::optional<std::string> answer;
    auto* combo = new QComboBox;
    combo->setObjectName("chooseCombo");
    for (const std::string& c : choices) combo->addItem(Ui::Q(c));
    // With no choices nothing is selected, and the handler's range check then leaves the answer
    // empty.
    combo->setCurrentIndex(choices.empty() ? -1 : 0);
    combo->setMinimumWidth(320);
    combo->setFont(MonoFont(combo->font(), 12));
    Button* use = Named(Ui::Primary("Use this"), "useButton");
    Button* cancel = Named(Ui::Ghost("Cancel"), "cancelButton");
    auto* content = Ui::Col(14, {Ui::Display(Ui::Q(title), 20), Wrap(message, 12, Ui::Muted), combo,
                                 RightAligned({cancel, use})});
    QDialog* dialog = Shell(owner, title, content, 560, 340);
    dialog->setObjectName("chooseDialog");
    QObject::connect(use, &QAbstractButton::clicked, dialog, [&answer, &choices, combo, dialog] {
        // The caller's own text, not its round trip through the combo box.
        const int index = combo->currentIndex();
        // The combo box was filled in the order of the choices, so its index is also the index
        // into the vector; -1 for no selection must be ruled out before the cast to an unsigned
        // type.
        if (index >= 0 && static_cast<size_t>(index) < choices.size())
            answer = choices[static_cast<size_t>(index)];
        dialog->close();
    });
    CloseOn(cancel, dialog);
    Run(dialog);
    return answer;
}

// A target is tried first as an existing local item and then as an https address. The two cannot
// be confused, since one must start with "/" and the other with the scheme. Anything else is
// dropped without a message.
void Open(std::string_view target) {
    try {
        std::optional<QUrl> url = LocalItem(target);
        if (!url) url = CheckedAddress(target);
        if (url) CurrentOpener()(*url);
    } catch (...) {
        // Opening is best effort: a missing handler or a refused start shows nothing.
    }
}

// Returns the previous opener so that a test can put it back afterwards. Passing an empty opener
// restores the system one, so the slot is never left without a function to call.
Opener SetOpenerForTests(Opener opener) {
    return std::exchange(CurrentOpener(), opener ? std::move(opener) : Opener(SystemOpen));
}

}  // namespace Tarrow::App::Dialogs
