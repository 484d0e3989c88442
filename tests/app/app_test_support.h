#pragma once
// What every Qt test of the application shares: a data folder of its own for each test (the
// core finds it through XDG_DATA_HOME), the invariant culture, a few lookups of controls, the
// readers of a table's shown cells, a built panel, and closers of modal dialogs.

#include "app/intelligence/panels.h"
#include "app/intelligence/table.h"
#include "app/shell/widgets.h"

#include <QColor>
#include <QDialog>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

namespace Tarrow::App::Testing {

// Points the data folder and the home folder at a new empty folder while it lives.
class DataFolder {
public:
    DataFolder();
    ~DataFolder();
    DataFolder(const DataFolder&) = delete;
    DataFolder& operator=(const DataFolder&) = delete;

    // The data folder itself ("Quenmark" under the temporary folder); may not exist yet.
    QString Path() const;
    QString Root() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    std::optional<std::string> oldData_, oldHome_;
};

// Sets the invariant culture for the whole test program.
void UseInvariantCulture();

// The text blocks under a control, in creation order, and the first one showing exactly text.
QList<TextBlock*> Texts(const QWidget* root);
TextBlock* FindText(const QWidget* root, const QString& text);
// The first button whose label reads exactly text.
Button* FindButton(const QWidget* root, const QString& text);

// Opens the INTELLIGENCE page's report tab of that name (a tab is built when first shown, some
// off the UI thread: this waits for them) and returns its content; null when the page or the
// tab is not there.
QWidget* OpenTab(const QWidget* pageHost, const QString& name);

// A cell's value as a test compares it: the colour name for the foreground role, else the text.
QString Show(const QVariant& v, int role);
// The shown texts (or colour names) of one column, top to bottom.
QStringList Column(const TableBase* t, int column, int role = Qt::DisplayRole);
// One line across every column.
QStringList Line(const TableBase* t, int row, int role = Qt::DisplayRole);
int Rows(const TableBase* t);
// The header texts, left to right.
QStringList Titles(const TableBase* t);
// The names of colours, for comparing with Column(..., Qt::ForegroundRole).
QStringList Names(std::initializer_list<QColor> colors);

// A built panel whose body is deleted with it.
struct Built {
    Panels::Result r;
    std::unique_ptr<QWidget> body;
    explicit Built(Panels::Result result) : r(std::move(result)), body(r.Body) {}
    // The body itself, for a panel that is one table.
    TableBase* Table() const { return qobject_cast<TableBase*>(body.get()); }
    TableBase* Table(const char* name) const { return body->findChild<TableBase*>(name); }
    TextBlock* Text(const char* name) const { return body->findChild<TextBlock*>(name); }
};

// Runs act on the modal dialog (other than skip) once it shows; a dialog left open is closed a
// little later, so a fault fails the test instead of hanging it.
void OnModal(std::function<void(QDialog*)> act, QDialog* skip = nullptr, int tries = 200);

// Presses the named button of a dialog with a mouse click; a missing button leaves it open.
void Press(QDialog* d, const char* name);

// A dialog's object name, title and size.
struct Frame {
    QString name, title;
    QSize size;
};
Frame FrameOf(QDialog* d);

// Demo mode on while it lives; declared after the data folder so "demo.json" stays in it.
struct DemoOn {
    DemoOn();
    ~DemoOn();
    DemoOn(const DemoOn&) = delete;
    DemoOn& operator=(const DemoOn&) = delete;
};

// Closes every modal dialog that opens while it lives.
class Dismisser {
public:
    explicit Dismisser(int everyMs = 10);

private:
    QTimer timer_;
};

}  // namespace Tarrow::App::Testing
