#pragma once
// The pieces the dialog files build their forms from, so that every form shares one look for
// its monospace controls, captions and button rows, and one way of running and closing.

#include "app/shell/widgets.h"

#include <QComboBox>
#include <QFont>
#include <QString>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

class QCheckBox;
class QDialog;
class QPlainTextEdit;

namespace Tarrow::App::Dialogs::Parts {

// The font in Ui::Mono at a size in device-independent pixels, turned into points the way
// TextBlock does.
QFont MonoFont(const QFont& base, double size);

// Shows the dialog modally and returns once it has closed; the dialog is gone afterwards,
// also when its owner took it along.
void Run(QDialog* dialog);
// Clicking the button closes the dialog; what the answer is stays with the caller.
void CloseOn(Button* button, QDialog* dialog);

// The button under an object name that tests and flows find it by.
Button* Named(Button* b, const char* name);
// The children in a row at the right edge.
Stack* RightAligned(std::initializer_list<QWidget*> children);

// A combo box of hosts that shows each host, the closed box included, through the host item
// template, so demo mode never leaks a real name; the items keep the stored hosts.
class HostCombo : public QComboBox {
public:
    HostCombo();

protected:
    void paintEvent(QPaintEvent* e) override;
};
// A host box in monospace 12: "Any" first when withAny, then the hosts; the first one chosen.
HostCombo* HostBox(const char* name, const std::vector<std::string>& hosts, bool withAny);

// The per-widget style sheet of a text box of the given widget type with the given padding:
// the only way a Qt text box takes a border colour and a radius.
QString FieldSheet(const char* type, const char* padding);
// A text field that takes line breaks and wraps, in the look of Field.
QPlainTextEdit* Lines(const char* name, const char* watermark, int height);
// A check box whose text is monospace 12 in Ui::Ink.
QCheckBox* InkCheck(const char* name, const QString& text);

// The small muted caption above a control.
TextBlock* FieldLabel(std::string_view text);
// The bold heading of a form.
TextBlock* Heading(std::string_view text);
// The dim text under a form's heading, below pixels above what follows; unnamed when name is null.
TextBlock* Explanation(const char* name, std::string_view text, int below);

// The entered text without its surrounding blanks.
std::string Trimmed(const QString& text);

}  // namespace Tarrow::App::Dialogs::Parts
