// The shared pieces of the dialog forms.

#include "app/shell/dialog_parts.h"

#include "app/shell/dialogs.h"
#include "app/shell/ui.h"
#include "core/base/text.h"

#include <QCheckBox>
#include <QDialog>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace Tarrow::App::Dialogs::Parts {

// Supplies the controls and helpers that dialog forms are assembled from. HostBox, Lines and
// InkCheck take their font from MonoFont, which turns pixels into points at 96 to the inch, so 12
// becomes 9. A form wires its buttons and then passes its dialog to Run, which blocks until the
// dialog closes and deletes it. Widget pointers are dead after that, so answers must be copied out
// before Run returns.
QFont MonoFont(const QFont& base, double size) {
    QFont f = base;
    f.setFamilies(Ui::Mono());
    f.setPointSizeF(size * 72.0 / 96.0);
    return f;
}

void Run(QDialog* dialog) {
    // Deletes the dialog however Run is left, an exception included. The event loop inside exec
    // can destroy the owner and the dialog with it; the QPointer is then null and the delete does
    // nothing instead of freeing twice.
    struct Gone {
        QPointer<QDialog> d;
        ~Gone() { delete d.data(); }
    } gone{dialog};
    dialog->exec();
}

void CloseOn(Button* button, QDialog* dialog) {
    // The dialog is also the context object, so the connection ends with it and the lambda never
    // sees a dead pointer.
    QObject::connect(button, &QAbstractButton::clicked, dialog, [dialog] { dialog->close(); });
}

Button* Named(Button* b, const char* name) {
    b->setObjectName(name);
    return b;
}

Stack* RightAligned(std::initializer_list<QWidget*> children) {
    return Ui::Row(children)->SetAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

HostCombo::HostCombo() {
    // The delegate paints the rows of the popup list; the closed box ignores it, which is why
    // paintEvent is overridden too.
    setItemDelegate(Ui::HostItem());
}

void HostCombo::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    // Replaces the text in the style option alone, so currentText() still returns the stored host.
    // With no selection (-1) the option stays as Qt filled it.
    if (currentIndex() >= 0) opt.currentText = Ui::Q(Ui::ShownHost(currentText().toStdString()));
    painter.drawComplexControl(QStyle::CC_ComboBox, opt);
    painter.drawControl(QStyle::CE_ComboBoxLabel, opt);
}

HostCombo* HostBox(const char* name, const std::vector<std::string>& hosts, bool withAny) {
    auto* box = new HostCombo;
    box->setObjectName(name);
    box->setFont(MonoFont(box->font(), 12));
    if (withAny) box->addItem(QStringLiteral("Any"));
    for (const std::string& host : hosts) box->addItem(Ui::Q(host));
    // An empty list gives -1, which callers must check before indexing. With "Any" in front,
    // hosts[i] sits at i + 1.
    box->setCurrentIndex(box->count() > 0 ? 0 : -1);
    return box;
}

QString FieldSheet(const char* type, const char* padding) {
    // One arg call with all five values fills the markers in a single pass, so a percent sign
    // inside a value is not expanded again.
    return QStringLiteral(
               "%1 { background-color: %2; color: %3; border: 1px solid %4;"
               " border-radius: 2px; padding: %5; }")
        .arg(QString::fromLatin1(type), Ui::Panel.name(), Ui::Ink.name(), Ui::Line.name(),
             QString::fromLatin1(padding));
}

QPlainTextEdit* Lines(const char* name, const char* watermark, int height) {
    auto* edit = new QPlainTextEdit;
    edit->setObjectName(name);
    edit->setPlaceholderText(QString::fromUtf8(watermark));
    edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    edit->setTabChangesFocus(true);
    edit->setFont(MonoFont(edit->font(), 12));
    edit->setStyleSheet(FieldSheet("QPlainTextEdit", "4px 6px"));
    edit->setFixedHeight(height);
    return edit;
}

QCheckBox* InkCheck(const char* name, const QString& text) {
    auto* check = new QCheckBox(text);
    check->setObjectName(name);
    check->setFont(MonoFont(check->font(), 12));
    QPalette pal = check->palette();
    pal.setColor(QPalette::WindowText, Ui::Ink);
    check->setPalette(pal);
    return check;
}

TextBlock* FieldLabel(std::string_view text) {
    return Ui::T(Ui::Q(text), 10, Ui::Muted, 400);
}

TextBlock* Heading(std::string_view text) {
    return Ui::T(Ui::Q(text), 15, Ui::Ink, 700);
}

TextBlock* Explanation(const char* name, std::string_view text, int below) {
    TextBlock* block = Wrap(text, 11, Ui::Dim);
    if (name) block->setObjectName(name);
    block->SetMargin({0, 0, 0, below});
    return block;
}

std::string Trimmed(const QString& text) {
    const std::string s = text.toStdString();
    return std::string(Core::Text::Trim(s));
}

}  // namespace Tarrow::App::Dialogs::Parts
